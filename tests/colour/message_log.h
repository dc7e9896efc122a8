// Captures the converter's messages per channel, formatted, for the tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "colour/callbacks.h"
#include "colour/converter.h"

namespace quorvane::colour::testing {

// The callbacks are static functions that find their log through the context pointer, so a log
// must stay at its address, and outlive the handle, for as long as a converter can still send
// messages.
struct message_log {
    std::vector<std::string> errors, warnings, notices;

    static void capture(std::vector<std::string>& into, const char* format, va_list args) {
        // Longer messages are cut to 511 characters and the terminating zero, so a test cannot
        // match text beyond that.
        char text[512];
        std::vsnprintf(text, sizeof(text), format, args);
        into.emplace_back(text);
    }
    static void on_error(void* context, const char* format, ...) {
        va_list args;
        va_start(args, format);
        capture(static_cast<message_log*>(context)->errors, format, args);
        va_end(args);
    }
    static void on_warning(void* context, const char* format, ...) {
        va_list args;
        va_start(args, format);
        capture(static_cast<message_log*>(context)->warnings, format, args);
        va_end(args);
    }
    static void on_notice(void* context, const char* format, ...) {
        va_list args;
        va_start(args, format);
        capture(static_cast<message_log*>(context)->notices, format, args);
        va_end(args);
    }
    // The context comes first because the handlers cast it back to this log; the two null entries
    // supply no function, and the last three must stay in the order error, warning, notice.
    pxc_host_callbacks host() { return {this, nullptr, nullptr, on_error, on_warning, on_notice}; }
    pxc_callbacks_t callbacks() {
        const pxc_host_callbacks h = host();
        return pxc_callbacks_from_host(&h);
    }
    void clear() { errors.clear(), warnings.clear(), notices.clear(); }
};

// One conversion through a decoder's handle of its own, with the settings' flags, as one job or on `threads`
// threads; the conversion's result.
inline int convert_once(pxc_frame_t& destination, pxc_frame_t& source, std::uint32_t flags, std::uint32_t threads) {
    message_log log;
    pxc_host_callbacks host = log.host();
    pxc_master_t* master = pxc_create_for_decoder(&host);
    pxc_settings_t settings{};
    // A count of 1 also sets the single-job flag, while other counts leave the caller's flags as
    // they are.
    settings.flags = flags | (threads == 1 ? pxc_flag_single_job : 0u);
    settings.thread_count = threads;
    const int result = pxc_convert_decoded_frame(master, &destination, &source, &settings);
    // The handle goes before the log its callbacks point to; the captured messages are dropped
    // with the log.
    pxc_master_destroy(master);
    return result;
}

}  // namespace quorvane::colour::testing
