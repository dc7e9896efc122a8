#include "runtime/bitmap.h"

#include <hwloc.h>

#include <new>

namespace quorvane::hardware {

namespace {

hwloc_bitmap_t checked(hwloc_bitmap_t bitmap) {
    if (bitmap == nullptr) {
        throw std::bad_alloc();
    }
    return bitmap;
}

}  // namespace

Bitmap::Bitmap() : bitmap_(checked(hwloc_bitmap_alloc())) {}

Bitmap::Bitmap(const hwloc_bitmap_s* bitmap)
    : bitmap_(checked(bitmap != nullptr ? hwloc_bitmap_dup(bitmap) : hwloc_bitmap_alloc())) {}

Bitmap::Bitmap(const Bitmap& other) : Bitmap(other.bitmap_) {}

Bitmap::~Bitmap() {
    if (bitmap_ != nullptr) {
        hwloc_bitmap_free(bitmap_);
    }
}

Bitmap Bitmap::fromWord(uint64_t bits) {
    Bitmap bitmap;
    for (uint32_t index = 0; index < 64; ++index) {
        if ((bits >> index) & 1) {
            bitmap.set(index);
        }
    }
    return bitmap;
}

bool Bitmap::isSet(uint32_t index) const {
    return hwloc_bitmap_isset(bitmap_, index) != 0;
}

void Bitmap::set(uint32_t index) {
    if (hwloc_bitmap_set(bitmap_, index) != 0) {
        throw std::bad_alloc();
    }
}

void Bitmap::clear(uint32_t index) {
    hwloc_bitmap_clr(bitmap_, index);
}

bool Bitmap::empty() const {
    return hwloc_bitmap_iszero(bitmap_) != 0;
}

uint32_t Bitmap::weight() const {
    const int weight = hwloc_bitmap_weight(bitmap_);
    return weight < 0 ? 0 : static_cast<uint32_t>(weight);
}

bool Bitmap::includedIn(const Bitmap& other) const {
    return hwloc_bitmap_isincluded(bitmap_, other.bitmap_) != 0;
}

bool Bitmap::intersects(const Bitmap& other) const {
    return hwloc_bitmap_intersects(bitmap_, other.bitmap_) != 0;
}

Bitmap& Bitmap::operator&=(const Bitmap& other) {
    if (hwloc_bitmap_and(bitmap_, bitmap_, other.bitmap_) != 0) {
        throw std::bad_alloc();
    }
    return *this;
}

Bitmap& Bitmap::operator|=(const Bitmap& other) {
    if (hwloc_bitmap_or(bitmap_, bitmap_, other.bitmap_) != 0) {
        throw std::bad_alloc();
    }
    return *this;
}

bool Bitmap::operator==(const Bitmap& other) const {
    return hwloc_bitmap_isequal(bitmap_, other.bitmap_) != 0;
}

int Bitmap::first() const {
    return hwloc_bitmap_first(bitmap_);
}

int Bitmap::next(int previous) const {
    return hwloc_bitmap_next(bitmap_, previous);
}

uint64_t Bitmap::lowWord() const {
    // hwloc's own word is 32 bits on Windows.
    uint64_t word = 0;
    for (uint32_t index = 0; index < 64; ++index) {
        word |= static_cast<uint64_t>(isSet(index)) << index;
    }
    return word;
}

}  // namespace quorvane::hardware
