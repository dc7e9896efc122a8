// A small bit writer for tests: builds RBSP bytes field by field (u(n), ue(v), se(v)) so that a test can state a
// header in the terms of H.265 and hand the bytes to the parsers.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace qvr_test {

class bit_writer {
  public:
    bit_writer& u(int bits, std::uint64_t value) {
        for (int i = bits - 1; i >= 0; --i) {
            put((value >> i) & 1);
        }
        return *this;
    }
    bit_writer& flag(bool value) { return u(1, value ? 1 : 0); }
    bit_writer& ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) {
            ++length;
        }
        u(length, 0);
        return u(length + 1, code);
    }
    bit_writer& se(std::int64_t value) {
        return ue(value > 0 ? static_cast<std::uint64_t>(2 * value - 1) : static_cast<std::uint64_t>(-2 * value));
    }
    // rbsp_trailing_bits(): a one bit, then zeros to the byte boundary.
    bit_writer& trailing_bits() {
        put(1);
        return align_zero();
    }
    bit_writer& align_zero() {
        while (bit_count_ % 8 != 0) {
            put(0);
        }
        return *this;
    }
    bit_writer& bytes(const std::vector<std::uint8_t>& more) {
        for (std::uint8_t b : more) {
            u(8, b);
        }
        return *this;
    }

    const std::vector<std::uint8_t>& data() const { return bytes_; }
    std::size_t bit_count() const { return bit_count_; }

  private:
    void put(std::uint64_t bit) {
        if (bit_count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (bit != 0) {
            bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bit_count_ % 8));
        }
        ++bit_count_;
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t bit_count_ = 0;
};

// Bytes laid out as the decoder's input buffer holds them: 16-byte aligned, a power of two larger than the data
// plus 4 bytes, zero beyond the data.
class reader_buffer {
  public:
    explicit reader_buffer(const std::vector<std::uint8_t>& bytes) : length_(bytes.size()) {
        std::size_t size = 16;
        while (size <= bytes.size() + 4) {
            size *= 2;
        }
        storage_ = static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{16}));
        std::memset(storage_, 0, size);
        if (!bytes.empty()) {
            std::memcpy(storage_, bytes.data(), bytes.size());
        }
    }
    reader_buffer(const reader_buffer&) = delete;
    reader_buffer& operator=(const reader_buffer&) = delete;
    ~reader_buffer() { ::operator delete (storage_, std::align_val_t{16}); }

    const std::uint8_t* data() const { return storage_; }
    std::int32_t length() const { return static_cast<std::int32_t>(length_); }

  private:
    std::uint8_t* storage_;
    std::size_t length_;
};

}  // namespace qvr_test
