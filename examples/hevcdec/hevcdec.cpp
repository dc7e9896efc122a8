// hevcdec: decodes an HEVC Annex B stream with the quorvane library and writes every output picture as planes
// Y, Cb, Cr (Y alone for 4:0:0), cropped, one byte a sample at depth 8 and a little-endian 16-bit word above.
//
// Exit status: 0 when pictures came out and none was damaged or refused; 1 for damage, an unsupported stream, a
// fatal error or no picture at all; 2 for usage and file errors, a failed write included.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "quorvane/hevc.h"

namespace {

constexpr uint32_t chunk_size = 65536;

const char usage_text[] =
    "usage: hevcdec [-o FILE] [--threads N] [--model single|picture|frames] [--format FOURCC] [--size WxH]\n"
    "               [--acceleration N] INPUT\n"
    "Decodes an HEVC Annex B stream. '-' stands for standard input or output. Without -o the pictures are\n"
    "decoded and discarded; with it they are written as planes Y, Cb, Cr, cropped, 8-bit samples as bytes and\n"
    "deeper ones as little-endian 16-bit words.\n"
    "  -o FILE            write the pictures to FILE\n"
    "  --threads N        worker threads (0 automatic)\n"
    "  --model M          single: one thread; picture: threads within a picture; frames: several pictures\n"
    "  --format FOURCC    convert the pictures to FOURCC: I420, IYUV, YV12, NV12, NV21, P010, P016, I422, YV16,\n"
    "                     I444, YV24, YUY2, UYVY, BGRA, RGBA, ARGB, AYUV, BGR3, RGB3 or GRAY\n"
    "  --size WxH         scale the pictures to W x H (with --format)\n"
    "  --acceleration N   0 software, 1 Direct3D 9Ex, 2 Direct3D 11\n";

struct Options {
    const char* input = HEVCDEC_DEFAULT_INPUT;
    const char* output = nullptr;
    int threads = -1;
    int model = -1;
    uint32_t fourcc = 0;
    uint32_t width = 0, height = 0;
    int acceleration = -1;
};

struct Totals {
    uint64_t pictures = 0;
    uint64_t damaged = 0;
    uint32_t width = 0, height = 0, fourcc = 0;
    bool refused = false;
    bool fatal = false;
    bool write_failed = false;
    bool conversion_failed = false;
};

Totals* g_totals = nullptr;

void print_message(void*, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

void on_status(void*, hevc_picture_record_s*, uint32_t code) {
    if (code == HEVC_STATUS_UNSUPPORTED) {
        g_totals->refused = true;
    } else if (code == HEVC_STATUS_FATAL) {
        g_totals->fatal = true;
    }
}

bool parse_number(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// 0 parsed, 1 --help, 2 usage error.
int parse_options(int argc, char** argv, Options& options) {
    bool have_input = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long number = 0;
        if (arg == "--help" || arg == "-h") {
            return 1;
        } else if (arg == "-o") {
            if ((options.output = value()) == nullptr) {
                return 2;
            }
        } else if (arg == "--threads") {
            const char* text = value();
            if (text == nullptr || !parse_number(text, 0, 16384, number)) {
                return 2;
            }
            options.threads = static_cast<int>(number);
        } else if (arg == "--model") {
            const char* text = value();
            const std::string model = text != nullptr ? text : "";
            options.model = model == "single" ? 0 : model == "picture" ? 2 : model == "frames" ? 1 : -2;
            if (options.model == -2) {
                return 2;
            }
        } else if (arg == "--format") {
            const char* text = value();
            if (text == nullptr || std::strlen(text) == 0 || std::strlen(text) > 4) {
                return 2;
            }
            char code[4] = {' ', ' ', ' ', ' '};
            std::memcpy(code, text, std::strlen(text));
            options.fourcc = uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
                             uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
        } else if (arg == "--size") {
            const char* text = value();
            unsigned w = 0, h = 0;
            if (text == nullptr || std::sscanf(text, "%ux%u", &w, &h) != 2 || w == 0 || h == 0) {
                return 2;
            }
            options.width = w;
            options.height = h;
        } else if (arg == "--acceleration") {
            const char* text = value();
            if (text == nullptr || !parse_number(text, 0, 255, number)) {
                return 2;
            }
            options.acceleration = static_cast<int>(number);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return 2;
        } else if (!have_input) {
            options.input = argv[i];
            have_input = true;
        } else {
            return 2;
        }
    }
    return 0;
}

void set_binary(FILE* file) {
#ifdef _WIN32
    _setmode(_fileno(file), _O_BINARY);
#else
    (void)file;
#endif
}

bool write_plane(FILE* out, const uint8_t* plane, int32_t stride, uint32_t width, uint32_t height, uint32_t depth) {
    const size_t row_bytes = size_t{width} * (depth > 8 ? 2 : 1);
    for (uint32_t y = 0; y < height; ++y) {
        if (std::fwrite(plane + static_cast<ptrdiff_t>(y) * stride, 1, row_bytes, out) != row_bytes) {
            return false;
        }
    }
    return true;
}

// Planes of a host frame in one of the layouts this example knows: bytes per row and rows of each plane.
struct HostLayout {
    uint32_t planes = 0;
    uint32_t row_bytes[3] = {};
    uint32_t rows[3] = {};
};

bool host_layout(uint32_t fourcc, uint32_t w, uint32_t h, HostLayout& layout) {
    const auto is = [fourcc](const char* name) {
        return fourcc == (uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 |
                          uint32_t(uint8_t(name[2])) << 16 | uint32_t(uint8_t(name[3])) << 24);
    };
    const auto set = [&layout](uint32_t planes, std::initializer_list<uint32_t> bytes,
                               std::initializer_list<uint32_t> rows) {
        layout.planes = planes;
        std::copy(bytes.begin(), bytes.end(), layout.row_bytes);
        std::copy(rows.begin(), rows.end(), layout.rows);
    };
    if (is("I420") || is("IYUV") || is("YV12")) {
        set(3, {w, w / 2, w / 2}, {h, h / 2, h / 2});
    } else if (is("NV12") || is("NV21")) {
        set(2, {w, w}, {h, h / 2});
    } else if (is("P010") || is("P016")) {
        set(2, {2 * w, 2 * w}, {h, h / 2});
    } else if (is("I422") || is("YV16")) {
        set(3, {w, w / 2, w / 2}, {h, h, h});
    } else if (is("I444") || is("YV24")) {
        set(3, {w, w, w}, {h, h, h});
    } else if (is("YUY2") || is("UYVY")) {
        set(1, {2 * w}, {h});
    } else if (is("BGRA") || is("RGBA") || is("ARGB") || is("AYUV")) {
        set(1, {4 * w}, {h});
    } else if (is("BGR3") || is("RGB3")) {
        set(1, {3 * w}, {h});
    } else if (is("GRAY")) {
        set(1, {w}, {h});
    } else {
        return false;
    }
    return true;
}

// Converts the offered picture into a host frame of the requested FourCC and size and writes it.
bool write_converted(hevc_dec_api_s* api, const Options& options, FILE* out, Totals& totals) {
    hevc_plane_desc_s own;
    std::memset(&own, 0, sizeof own);
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &own, sizeof own) != 0) {
        return false;
    }
    const uint32_t w = options.width != 0 ? options.width : own.width;
    const uint32_t h = options.height != 0 ? options.height : own.height;
    HostLayout layout;
    if (!host_layout(options.fourcc, w, h, layout)) {
        return false;
    }
    static std::vector<uint8_t> frame;
    size_t total = 0;
    for (uint32_t i = 0; i < layout.planes; ++i) {
        total += size_t{layout.row_bytes[i]} * layout.rows[i];
    }
    frame.resize(total);
    hevc_plane_desc_s planes;
    std::memset(&planes, 0, sizeof planes);
    planes.width = w;
    planes.height = h;
    planes.fourcc = options.fourcc;
    size_t offset = 0;
    for (uint32_t i = 0; i < layout.planes; ++i) {
        planes.plane[i] = frame.data() + offset;
        planes.stride[i] = static_cast<int32_t>(layout.row_bytes[i]);
        offset += size_t{layout.row_bytes[i]} * layout.rows[i];
    }
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) != 0) {
        return false;
    }
    totals.width = w;
    totals.height = h;
    totals.fourcc = options.fourcc;
    if (out != nullptr && !totals.write_failed) {
        totals.write_failed = std::fwrite(frame.data(), 1, frame.size(), out) != frame.size();
    }
    return true;
}

