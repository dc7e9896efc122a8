// Asynchronous conversion: requests queued on a handle are converted by as many instances as the handle has, at the
// same time. Each request is checked and planned in the thread that starts it; its jobs then run on the pool that
// its settings name, or on its instance's own pool when it wants more than one job, or at once in the starting
// thread. Stage jobs go to the pool an item each and nobody waits for them: the last one completes the request.
// Other conversions run in one item of the pool. Finished requests go back through the completion callback in
// submission order or in the order they finish.
//
// Submission may come from any thread; the completion callback runs on the thread that finished a request, under
// the queue's delivery lock, so callbacks of one handle never overlap. A handle without a callback keeps finished
// requests, in delivery order, until its reader takes them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "colour/callbacks.h"
#include "colour/converter.h"
#include "colour/instance_pool.h"
#include "colour/stages/graph.h"
#include "colour/support/host_allocator.h"
#include "platform/event.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {

class pxc_t;

class async_queue {
  public:
    // The instances are the handle's, which outlive the queue.
    async_queue(const pxc_callbacks_t& callbacks, const pxc_completion_t& completion,
                const pxc_master_settings_t& settings, instance_pool& instances);
    // Waits until every request has been delivered and no pool still holds one of its items.
    ~async_queue();
    async_queue(const async_queue&) = delete;
    async_queue& operator=(const async_queue&) = delete;

    int submit(const pxc_frame_t& destination, const pxc_frame_t& source, const pxc_settings_t& settings,
               std::uint64_t user, bool skip);
    // Without a completion callback: waits for the next finished request in delivery order and gives its record
    // back; 3 when the handle has a callback.
    int receive(std::uint64_t& user, int& result);

  private:
    struct request {
        std::uint64_t sequence = 0;
        pxc_frame_t source{}, destination{};
        pxc_settings_t settings{};
        std::uint64_t user = 0;
        int result = 0;
        pxc_t* instance = nullptr;
        async_queue* owner = nullptr;
        ThreadTaskItem item{};
        std::optional<platform::Event> item_done;
        bool item_outstanding = false;
        pxc_job_owner_t jobs;  // the request's stage jobs, when they go to the pool an item each
    };

    static std::uint32_t run_item(void* argument);
    // Called by the last stage job of a request.
    static void jobs_done(void* argument);
    void process();
    // Checks and plans a request on its instance in the starting thread, then hands its jobs to the pool.
    void start(request& r);
    void run(request& r);
    void finish(request& r);
    void deliver(request& r);

    pxc_callbacks_t callbacks_;
    pxc_completion_t completion_;
    bool finish_order_;
    // Every container is in the host's memory; the lists of free records and instances and the queue are reserved
    // for all of them at once.
    instance_pool& instances_;
    host_vector<host_unique_ptr<request>> records_;

    std::mutex mutex_;  // guards everything below
    std::condition_variable record_freed_;
    host_vector<request*> free_records_;
    // Requests waiting for an instance, oldest first: a ring with a slot for every record, as no record is queued
    // twice, so constant submission never makes it grow.
    host_vector<request*> queued_;
    std::size_t queued_head_ = 0, queued_count_ = 0;
    std::deque<request*, host_allocator<request*>> finished_;  // delivered, waiting for the reader (no callback)
    std::uint64_t next_sequence_ = 0;
    bool processing_ = false;
    // Threads inside finish(): the last stage job of a request delivers it there and then starts queued requests,
    // so the queue must outlive them even once every record is back.
    int finishing_ = 0;

    std::mutex delivery_mutex_;  // one delivery at a time
    // Finished requests waiting for their turn in submission order, at their sequence modulo the record count:
    // fewer requests than records lie between the next to deliver and the newest.
    host_vector<request*> pending_;
    std::uint64_t delivered_ = 0;
};

}  // namespace quorvane::colour
