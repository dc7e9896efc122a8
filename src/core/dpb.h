// The decoded picture buffer of one decoder: the picture pool, the pictures kept for reference, the reference
// picture sets and lists of the current picture (H.265 8.3.2, 8.3.4), and the pictures waiting for output with
// the bumping process that moves them, in output order, to the output stage (H.265 C.5.2).
//
// The put-data thread runs everything except output_ready_pictures and signal, which the pipeline runs when a
// picture starts or ends decoding. The mutex is taken only while locking is on (multi-threaded pipelines).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/memory_balancer.h"
#include "core/output_limits.h"
#include "core/reference_set.h"
#include "runtime/memory.h"

namespace hevc::decoder {
class Output;
}

namespace dec_hevc_core {

class decoder_c;
class picture_c;
class Segment;

inline constexpr uint32_t pool_limit = 254;

class dpb_c : public quorvane::memory::Object {
  public:
    dpb_c(const quorvane::memory::Object& owner, decoder_c& decoder);
    ~dpb_c() override;

    // The free picture with the lowest index (constructed on first use), with a reference, state acquired; null
    // when every picture up to the capacity is in use. Throws std::bad_alloc.
    picture_c* acquire_picture();
    void mark_in_use();
    void return_to_pool();

    // Stores the picture decoded before `current` for reference and marks the stored pictures by the reference
    // picture set of `current` (null at the end of the stream).
    void apply_rps(picture_c* current, picture_c* previous);
    // Reference picture lists of a slice segment (H.265 8.3.4); a dependent segment copies those of the segment
    // before it. Every entry takes a reference on its picture.
    void build_ref_pic_lists(picture_c& picture, Segment& segment, const Segment* before);
    // Pictures due for output when `current` starts decoding, `previous` being the picture decoded before it.
    void output_ready_pictures(picture_c* current, picture_c* previous);
    // End of stream: every waiting picture goes out in output order.
    void flush_output();

    bool must_pause_input();
    void release_all(bool drop);
    bool trim_pool();
    void abort_decoding();

    // Loads the output limits of an activated SPS and, when the pipeline changed, the output object and locking.
    void load_limits(const OutputLimits& limits);
    void select_output(bool locking);
    void create_output();
    hevc::decoder::Output& output() const { return *output_; }
    // Forwarders to the output object. deliver_ready hands out the head of the output queue when it is
    // deliverable (synchronous output); clear_output empties the queue. wait_output_idle does not take the
    // mutex: the output it waits for may need a picture that is still decoding.
    void deliver_ready();
    void clear_output();
    void wait_output_idle();
    bool has_deliverable() const;
    picture_c* output_picture(uint32_t selector) const;
    void release_output_picture(picture_c& picture, bool delivered);

    void set_pool_sizes(uint8_t in_flight, uint8_t target, uint8_t extra2);
    // The most pictures the pool may hold whatever the sizes ask for, at most pool_limit: fewer where each
    // picture's index must fit a narrower field.
    void set_index_limit(uint32_t limit) {
        index_limit_ = std::min(limit, pool_limit);
        update_capacity();
    }
    // How many pictures besides the newest one a multi-picture pipeline may decode at once.
    uint8_t in_flight_limit() const { return in_flight_; }
    uint8_t dpb_size() const { return limits_.dpb_size; }
    uint32_t pool_count() const { return pool_count_; }
    uint32_t capacity() const { return capacity_; }
    // The capacity that the sizes ask for, before the index limit.
    uint32_t wanted_capacity() const {
        return std::min<uint32_t>(pool_limit, std::max<uint32_t>(pool_base(), uint32_t{extra2_} + target_ + 1));
    }
    // DPB size + 5 + twice the extra pictures: what the pool holds without pictures kept for overlap.
    uint32_t pool_base() const { return (uint32_t{limits_.dpb_size} + 5 + extra2_) % 256; }
    picture_c* pool_picture(uint32_t index) const { return pool_[index]; }

    // Chooses the memory node of each picture's block.
    MemoryBalancer& balancer() { return balancer_; }

    // A picture finished decoding: wakes the output and a put-data thread waiting for a free picture.
    void signal();

  private:
    class Guard;
    void pick_smallest_poc();
    bool latency_exceeded() const;
    void append_waiting(picture_c& picture);
    void push_output(picture_c* previous, picture_c& picture);
    picture_c* match(const picture_c& current, int32_t poc, bool lsb_only, uint32_t max_poc_lsb) const;
    void update_capacity();

    std::mutex mutex_;
    bool locking_ = false;
    decoder_c& decoder_;
    OutputLimits limits_;
    uint8_t extra2_ = 0;
    uint8_t in_flight_ = 0;
    uint8_t target_ = 0;
    uint32_t capacity_ = 5;
    uint32_t index_limit_ = pool_limit;
    uint32_t pool_count_ = 0;
    std::atomic<uint32_t> in_use_{0};

    picture_c* stored_[pool_limit] = {};
    uint32_t stored_count_ = 0;
    picture_c* waiting_[pool_limit] = {};
    uint32_t waiting_count_ = 0;
    picture_c* pool_[pool_limit] = {};

    // RefPicListTemp0 and RefPicListTemp1 of the current picture with their long-term marks.
    picture_c* initial_[2][max_list_entries] = {};
    uint8_t initial_long_term_[2][max_list_entries] = {};
    uint32_t initial_count_[2] = {};

    hevc::decoder::Output* output_ = nullptr;
    MemoryBalancer balancer_;
    std::mutex returned_mutex_;
    std::condition_variable returned_;
};

}  // namespace dec_hevc_core
