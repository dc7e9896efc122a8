// An owned hwloc bitmap: processor sets indexed by processor os index, NUMA node sets by node os index. Copying
// duplicates the bitmap. Allocation failures throw std::bad_alloc, so a bitmap object always holds a bitmap.
#pragma once

#include <cstdint>
#include <utility>

struct hwloc_bitmap_s;

namespace quorvane::hardware {

class Bitmap {
  public:
    Bitmap();
    // A copy of the given hwloc bitmap; empty when it is null.
    explicit Bitmap(const hwloc_bitmap_s* bitmap);
    Bitmap(const Bitmap& other);
    Bitmap(Bitmap&& other) noexcept : bitmap_(std::exchange(other.bitmap_, nullptr)) {}
    Bitmap& operator=(Bitmap other) noexcept {
        std::swap(bitmap_, other.bitmap_);
        return *this;
    }
    ~Bitmap();

    static Bitmap fromWord(uint64_t bits);

    hwloc_bitmap_s* get() { return bitmap_; }
    const hwloc_bitmap_s* get() const { return bitmap_; }

    bool isSet(uint32_t index) const;
    void set(uint32_t index);
    void clear(uint32_t index);
    bool empty() const;
    // Members; 0 for an infinite set.
    uint32_t weight() const;
    bool includedIn(const Bitmap& other) const;
    bool intersects(const Bitmap& other) const;
    Bitmap& operator&=(const Bitmap& other);
    Bitmap& operator|=(const Bitmap& other);
    bool operator==(const Bitmap& other) const;
    // The members in increasing order; -1 past the last.
    int first() const;
    int next(int previous) const;
    uint64_t lowWord() const;

  private:
    hwloc_bitmap_s* bitmap_;
};

}  // namespace quorvane::hardware
