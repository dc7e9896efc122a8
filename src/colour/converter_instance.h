// One converter instance: the state of one conversion at a time. It keeps the last request as the caller passed
// it, the validated copies, the plan and the work buffers that later frames reuse. Owned by a converter handle;
// one thread at a time.
#pragma once

#include <optional>

#include "colour/callbacks.h"
#include "colour/plan/route.h"
#include "colour/records.h"
#include "colour/stages/graph.h"
#include "colour/stages/job_building.h"
#include "colour/support/host_allocator.h"
#include "colour/threads/band_runner.h"
#include "colour/threads/own_thread_pool.h"
#include "platform/event.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {

class pxc_master_t;

// One conversion's state: the last request as the caller passed it, the validated working copies, the plan and
// the work buffers that later frames reuse.
class pxc_t {
  public:
    // An instance of an asynchronous handle runs each conversion in an item on its pool, whose own pool so gets a
    // thread more than the jobs need beside the caller.
    explicit pxc_t(const pxc_callbacks_t& callbacks, bool asynchronous = false)
        : callbacks_(callbacks), own_pool_(callbacks), asynchronous_(asynchronous) {
        route_.steps = host_vector<route_step>(host_allocator<route_step>(&callbacks_));
        frame_jobs_ = host_vector<host_unique_ptr<pxc_job_t>>(host_allocator<host_unique_ptr<pxc_job_t>>(&callbacks_));
        job_items_ = host_vector<host_unique_ptr<job_item>>(host_allocator<host_unique_ptr<job_item>>(&callbacks_));
        chosen_items_ = host_vector<job_item*>(host_allocator<job_item*>(&callbacks_));
        buffers_.transfer.use(&callbacks_);
        buffers_.xyz.use(&callbacks_);
        buffers_.xyz_decode.use(&callbacks_);
        forget();
    }
    pxc_t(const pxc_t&) = delete;
    pxc_t& operator=(const pxc_t&) = delete;

    // prepare() then run(): checks and plans the request when it changed, and chooses the pool of its jobs; 0 or
    // the result of the failed step.
    int prepare(pxc_frame_t& destination, pxc_frame_t& source, pxc_settings_t& settings);
    // Converts the prepared request; its jobs run on pool(), the calling thread taking part. With an owner, a request
    // whose stage jobs can go to a pool is handed to it a job an item and the call returns at once with `started`
    // set: the job that finishes last completes the owner. Otherwise the request is converted before the call
    // returns, as without one.
    int run(const pxc_frame_t& destination, const pxc_frame_t& source, pxc_job_owner_t* owner = nullptr,
            bool* started = nullptr);
    ~pxc_t();
    int convert(pxc_frame_t& destination, pxc_frame_t& source, pxc_settings_t& settings);
    void forget();
    // The pool of the prepared request's jobs; null when they all run on the calling thread.
    IThreadPool* pool() const { return runner_.pool(); }
    // The route of the prepared request.
    const pxc_route_t& route() const { return route_; }

  private:
    int plan(pxc_frame_t& destination, pxc_frame_t& source, pxc_settings_t& settings);
    int choose_pool();
    bool changed(const pxc_frame_t& destination, const pxc_frame_t& source, const pxc_settings_t& settings) const;
    std::uint32_t job_count() const;
    bool copies_planes() const;
    bool packs_chroma_only(const pxc_format_desc_t& destination_desc) const;
    int frame_planes(const pxc_frame_t& source, const pxc_frame_t& destination,
                     const pxc_format_desc_t& destination_desc, bool pack, int part, int parts,
                     pxc_frame_plane (&planes)[4]) const;
    enum class frame_job : std::uint8_t { copy, pack, route };
    pxc_job_frames job_frames(const pxc_frame_t& source, const pxc_frame_t& destination, int part, int parts) const;
    int run_frame_jobs(const pxc_frame_t& source, const pxc_frame_t& destination,
                       const pxc_format_desc_t& destination_desc, frame_job kind, pxc_job_owner_t* owner,
                       bool* started);
    // Hands every job of the request to the pool, an item each, without waiting. 1 when the items' events cannot
    // be made, before any item has gone out.
    int start_frame_jobs(pxc_job_owner_t& owner);

    // The item of one job of an asynchronous request and the event its pool sets once done with it.
    struct job_item {
        ThreadTaskItem item{};
        std::optional<platform::Event> done;
        bool outstanding = false;
    };

    pxc_callbacks_t callbacks_;
    // Destroyed before the runner: stopping the own pool runs what it still holds of the runner's items.
    band_runner runner_;
    own_thread_pool own_pool_;
    bool asynchronous_;
    std::uint32_t jobs_ = 1;
    // The request as the caller passed it, compared with the next one.
    pxc_frame_t passed_destination_{}, passed_source_{};
    pxc_settings_t passed_settings_{};
    bool have_plan_ = false;
    // Validated, completed copies.
    pxc_frame_t destination_{}, source_{};
    pxc_settings_t settings_{};
    pxc_format_desc_t source_desc_{}, destination_desc_{};
    pxc_route_t route_;
    execution_buffers buffers_;
    host_vector<host_unique_ptr<pxc_job_t>> frame_jobs_;  // the jobs of a chroma pack or of the route's stages
    std::uint64_t frame_job_alignment_ = 0;               // the frames' plane alignment the jobs were built for
    host_vector<host_unique_ptr<job_item>> job_items_;
    host_vector<job_item*> chosen_items_;  // the items of the request being started
};

// The instance of a handle.
pxc_t& pxc_master_instance(pxc_master_t& master);

// The instance's steps with round-to-nearest set and allocation failures answered as 1, after which the instance
// plans anew.
int pxc_instance_prepare(pxc_t& instance, pxc_frame_t& destination, pxc_frame_t& source, pxc_settings_t& settings);
int pxc_instance_run(pxc_t& instance, const pxc_frame_t& destination, const pxc_frame_t& source,
                     pxc_job_owner_t* owner = nullptr, bool* started = nullptr);
int pxc_instance_convert(pxc_t& instance, pxc_frame_t& destination, pxc_frame_t& source, pxc_settings_t& settings);

}  // namespace quorvane::colour
