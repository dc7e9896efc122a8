// A run-time thread-local slot holding one pointer per thread. The pools keep two per queue and the fibers one
// for the running task. Unlike a thread_local variable, each access asks the system afresh, so code running on a
// fiber that moved to another thread reads that thread's value.
#pragma once

#include <cstdint>

namespace quorvane::platform {

class TlsSlot {
  public:
    // Throws std::bad_alloc when the system has no slot left.
    TlsSlot();
    TlsSlot(const TlsSlot&) = delete;
    TlsSlot& operator=(const TlsSlot&) = delete;
    ~TlsSlot();

    void* get() const;
    void set(void* value) const;

  private:
    uint64_t key_;
};

}  // namespace quorvane::platform
