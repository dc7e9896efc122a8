// The CABAC arithmetic decoding engine of H.265 9.3.4.3: DecodeDecision, DecodeBypass and DecodeTerminate.
//
// The engine's state lives in the slice-data reader (`range`, `offset`, `bit_counter` of bitstream_s) and its
// bits come through that reader, a byte at a time. `offset` is the standard's 9-bit ivlOffset scaled by 128,
// with up to seven further stream bits already in its low positions, so decisions compare against the range
// scaled by 128 and a renormalisation only fetches a byte once `bit_counter` has counted eight shifts. Between
// bins:
//
//     offset = ivlOffset * 128 + the next (-1 - bit_counter) stream bits, from bit 6 downwards
//     ivlOffset < range, 256 <= range <= 510, -8 <= bit_counter <= -1
//
// So the reader stands on the byte boundary at or at most seven bits after the standard decoder's position,
// which is where PCM samples begin after a terminate bin of 1, and bitstream_overrun tells whether a bit past
// the data has been decoded from. Past the end of the data the reader returns the buffer's own bytes, which
// is safe to decode.
//
// The reader belongs to one slice-data decoder and is used by the thread that runs it; the tables are shared.
#pragma once

#include <cstdint>

#include "core/bit_reader.h"
#include "syntax/cabac_tables.h"

