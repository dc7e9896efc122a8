// Texts for the host's printf-like message callbacks, sent so that a callback cannot recurse through the library.
//
// A message callback may call the decoder back, and that call may itself be refused or warn: its text would go
// into the callback that is still running, which may call again, without end. So a callback runs at most once at a
// time per thread and context: a text raised on a thread while the same callback runs there for the same context
// is dropped. Other threads, and other callbacks or contexts, are not affected. Any thread may send; the record of
// the running callbacks is the thread's own.
#pragma once

namespace quorvane::software {

using HostMessageFn = void (*)(void* context, const char* format, ...);

// The callback and context that one scope has entered on this thread, innermost first.
class HostMessageScope {
  public:
    HostMessageScope(HostMessageFn callback, void* context);
    ~HostMessageScope();
    HostMessageScope(const HostMessageScope&) = delete;
    HostMessageScope& operator=(const HostMessageScope&) = delete;

    // Whether this thread is inside `callback` for `context` already.
    static bool running(HostMessageFn callback, void* context);

  private:
    HostMessageFn callback_;
    void* context_;
    const HostMessageScope* outer_;
};

// Sends one text, unless `callback` is null or already runs on this thread for `context`.
template <class... Arguments>
void send_host_message(HostMessageFn callback, void* context, const char* format, Arguments... arguments) {
    if (callback == nullptr || HostMessageScope::running(callback, context)) {
        return;
    }
    const HostMessageScope scope(callback, context);
    callback(context, format, arguments...);
}

}  // namespace quorvane::software
