// Queues, start and delivery of asynchronous requests.
#include "colour/async_conversion.h"

#include "colour/converter_instance.h"

namespace quorvane::colour {

async_queue::async_queue(const pxc_callbacks_t& callbacks, const pxc_completion_t& completion,
                         const pxc_master_settings_t& settings, instance_pool& instances)
    : callbacks_(callbacks),
      completion_(completion),
      finish_order_(settings.output_order != 0),
      instances_(instances),
      records_(host_allocator<host_unique_ptr<request>>(&callbacks_)),
      free_records_(host_allocator<request*>(&callbacks_)),
      queued_(host_allocator<request*>(&callbacks_)),
      finished_(host_allocator<request*>(&callbacks_)),
      pending_(host_allocator<request*>(&callbacks_)) {
    records_.reserve(settings.queue_capacity);
    free_records_.reserve(settings.queue_capacity);
    queued_.assign(settings.queue_capacity, nullptr);
    pending_.assign(settings.queue_capacity, nullptr);
    for (std::uint32_t i = 0; i < settings.queue_capacity; ++i) {
        records_.push_back(host_new<request>(&callbacks_));
        records_.back()->owner = this;
        records_.back()->item_done.emplace(platform::Event::Reset::automatic, false);
        free_records_.push_back(records_.back().get());
    }
}

async_queue::~async_queue() {
    // Requests delivered to the reader but not read count as back: nobody will read them now.
    std::unique_lock lock(mutex_);
    record_freed_.wait(
        lock, [this] { return free_records_.size() + finished_.size() == records_.size() && finishing_ == 0; });
    lock.unlock();
    // A pool may still be finishing the item of a delivered request; the record outlives that.
    for (const auto& r : records_) {
        if (r->item_outstanding) {
            r->item_done->wait();
        }
    }
}

int async_queue::submit(const pxc_frame_t& destination, const pxc_frame_t& source, const pxc_settings_t& settings,
                        std::uint64_t user, bool skip) {
    std::unique_lock lock(mutex_);
    record_freed_.wait(lock, [this] { return !free_records_.empty(); });
    request* r = free_records_.back();
    free_records_.pop_back();
    lock.unlock();
    if (r->item_outstanding) {
        r->item_done->wait();
        r->item_outstanding = false;
    }
    r->destination = destination;
    r->source = source;
    r->settings = settings;
    r->user = user;
    r->result = skip ? pxc_skipped : pxc_ok;
    lock.lock();
    r->sequence = next_sequence_++;
    queued_[(queued_head_ + queued_count_++) % queued_.size()] = r;
    lock.unlock();
    process();
    return pxc_ok;
}

void async_queue::process() {
    std::unique_lock lock(mutex_);
    // A request finished inline while this thread was starting requests comes back here; the outer loop goes on.
    if (processing_) {
        return;
    }
    processing_ = true;
    while (queued_count_ != 0) {
        pxc_t* instance = instances_.take();
        if (instance == nullptr) {
            break;
        }
        request* r = queued_[queued_head_];
        queued_head_ = (queued_head_ + 1) % queued_.size();
        --queued_count_;
        r->instance = instance;
        lock.unlock();
        start(*r);
        lock.lock();
    }
    processing_ = false;
}

void async_queue::start(request& r) {
    // Each request in flight holds a thread of the pool while it waits for its jobs; with no thread left over, the
    // jobs could never start, so such a pool converts every request as one job.
    IThreadPool* named = r.settings.thread_pool;
    if (named != nullptr && named->threadCount() <= instances_.size()) {
        r.settings.flags |= pxc_flag_single_job;
    }
    if (r.result != pxc_skipped) {
        r.result = pxc_instance_prepare(*r.instance, r.destination, r.source, r.settings);
    }
    IThreadPool* pool = r.instance->pool();
    if (r.result != pxc_ok || pool == nullptr) {
        run(r);
        return;
    }
    r.jobs.complete = jobs_done;
    r.jobs.context = &r;
    bool started = false;
    const int result = pxc_instance_run(*r.instance, r.destination, r.source, &r.jobs, &started);
    if (started) {
        // The jobs own the request now and may already have delivered it, so nothing here touches it: its result
        // stays the pxc_ok that preparing it gave.
        return;
    }
    r.result = result;
    if (r.result != pxc_ok) {
        finish(r);
        return;
    }
    // The jobs go to the same pool; the item that runs them takes bands itself and never waits for queued ones.
    r.item = {};
    r.item.run = run_item;
    r.item.argument = &r;
    r.item.doneEvent = r.item_done->handle();
    r.item_outstanding = true;
    pool->submit(&r.item);
}

void async_queue::jobs_done(void* argument) {
    auto* r = static_cast<request*>(argument);
    r->owner->finish(*r);
}

std::uint32_t async_queue::run_item(void* argument) {
    auto* r = static_cast<request*>(argument);
    r->owner->run(*r);
    return taskFinished;
}

void async_queue::run(request& r) {
    if (r.result == pxc_ok) {
        r.result = pxc_instance_run(*r.instance, r.destination, r.source);
    }
    finish(r);
}

void async_queue::finish(request& r) {
    {
        std::lock_guard lock(mutex_);
        ++finishing_;
        instances_.give_back(*r.instance);
        r.instance = nullptr;
    }
    {
        std::lock_guard lock(delivery_mutex_);
        if (finish_order_) {
            deliver(r);
        } else {
            pending_[r.sequence % pending_.size()] = &r;
            for (request* next = pending_[delivered_ % pending_.size()];
                 next != nullptr && next->sequence == delivered_; next = pending_[delivered_ % pending_.size()]) {
                pending_[delivered_ % pending_.size()] = nullptr;
                deliver(*next);
            }
        }
    }
    process();
    std::lock_guard lock(mutex_);
    --finishing_;
    record_freed_.notify_all();
}

void async_queue::deliver(request& r) {
    ++delivered_;
    if (completion_.callback == nullptr) {
        std::lock_guard lock(mutex_);
        finished_.push_back(&r);
        record_freed_.notify_all();
        return;
    }
    completion_.callback(callbacks_.context, &r.destination, &r.source, r.user, r.result);
    std::lock_guard lock(mutex_);
    free_records_.push_back(&r);
    record_freed_.notify_all();
}

int async_queue::receive(std::uint64_t& user, int& result) {
    if (completion_.callback != nullptr) {
        return pxc_refused;
    }
    std::unique_lock lock(mutex_);
    record_freed_.wait(lock, [this] { return !finished_.empty(); });
    request* r = finished_.front();
    finished_.pop_front();
    user = r->user;
    result = r->result;
    free_records_.push_back(r);
    record_freed_.notify_all();
    return pxc_ok;
}

}  // namespace quorvane::colour
