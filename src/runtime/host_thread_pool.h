// A worker pool that the host implements, reached through its function record.
//
// A host hands the decoder any object whose first word points to six functions in the order of
// qvr_thread_pool_functions_s (a C++ host's IThreadPool has that shape too). Such an object is no C++ object of
// the library's, so the library never makes a virtual call on it: it wraps the object here and calls the host's
// functions through the record. The wrapper owns nothing and the library never destroys a host pool.
//
// Thread safety is the host pool's: the wrapper adds no state.
#pragma once

#include "quorvane/hevc_session.h"
#include "runtime/thread_pool.h"

namespace quorvane {

static_assert(sizeof(qvr_task_item_s) == sizeof(ThreadTaskItem));
static_assert(offsetof(qvr_task_item_s, done_event) == offsetof(ThreadTaskItem, doneEvent));
static_assert(offsetof(qvr_task_item_s, resumable) == offsetof(ThreadTaskItem, resumable));

class HostThreadPool final : public IThreadPool {
  public:
    explicit HostThreadPool(qvr_host_pool_s* host) noexcept : host_(host) {}

    // submit and thread_count are checked when the decoder is created; the other slots may be null, and then
    // read as a pool with no failure to report and a fixed thread count.
    void destroy(uint32_t) override {}
    uint32_t takeStatus() override {
        return host_->functions->take_status != nullptr ? host_->functions->take_status(host_) : 0;
    }
    void submit(const ThreadTaskItem* item) override {
        host_->functions->submit(host_, reinterpret_cast<const qvr_task_item_s*>(item));
    }
    void setThreadCount(int32_t count) override {
        if (host_->functions->set_thread_count != nullptr) {
            host_->functions->set_thread_count(host_, count);
        }
    }
    uint32_t threadCount() override { return host_->functions->thread_count(host_); }
    // A host pool has no lock-free queue of the library's behind it, whatever its lockfree_pool answers: the
    // library's tasks go through submit alone. (Creation refuses a pool whose answer is not null.)
    thread::LockfreeThreadPool* lockfreePool() override { return nullptr; }

  private:
    qvr_host_pool_s* host_;
};

}  // namespace quorvane
