// The output stage: pictures leave the decoded picture buffer in output order and wait here until each one is
// fully decoded; then they are delivered to the host. SyncOutput delivers in the thread that asks
// (takeDeliverable, from the host's put call); AsyncOutput delivers from an output thread of its own as soon as the
// head of the queue is deliverable. Field pictures are paired on the way in.
//
// SyncOutput has no lock of its own: its callers hold the decoded picture buffer's lock when it is on. AsyncOutput
// guards its queue with a mutex; the output thread delivers outside it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/thread.h"
#include "runtime/memory.h"

namespace dec_hevc_core {
class decoder_c;
class picture_c;
}  // namespace dec_hevc_core

namespace hevc::decoder {

class Queue : public quorvane::memory::Object {
  public:
    static constexpr uint32_t capacity = 254;
    explicit Queue(const quorvane::memory::Object& owner) : Object(owner) {}

    dec_hevc_core::picture_c* entries[capacity] = {};
    uint32_t count = 0;

    dec_hevc_core::picture_c* popHead();
};

class Output : public quorvane::memory::Object {
  public:
    // Takes over the queue of the previous output, or starts an empty one.
    Output(const quorvane::memory::Object& owner, dec_hevc_core::decoder_c& decoder, Output* previous);
    ~Output() override;

    virtual bool isSynchronous() const = 0;
    virtual void push(dec_hevc_core::picture_c& picture) = 0;
    virtual void clear() = 0;
    virtual void waitIdle() {}
    virtual void wake() {}
    virtual void beginBatch() {}
    virtual void endBatch() {}
    // Synchronous output: takes the head of the queue when it is deliverable, for the caller to deliver once it
    // holds no lock (the host's callback may call the decoder back). Null for asynchronous output.
    virtual dec_hevc_core::picture_c* takeDeliverable() = 0;
    virtual bool canWaitForPicture() = 0;
    virtual dec_hevc_core::picture_c* currentPicture(uint32_t selector) = 0;
    virtual void releasePicture(dec_hevc_core::picture_c& picture, bool delivered) = 0;
    virtual bool hasDeliverable() = 0;

  protected:
    // Pairs fields: a field whose partner has not come yet is held as pending; frames are marked complete.
    void registerPicture(dec_hevc_core::picture_c& picture);
    bool head_deliverable() const;
    void clear_queue();
    void release_picture(dec_hevc_core::picture_c& picture, bool delivered);

    // The queue's count for readers that must not take the output's lock (the DPB's wait for a free picture).
    void note_count() { queued_.store(queue_ != nullptr ? queue_->count : 0, std::memory_order_release); }

    dec_hevc_core::decoder_c& decoder_;
    Queue* queue_ = nullptr;
    std::atomic<uint32_t> queued_{0};
    // The field-pairing mode as of the latest push: the output thread must not read the settings, which the
    // host's controls change.
    std::atomic<uint32_t> field_mode_{0};

    // Hands the queue over to the output that replaces this one.
    virtual Queue* detachQueue();
    // Undoes the constructor's take-over when the rest of a construction fails: the queue goes back to the
    // output it came from (which is still installed), or is freed when it was new.
    void return_queue(Output* previous) noexcept;

  private:
    friend class SyncOutput;
    friend class AsyncOutput;
};

class SyncOutput final : public Output {
  public:
    using Output::Output;
    ~SyncOutput() override;

    bool isSynchronous() const override { return true; }
    void push(dec_hevc_core::picture_c& picture) override;
    void clear() override;
    dec_hevc_core::picture_c* takeDeliverable() override;
    bool canWaitForPicture() override { return !hasDeliverable(); }
    dec_hevc_core::picture_c* currentPicture(uint32_t selector) override;
    void releasePicture(dec_hevc_core::picture_c& picture, bool delivered) override;
    bool hasDeliverable() override { return head_deliverable(); }
};

class AsyncOutput final : public Output {
  public:
    AsyncOutput(const quorvane::memory::Object& owner, dec_hevc_core::decoder_c& decoder, Output* previous);
    ~AsyncOutput() override;

    bool isSynchronous() const override { return false; }
    void push(dec_hevc_core::picture_c& picture) override;
    void clear() override;
    void waitIdle() override;
    void wake() override;
    void beginBatch() override;
    void endBatch() override;
    dec_hevc_core::picture_c* takeDeliverable() override { return nullptr; }
    bool canWaitForPicture() override;
    dec_hevc_core::picture_c* currentPicture(uint32_t selector) override;
    void releasePicture(dec_hevc_core::picture_c& picture, bool delivered) override;
    bool hasDeliverable() override;

  private:
    void thread_main();
    // Lets the output thread deliver what it can and end; it never reads the queue afterwards.
    void stop_thread();
    Queue* detachQueue() override;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    bool woken_ = false;
    bool idle_ = false;
    bool hold_ = false;
    bool stop_ = false;
    uint32_t held_ = 0;
    quorvane::platform::OsThread thread_;
};

}  // namespace hevc::decoder