// Counts the picture the decoder offers, if any, and writes it.
void take_picture(hevc_dec_api_s* api, const Options& options, FILE* out, Totals& totals) {
    const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
    if ((events & HEVC_EVENT_FATAL) != 0) {
        totals.fatal = true;
    }
    if ((events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) != (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) {
        return;
    }
    ++totals.pictures;
    if ((events & HEVC_EVENT_PICTURE_DAMAGED) != 0) {
        ++totals.damaged;
    }
    if (options.fourcc != 0) {
        if (!write_converted(api, options, out, totals)) {
            totals.conversion_failed = true;
        }
        return;
    }
    hevc_plane_desc_s planes;
    std::memset(&planes, 0, sizeof planes);
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) != 0) {
        return;
    }
    const hevc_sps_s* sps = nullptr;
    if (api->control(api, 0, HEVC_CTRL_GET_SPS, &sps, sizeof(hevc_sps_s)) != 0 || sps == nullptr) {
        return;
    }
    totals.width = planes.width;
    totals.height = planes.height;
    totals.fourcc = planes.fourcc;
    if (out == nullptr || totals.write_failed) {
        return;
    }
    const uint32_t chroma = sps->chroma_format_idc;
    const uint32_t cw = chroma == 3 ? planes.width : planes.width / 2;
    const uint32_t ch = chroma == 1 ? planes.height / 2 : planes.height;
    bool written =
        write_plane(out, planes.plane[0], planes.stride[0], planes.width, planes.height, sps->bit_depth_luma);
    for (uint32_t c = 1; c < 3 && chroma != 0 && written; ++c) {
        written = write_plane(out, planes.plane[c], planes.stride[c], cw, ch, sps->bit_depth_chroma);
    }
    totals.write_failed = !written;
}

