// The reference picture tables of a picture in the form the DXVA HEVC picture parameters carry them: one entry
// per reference picture set entry (the reference's surface index, bit 7 for a long-term reference the picture
// uses), its PicOrderCntVal, and the indices of the StCurrBefore, StCurrAfter and LtCurr entries.
//
// Written by the decoded picture buffer while it applies the picture's reference picture set (the put-data
// thread); read by the hardware pipelines when they submit the picture.
#pragma once

#include <array>
#include <cstdint>

namespace dec_hevc_core {

struct reference_tables_s {
    static constexpr uint32_t entry_capacity = 15;
    static constexpr uint32_t index_capacity = 8;
    static constexpr uint8_t empty = 0xff;

    std::array<uint8_t, entry_capacity> entries;
    std::array<int32_t, entry_capacity> pocs;
    std::array<uint8_t, index_capacity> st_curr_before;
    std::array<uint8_t, index_capacity> st_curr_after;
    std::array<uint8_t, index_capacity> lt_curr;
    uint8_t before_count = 0;
    uint8_t after_count = 0;
    uint8_t lt_count = 0;
    // Set when the reference picture set has more entries than the tables hold; such a picture cannot be
    // described to an adapter.
    bool overflow = false;

    reference_tables_s() { clear(); }

    void clear() {
        entries.fill(empty);
        pocs.fill(0);
        st_curr_before.fill(empty);
        st_curr_after.fill(empty);
        lt_curr.fill(empty);
        before_count = after_count = lt_count = 0;
        overflow = false;
    }

    // Entry `index` of the set refers to the picture with surface `id`. `used` and `long_term` are the entry's
    // UsedByCurrPic and kind; `before` places a used short-term entry in StCurrBefore.
    void set(uint32_t index, uint8_t id, int32_t poc, bool used, bool long_term, bool before) {
        if (index >= entry_capacity) {
            overflow = true;
            return;
        }
        entries[index] = static_cast<uint8_t>(id | (long_term && used ? 0x80 : 0));
        pocs[index] = poc;
        if (!used) {
            return;
        }
        if (long_term) {
            push(lt_curr, lt_count, index);
        } else if (before) {
            push(st_curr_before, before_count, index);
        } else {
            push(st_curr_after, after_count, index);
        }
    }

  private:
    void push(std::array<uint8_t, index_capacity>& list, uint8_t& count, uint32_t index) {
        if (count >= index_capacity) {
            overflow = true;
            return;
        }
        list[count++] = static_cast<uint8_t>(index);
    }
};

}  // namespace dec_hevc_core