namespace dec_hevc_core {

namespace cabac_detail {

// One stream bit entered `offset` (a shift by one): after eight of them the next byte fills the look-ahead.
template <class State>
[[gnu::always_inline]] inline void renormalise_once(State& state, bitstream_s* bs) {
    if (++state.bit_counter == 0) {
        state.bit_counter = -8;
        state.offset += bitstream_read_aligned_byte(bs);
    }
}

// After a shift of up to eight bits: the next byte when the look-ahead ran dry.
template <class State>
[[gnu::always_inline]] inline void refill(State& state, bitstream_s* bs) {
    if (state.bit_counter >= 0) {
        state.offset += bitstream_read_aligned_byte(bs) << state.bit_counter;
        state.bit_counter -= 8;
    }
}

// The refill without a branch on its need, for the decisions: whether a shift empties the look-ahead follows the
// bins, so a branch on it is missed about once per byte. The next byte is read in any case and added, and
// taken from the reader, only under the mask; the reader's word is renewed first once it is used up, which leaves
// its position where it was.
template <class State>
[[gnu::always_inline]] inline void refill_masked(State& state, bitstream_s* bs) {
    if (bs->bits_left == 0) {
        bs->cache = bit_detail::load_next(bs);
        bs->bits_left = 32;
    }
    const uint32_t need = ~static_cast<uint32_t>(state.bit_counter >> 31);
    const uint32_t byte = (bs->cache >> (bs->bits_left - 8)) & 0xFF;
    state.offset += (byte << (state.bit_counter & 7)) & need;
    state.bit_counter -= static_cast<int32_t>(8 & need);
    bs->bits_left -= static_cast<int32_t>(8 & need);
}

// The bodies of the engine's operations, on state held either in the reader itself or in a cabac_registers
// copy of it; the bytes always come from the reader. Forced inline: a call would put the copy back in memory.
template <class State>
[[gnu::always_inline]] inline int decode_decision(State& state, bitstream_s* bs, uint8_t* context) {
    const unsigned byte = *context;
    const uint32_t range = state.range;
    const uint32_t offset = state.offset;
    // The range stays within 256..510 (see above), so range >> 6 is a column of 4 to 7 without a mask.
    const uint32_t lps = cabac_decision_table.lps_range[byte][range >> 6];
    const uint32_t mps_range = range - lps;
    const uint32_t scaled = mps_range << 7;
    if (offset < scaled) {
        // After an MPS the range is at least 128, so one doubling renormalises it. Whether it takes one is
        // hard to foresee, so the shift is computed rather than branched on, and so is the byte every eighth
        // shift.
        const uint32_t shift = mps_range < 256 ? 1 : 0;
        state.range = mps_range << shift;
        state.offset = offset << shift;
        state.bit_counter += static_cast<int32_t>(shift);
        refill_masked(state, bs);
        *context = cabac_decision_table.next.mps[byte];
        return static_cast<int>(byte & 1);
    }
    const uint32_t shift = cabac_decision_table.renorm_shift[lps];
    state.range = lps << shift;
    state.offset = (offset - scaled) << shift;
    state.bit_counter += static_cast<int32_t>(shift);
    refill_masked(state, bs);
    *context = cabac_decision_table.next.lps[byte];
    return static_cast<int>(~byte & 1);
}

// The same decision with both outcomes formed and one chosen by a mask, for bins whose value follows no pattern
// that a branch predictor could learn (the significance map): a missed branch costs more than the work of both.
// The choice is arithmetic, not a conditional, so that the compiler does not turn it back into a branch. Two chains
// limit these bins, from one range to the next and, where neighbouring bins share a context, from one context
// byte through its store to the next; both pass through the outcome, so the outcome waits for nothing but the
// table and one subtraction.
//
// The context byte is taken and given back by value, so that a run of bins on one context can keep it in a
// register rather than pass it through memory from one bin to the next.
template <class State>
[[gnu::always_inline]] inline int decode_decision_masked(State& state, bitstream_s* bs, uint8_t& context_byte) {
    const unsigned byte = context_byte;
    const uint32_t range = state.range;
    const uint32_t offset = state.offset;
    const uint32_t column = range >> 6;
    const uint32_t lps = cabac_decision_table.lps_range[byte][column];
    const uint32_t lps_shift = cabac_decision_table.lps_shift[byte][column];
    const uint32_t mps_range = range - lps;
    // All ones for an LPS: offset >= mps_range * 128 exactly when offset / 128 + 1 > mps_range, and offset / 128 + 1
    // is formed before the table is read. Both are below 2^10, so the difference's sign tells.
    const uint32_t offset_bound = (offset + 128) >> 7;
    const uint32_t least = static_cast<uint32_t>(static_cast<int32_t>(mps_range - offset_bound) >> 31);
    const uint32_t next_range = mps_range ^ ((mps_range ^ lps) & least);
    const uint32_t next_offset = offset - ((mps_range << 7) & least);
    // Both renormalisations are known before the outcome: the LPS one from the table, the MPS one (at most one
    // doubling) from the MPS range, so that no lookup waits for the choice.
    const uint32_t mps_shift = mps_range < 256 ? 1 : 0;
    const uint32_t shift = mps_shift ^ ((mps_shift ^ lps_shift) & least);
    state.range = next_range << shift;
    state.offset = next_offset << shift;
    state.bit_counter += static_cast<int32_t>(shift);
    refill_masked(state, bs);
    const uint32_t after_mps = cabac_decision_table.next.mps[byte];
    const uint32_t after_lps = cabac_decision_table.next.lps[byte];
    context_byte = static_cast<uint8_t>(after_mps ^ ((after_mps ^ after_lps) & least));
    return static_cast<int>((byte ^ least) & 1);
}

template <class State>
[[gnu::always_inline]] inline int decode_bypass(State& state, bitstream_s* bs) {
    state.offset <<= 1;
    renormalise_once(state, bs);
    const uint32_t scaled = state.range << 7;
    if (state.offset >= scaled) {
        state.offset -= scaled;
        return 1;
    }
    return 0;
}

template <class State>
inline uint32_t decode_bypass_bins(State& state, bitstream_s* bs, int n) {
    if (n == 0) {
        return 0;
    }
    const uint32_t scaled = state.range << 7;
    const int count = n;
    uint32_t result = 0;
    for (; n > 8; n -= 8) {
        state.offset = (state.offset << 8) + (bitstream_read_aligned_byte(bs) << (state.bit_counter + 8));
        result = result << 8 | state.offset / scaled;
        state.offset %= scaled;
    }
    state.bit_counter += n;
    state.offset <<= n;
    refill(state, bs);
    result = (result << n) + state.offset / scaled;
    state.offset %= scaled;
    return result & bit_mask_table[count];
}

}  // namespace cabac_detail

// Starts the engine at the next byte boundary of the reader (9.3.2.5): at a substream start and after the PCM
// samples of a coding unit. A first offset of 510 or 511 cannot come from an encoder and would break the
// invariant offset < range that keeps every later bin well defined, so it raises.
void cabac_init_engine(bitstream_s* bs);

// A context byte store may alias any field of the reader, so after one the compiler loads the engine's state
// from memory again. The decision's own context byte is stored last for that reason.
inline int cabac_decode_decision(bitstream_s* bs, uint8_t* context) {
    return cabac_detail::decode_decision(*bs, bs, context);
}

inline int cabac_decode_bypass(bitstream_s* bs) {
    return cabac_detail::decode_bypass(*bs, bs);
}

// The next n bypass bins (0 to 32) as a number, first bin most significant. Eight bins at a time are one
// division: with eight more stream bits in `offset`, the quotient by the scaled range is those bins. The
// result never has more than n bits, even where a damaged stream has broken the engine's invariant.
inline uint32_t cabac_decode_bypass_bins(bitstream_s* bs, int n) {
    return cabac_detail::decode_bypass_bins(*bs, bs, n);
}

// The engine's state copied into locals for a run of bins, such as a transform block's: nothing else can reach
// them, so context stores between the bins leave them in registers. Whatever decodes through a copy writes it
// back with `store` before the reader's own state is used again; after a raise the stale reader is not used.
class cabac_registers {
  public:
    explicit cabac_registers(bitstream_s* bs)
        : range(bs->range), offset(bs->offset), bit_counter(bs->bit_counter), bs_(bs) {}

