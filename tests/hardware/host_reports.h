// What a test host hears from a decoder: the texts of its message callback and the codes of its status
// callback. The host context of both callbacks is the HostReports record.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quorvane/hevc.h"

namespace qvr_test {

struct HostReports {
    std::vector<std::string> messages;
    std::vector<uint32_t> statuses;

    static void message(void* context, const char* format, ...) {
        char text[512];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        static_cast<HostReports*>(context)->messages.emplace_back(text);
    }

    static void status(void* context, hevc_picture_record_s*, uint32_t code) {
        static_cast<HostReports*>(context)->statuses.push_back(code);
    }
};

}  // namespace qvr_test