std::string fourcc_text(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xff);
        text += c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parse_options(argc, argv, options);
    if (parsed != 0) {
        std::fputs(usage_text, parsed == 1 ? stdout : stderr);
        return parsed == 1 ? 0 : 2;
    }
    HostLayout layout;
    if (options.fourcc != 0 && !host_layout(options.fourcc, 16, 16, layout)) {
        std::fprintf(stderr, "hevcdec: this example cannot lay out %s frames\n", fourcc_text(options.fourcc).c_str());
        return 2;
    }
    FILE* in = nullptr;
    if (std::strcmp(options.input, "-") == 0) {
        in = stdin;
        set_binary(stdin);
    } else if ((in = std::fopen(options.input, "rb")) == nullptr) {
        std::fprintf(stderr, "hevcdec: cannot open %s\n", options.input);
        return 2;
    }
    FILE* out = nullptr;
    if (options.output != nullptr) {
        if (std::strcmp(options.output, "-") == 0) {
            out = stdout;
            set_binary(stdout);
        } else if ((out = std::fopen(options.output, "wb")) == nullptr) {
            std::fprintf(stderr, "hevcdec: cannot create %s\n", options.output);
            return 2;
        }
    }

    Totals totals;
    g_totals = &totals;
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.message = print_message;
    hevc_event_callbacks_s events;
    std::memset(&events, 0, sizeof events);
    events.status = on_status;
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
    if (api == nullptr) {
        std::fputs("hevcdec: the decoder cannot be created\n", stderr);
        return 1;
    }
    if (options.model >= 0) {
        api->control(api, static_cast<uint32_t>(options.model), HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
    }
    if (options.threads >= 0) {
        api->control(api, options.threads == 0 ? 0xffffu : static_cast<uint32_t>(options.threads),
                     HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
    }
    if (options.acceleration >= 0) {
        api->control(api, static_cast<uint32_t>(options.acceleration), HEVC_CTRL_SET_ACCELERATION, nullptr, 0);
    }

    const bool progress = isatty(fileno(stderr)) != 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> buffer(chunk_size);
    bool read_failed = false;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0) {
            read_failed = std::ferror(in) != 0;
            break;
        }
        const uint8_t* data = buffer.data();
        size_t left = got;
        while (left > 0 && !totals.fatal) {
            const uint32_t taken = api->put(api, data, static_cast<uint32_t>(left));
            data += taken;
            left -= taken;
            take_picture(api, options, out, totals);
        }
        if (progress) {
            std::fprintf(stderr, "\r%llu pictures", static_cast<unsigned long long>(totals.pictures));
        }
        if (totals.fatal) {
            break;
        }
    }
    while (!totals.fatal && api->put(api, nullptr, 0) != 0) {
        take_picture(api, options, out, totals);
    }
    take_picture(api, options, out, totals);
    api->release(api);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (progress) {
        std::fputc('\r', stderr);
    }
    std::fprintf(stderr, "%llu pictures, %ux%u, %s, %llu damaged, %.1f pictures/s\n",
                 static_cast<unsigned long long>(totals.pictures), totals.width, totals.height,
                 fourcc_text(totals.fourcc).c_str(), static_cast<unsigned long long>(totals.damaged),
                 seconds > 0 ? static_cast<double>(totals.pictures) / seconds : 0.0);
    if (in != stdin) {
        std::fclose(in);
    }
    if (out != nullptr && out != stdout && std::fclose(out) != 0) {
        totals.write_failed = true;
    } else if (out == stdout && std::fflush(stdout) != 0) {
        totals.write_failed = true;
    }
    if (totals.write_failed || read_failed) {
        std::fputs("hevcdec: writing or reading failed\n", stderr);
        return 2;
    }
    if (totals.conversion_failed) {
        std::fputs("hevcdec: the pictures could not be converted to the requested format\n", stderr);
    }
    return totals.pictures == 0 || totals.damaged != 0 || totals.refused || totals.fatal || totals.conversion_failed
               ? 1
               : 0;
}