    int decision(uint8_t* context) { return cabac_detail::decode_decision(*this, bs_, context); }
    int masked_decision(uint8_t* context) {
        uint8_t byte = *context;
        const int bin = cabac_detail::decode_decision_masked(*this, bs_, byte);
        *context = byte;
        return bin;
    }
    // The masked decision on a context byte that the caller holds, and stores back once its run of bins ends.
    int masked_decision_held(uint8_t& context_byte) {
        return cabac_detail::decode_decision_masked(*this, bs_, context_byte);
    }
    int bypass() { return cabac_detail::decode_bypass(*this, bs_); }
    uint32_t bypass_bins(int n) { return cabac_detail::decode_bypass_bins(*this, bs_, n); }
    void align_bypass() { range = 256; }
    void store() const {
        bs_->range = range;
        bs_->offset = offset;
        bs_->bit_counter = bit_counter;
    }

    uint32_t range;
    uint32_t offset;
    int32_t bit_counter;

  private:
    bitstream_s* bs_;
};

// end_of_slice_segment_flag, end_of_subset_one_bit and pcm_flag (9.3.4.3.5). After a bin of 1 nothing is
// renormalised: the reader already stands where PCM samples or the next substream begin. The range is then
// left as it was, not reduced, so that a damaged stream that keeps decoding after the end never shrinks it
// below 256 (and never to a zero divisor of the bypass bins).
inline int cabac_decode_terminate(bitstream_s* bs) {
    const uint32_t range = bs->range - 2;
    if (bs->offset >= range << 7) {
        return 1;
    }
    bs->range = range;
    if (range < 256) {
        bs->range = range << 1;
        bs->offset <<= 1;
        cabac_detail::renormalise_once(*bs, bs);
    }
    return 0;
}

// The alignment of cabac_bypass_alignment_enabled_flag before the bypass bins of a sub-block (9.3.4.3.6).
inline void cabac_align_bypass(bitstream_s* bs) {
    bs->range = 256;
}

}  // namespace dec_hevc_core
