// hevcdec: decodes an HEVC Annex B stream with the quorvane library and writes every output picture as planes
// Y, Cb, Cr (Y alone for 4:0:0), cropped, one byte a sample at depth 8 and a little-endian 16-bit word above, or
// converted into one of the frame layouts of --format.
//
// Exit status (also in --help): 0 when pictures came out and none was damaged or refused; 1 for damage, an
// unsupported stream, a failed conversion, memory that ran out, a fatal error or no picture at all; 2 for usage
// and file errors, a failed read or write and an output that is the input included.
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <climits>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include "quorvane/hevc.h"

namespace {

constexpr uint32_t chunk_size = 65536;

// The frame layouts this example can allocate: planes of row_bytes = width * bytes_num / bytes_den and
// height / row_den rows, in the order of hevc_fourcc.h.
struct PlaneShape {
    uint32_t bytes_num, bytes_den, row_den;
};

struct FrameFormat {
    const char* name;
    uint32_t fourcc;
    uint32_t planes;
    PlaneShape plane[3];
    uint32_t width_multiple;
    uint32_t height_multiple;
    bool rgb_or_xyz;  // written in full range, as viewers expect RGB
};

constexpr PlaneShape whole{1, 1, 1}, half{1, 2, 2}, half_wide{1, 2, 1}, pairs_half_rows{1, 1, 2}, words{2, 1, 1},
    words_half_rows{2, 1, 2}, three{3, 1, 1}, four{4, 1, 1}, six{6, 1, 1};

constexpr FrameFormat formats[] = {
    {"I420", HEVC_FOURCC_I420, 3, {whole, half, half}, 2, 2, false},
    {"IYUV", HEVC_FOURCC_IYUV, 3, {whole, half, half}, 2, 2, false},
    {"YV12", HEVC_FOURCC_YV12, 3, {whole, half, half}, 2, 2, false},
    {"NV12", HEVC_FOURCC_NV12, 2, {whole, pairs_half_rows}, 2, 2, false},
    {"NV21", HEVC_FOURCC_NV21, 2, {whole, pairs_half_rows}, 2, 2, false},
    {"P010", HEVC_FOURCC_P010, 2, {words, words_half_rows}, 2, 2, false},
    {"P016", HEVC_FOURCC_P016, 2, {words, words_half_rows}, 2, 2, false},
    {"I422", HEVC_FOURCC_I422, 3, {whole, half_wide, half_wide}, 2, 1, false},
    {"YV16", HEVC_FOURCC_YV16, 3, {whole, half_wide, half_wide}, 2, 1, false},
    {"I444", HEVC_FOURCC_I444, 3, {whole, whole, whole}, 1, 1, false},
    {"YV24", HEVC_FOURCC_YV24, 3, {whole, whole, whole}, 1, 1, false},
    {"YUY2", HEVC_FOURCC_YUY2, 1, {words}, 2, 1, false},
    {"UYVY", HEVC_FOURCC_UYVY, 1, {words}, 2, 1, false},
    {"AYUV", HEVC_FOURCC_AYUV, 1, {four}, 1, 1, false},
    {"GRAY", HEVC_FOURCC_GRAY, 1, {whole}, 2, 1, false},
    {"BGRA", HEVC_FOURCC_BGRA, 1, {four}, 1, 1, true},
    {"RGBA", HEVC_FOURCC_RGBA, 1, {four}, 1, 1, true},
    {"ARGB", HEVC_FOURCC_ARGB, 1, {four}, 1, 1, true},
    {"BGR3", HEVC_FOURCC_BGR3, 1, {three}, 1, 1, true},
    {"RGB3", HEVC_FOURCC_RGB3, 1, {three}, 1, 1, true},
    {"XYZ8", HEVC_FOURCC_XYZ8, 1, {three}, 1, 1, true},
    {"XYZ12", HEVC_FOURCC_XYZ12, 1, {six}, 1, 1, true},
};

// The converter describes every plane and its place in the frame with signed 32-bit numbers.
constexpr uint64_t largest_frame = INT32_MAX;

const char usage_text[] =
    "usage: hevcdec [-o FILE] [--threads N] [--model single|picture|frames] [--format FOURCC [--size WxH]]\n"
    "               [--acceleration N] INPUT\n"
    "Decodes an HEVC Annex B stream. '-' stands for standard input or output. Without -o the pictures are\n"
    "decoded and discarded; with it they are written as planes Y, Cb, Cr, cropped, 8-bit samples as bytes and\n"
    "deeper ones as little-endian 16-bit words.\n"
    "  -o FILE            write the pictures to FILE\n"
    "  --threads N        worker threads, 0 to 16384 (0 automatic)\n"
    "  --model M          single: one thread; picture: threads within a picture; frames: several pictures\n"
    "  --format FOURCC    convert the pictures to FOURCC: I420, IYUV, YV12, NV12, NV21, P010, P016, I422, YV16,\n"
    "                     I444, YV24, YUY2, UYVY, AYUV, GRAY, BGRA, RGBA, ARGB, BGR3, RGB3, XYZ8 or XYZ12;\n"
    "                     RGB and XYZ come out in full range\n"
    "  --size WxH         scale the pictures to W x H\n"
    "  --acceleration N   0 software, 1 Direct3D 9Ex, 2 Direct3D 11 (Windows only; elsewhere software)\n"
    "Exit status: 0 pictures came out and none was damaged; 1 a damaged or unsupported stream, a failed\n"
    "conversion, memory that ran out, a fatal decoder error or no picture at all; 2 a usage error, an input or\n"
    "output that cannot be opened, read or written, or an output that is the input.\n";

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    int threads = -1;
    int model = -1;
    const FrameFormat* format = nullptr;
    uint32_t width = 0, height = 0;
    int acceleration = -1;
};

struct Totals {
    uint64_t pictures = 0;
    uint64_t damaged = 0;
    uint32_t width = 0, height = 0, fourcc = 0;
    bool refused = false;
    bool fatal = false;
};

// Why decoding stopped early, with the line that says so; empty while it goes on.
struct Stop {
    std::string message;
    int status = 0;
    explicit operator bool() const { return status != 0; }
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

// Decimal digits only, no sign, within [low, high].
std::optional<uint64_t> parse_number(const char* text, uint64_t low, uint64_t high) {
    uint64_t value = 0;
    if (*text == '\0') {
        return std::nullopt;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        if (value > high) {
            return std::nullopt;  // also before the next digit could overflow
        }
    }
    if (value < low) {
        return std::nullopt;
    }
    return value;
}

const FrameFormat* find_format(const std::string& name) {
    for (const FrameFormat& f : formats) {
        if (name == f.name) {
            return &f;
        }
    }
    return nullptr;
}

uint64_t frame_bytes(const FrameFormat& f, uint32_t w, uint32_t h) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < f.planes; ++i) {
        total += uint64_t{w} * f.plane[i].bytes_num / f.plane[i].bytes_den * (h / f.plane[i].row_den);
    }
    return total;
}

// The reason a frame of w x h cannot be had in f, or an empty text.
std::string size_problem(const FrameFormat& f, uint32_t w, uint32_t h) {
    if (w % f.width_multiple != 0) {
        return std::string(f.name) + " frames need a width that is a multiple of " + std::to_string(f.width_multiple);
    }
    if (h % f.height_multiple != 0) {
        return std::string(f.name) + " frames need a height that is a multiple of " + std::to_string(f.height_multiple);
    }
    const uint64_t bytes = frame_bytes(f, w, h);
    if (bytes > largest_frame) {
        return "the frame would take " + std::to_string(bytes) + " bytes; the converter takes at most " +
               std::to_string(largest_frame);
    }
    return {};
}

enum class Parsed { run, help, usage, error };

// Reads the arguments into options; on an error, `error` holds the line that names the argument.
Parsed parse_options(int argc, char** argv, Options& options, std::string& error) {
    const char* size_text = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto wrong = [&](const char* value, const std::string& what) {
            error = arg + (value != nullptr ? " " + std::string(value) : std::string()) + ": " + what;
            return Parsed::error;
        };
        if (arg == "--help" || arg == "-h") {
            return Parsed::help;
        }
        const bool takes_value = arg == "-o" || arg == "--threads" || arg == "--model" || arg == "--format" ||
                                 arg == "--size" || arg == "--acceleration";
        if (!takes_value) {
            if (arg.size() > 1 && arg[0] == '-') {
                error = arg + ": no such option (hevcdec --help lists them)";
                return Parsed::error;
            }
            if (options.input != nullptr) {
                error = arg + ": a second input; hevcdec decodes one stream, and " + options.input + " is given";
                return Parsed::error;
            }
            options.input = argv[i];
            continue;
        }
        if (i + 1 >= argc) {
            return wrong(nullptr, "needs a value");
        }
        const char* text = argv[++i];
        if (arg == "-o") {
            options.output = text;
        } else if (arg == "--threads") {
            const auto n = parse_number(text, 0, 16384);
            if (!n) {
                return wrong(text, "not a number of threads from 0 to 16384");
            }
            options.threads = static_cast<int>(*n);
        } else if (arg == "--model") {
            const std::string model = text;
            options.model = model == "single" ? 0 : model == "picture" ? 2 : model == "frames" ? 1 : -1;
            if (options.model < 0) {
                return wrong(text, "not one of single, picture and frames");
            }
        } else if (arg == "--format") {
            if ((options.format = find_format(text)) == nullptr) {
                return wrong(text, "not a format this example lays out (hevcdec --help lists them)");
            }
        } else if (arg == "--size") {
            size_text = text;
            const char* x = std::strchr(text, 'x');
            const std::string w = x != nullptr ? std::string(text, x) : std::string();
            const auto width = parse_number(w.c_str(), 1, UINT32_MAX);
            const auto height = x != nullptr ? parse_number(x + 1, 1, UINT32_MAX) : std::nullopt;
            if (!width || !height) {
                return wrong(text, "not WIDTHxHEIGHT with two whole numbers from 1 on, such as 1280x720");
            }
            options.width = static_cast<uint32_t>(*width);
            options.height = static_cast<uint32_t>(*height);
        } else {
            const auto n = parse_number(text, 0, 2);
            if (!n) {
                return wrong(text, "not 0 (software), 1 (Direct3D 9Ex) or 2 (Direct3D 11)");
            }
            options.acceleration = static_cast<int>(*n);
        }
    }
    if (size_text != nullptr) {
        if (options.format == nullptr) {
            error = std::string("--size ") + size_text + ": scales converted pictures only; give --format too";
            return Parsed::error;
        }
        const std::string problem = size_problem(*options.format, options.width, options.height);
        if (!problem.empty()) {
            error = std::string("--size ") + size_text + ": " + problem;
            return Parsed::error;
        }
    }
    return options.input != nullptr ? Parsed::run : Parsed::usage;
}

void set_binary(FILE* file) {
#ifdef _WIN32
    _setmode(_fileno(file), _O_BINARY);
#else
    (void)file;
#endif
}

// The output file and what writing it needs: every picture is flushed, so that a failed write stops decoding at
// once with the system's reason.
class Output {
  public:
    Output(FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
    bool open() const { return file_ != nullptr; }
    // Returns false, with the reason in `stop`, when the system refuses the bytes.
    bool write(const uint8_t* data, size_t bytes, Stop& stop) {
        if (file_ == nullptr || std::fwrite(data, 1, bytes, file_) == bytes) {
            return true;
        }
        return failed(stop);
    }
    // Writes `rows` rows of `row_bytes` bytes that lie `stride` bytes apart. Outside Windows they go to the system
    // straight from the picture, many rows a call, instead of through the stream's buffer, which would copy every
    // byte once more and hand the system a few kilobytes at a time.
    bool write_rows(const uint8_t* first, ptrdiff_t stride, size_t row_bytes, uint32_t rows, Stop& stop) {
#ifdef _WIN32
        for (uint32_t y = 0; y < rows; ++y) {
            if (!write(first + static_cast<ptrdiff_t>(y) * stride, row_bytes, stop)) {
                return false;
            }
        }
        return true;
#else
        if (file_ == nullptr || row_bytes == 0) {
            return true;
        }
        if (std::fflush(file_) != 0) {
            return failed(stop);
        }
        constexpr uint32_t batch = IOV_MAX < 1024 ? IOV_MAX : 1024;
        iovec pieces[batch];
        for (uint32_t y = 0; y < rows;) {
            const uint32_t count = rows - y < batch ? rows - y : batch;
            for (uint32_t i = 0; i < count; ++i) {
                pieces[i].iov_base = const_cast<uint8_t*>(first + static_cast<ptrdiff_t>(y + i) * stride);
                pieces[i].iov_len = row_bytes;
            }
            if (!write_pieces(pieces, count, stop)) {
                return false;
            }
            y += count;
        }
        return true;
#endif
    }
    bool flush(Stop& stop) {
        if (file_ == nullptr || std::fflush(file_) == 0) {
            return true;
        }
        return failed(stop);
    }
    bool close(Stop& stop) {
        FILE* file = file_;
        file_ = nullptr;
        if (file == nullptr || file == stdout) {
            return file == nullptr || std::fflush(file) == 0 || failed(stop);
        }
        errno = 0;
        return std::fclose(file) == 0 || failed(stop);
    }

  private:
#ifndef _WIN32
    // Writes all the bytes of `count` pieces, taking up where the system stopped when it takes fewer.
    bool write_pieces(iovec* pieces, uint32_t count, Stop& stop) {
        const int fd = fileno(file_);
        while (count > 0) {
            errno = 0;
            const ssize_t written = ::writev(fd, pieces, static_cast<int>(count));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return failed(stop);
            }
            auto left = static_cast<size_t>(written);
            while (count > 0 && left >= pieces->iov_len) {
                left -= pieces->iov_len;
                ++pieces;
                --count;
            }
            if (count > 0) {
                pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
                pieces->iov_len -= left;
            }
        }
        return true;
    }
#endif
    bool failed(Stop& stop) {
        const int error = errno;
        stop = {"writing output " + name_ + " failed: " + (error != 0 ? std::strerror(error) : "unknown reason"), 2};
        return false;
    }
    FILE* file_;
    std::string name_;
};

bool write_plane(Output& out, const uint8_t* plane, int32_t stride, uint32_t width, uint32_t height, uint32_t depth,
                 Stop& stop) {
    return out.write_rows(plane, stride, size_t{width} * (depth > 8 ? 2 : 1), height, stop);
}

// Converts the offered picture into a host frame of the requested format and size and writes it.
void write_converted(hevc_dec_api_s* api, const Options& options, Output& out, Totals& totals, Stop& stop) {
    hevc_plane_desc_s own;
    std::memset(&own, 0, sizeof own);
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &own, sizeof own) != 0) {
        return;
    }
    const FrameFormat& format = *options.format;
    const uint32_t w = options.width != 0 ? options.width : own.width;
    const uint32_t h = options.height != 0 ? options.height : own.height;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string problem = size_problem(format, w, h);
    if (!problem.empty()) {
        stop = {"picture " + std::to_string(totals.pictures) + " of " + size + ": " + problem, 1};
        return;
    }
    static std::vector<uint8_t> frame;
    try {
        frame.resize(frame_bytes(format, w, h));
    } catch (const std::bad_alloc&) {
        stop = {"no memory for a " + size + " " + format.name + " frame", 1};
        return;
    }
    hevc_plane_desc_s planes;
    std::memset(&planes, 0, sizeof planes);
    planes.width = w;
    planes.height = h;
    planes.fourcc = format.fourcc;
    planes.range_mode = format.rgb_or_xyz ? HEVC_RANGE_TO_FULL : HEVC_RANGE_AS_DESCRIBED;
    size_t offset = 0;
    for (uint32_t i = 0; i < format.planes; ++i) {
        const PlaneShape& p = format.plane[i];
        planes.plane[i] = frame.data() + offset;
        planes.stride[i] = static_cast<int32_t>(uint64_t{w} * p.bytes_num / p.bytes_den);
        offset += size_t{static_cast<uint32_t>(planes.stride[i])} * (h / p.row_den);
    }
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) != 0) {
        stop = {"picture " + std::to_string(totals.pictures) + " could not be converted to " + size + " " + format.name,
                1};
        return;
    }
    totals.width = w;
    totals.height = h;
    totals.fourcc = format.fourcc;
    if (out.write(frame.data(), frame.size(), stop)) {
        out.flush(stop);
    }
}

// Counts the picture the decoder offers, if any, and writes it.
void take_picture(hevc_dec_api_s* api, const Options& options, Output& out, Totals& totals, Stop& stop) {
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
    if (options.format != nullptr) {
        write_converted(api, options, out, totals, stop);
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
    if (!out.open()) {
        return;
    }
    const uint32_t chroma = sps->chroma_format_idc;
    const uint32_t cw = chroma == 3 ? planes.width : planes.width / 2;
    const uint32_t ch = chroma == 1 ? planes.height / 2 : planes.height;
    bool written =
        write_plane(out, planes.plane[0], planes.stride[0], planes.width, planes.height, sps->bit_depth_luma, stop);
    for (uint32_t c = 1; c < 3 && chroma != 0 && written; ++c) {
        written = write_plane(out, planes.plane[c], planes.stride[c], cw, ch, sps->bit_depth_chroma, stop);
    }
    if (written) {
        out.flush(stop);
    }
}

std::string fourcc_text(uint32_t code) {
    for (const FrameFormat& f : formats) {
        if (f.fourcc == code) {
            return f.name;
        }
    }
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xff);
        text += c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

// "1 picture", "2 pictures".
std::string pictures_text(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

// Whether a standard stream has an open descriptor. A program started with one closed would see the next file
// it opens take that descriptor, and mistake it for the standard stream.
bool standard_stream_open(FILE* stream) {
#ifdef _WIN32
    struct _stat64 status;
    return fileno(stream) >= 0 && _fstat64(fileno(stream), &status) == 0;
#else
    struct stat status;
    return fstat(fileno(stream), &status) == 0;
#endif
}

std::string system_reason() {
    return errno != 0 ? std::strerror(errno) : "unknown reason";
}

// Opens the input, refusing a directory (which some systems open and then fail to read).
FILE* open_input(const std::string& name, Stop& stop) {
    if (name == "-") {
        set_binary(stdin);
        return stdin;
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        stop = {"cannot read input " + name + ": it is a directory", 2};
        return nullptr;
    }
    errno = 0;
    FILE* in = std::fopen(name.c_str(), "rb");
    if (in == nullptr) {
        stop = {"cannot open input " + name + ": " + system_reason(), 2};
    }
    return in;
}

// The name under which the system shows a standard stream as a file, where it has one.
std::filesystem::path file_of(const std::string& name, const char* standard_stream) {
    return name == "-" ? std::filesystem::path(standard_stream) : std::filesystem::path(name);
}

// True when the output names the input's own file, by its device and inode (so also through a hard or symbolic
// link, or as a standard stream redirected to it): opening it for writing would empty the stream before it is
// read. Only a regular file is at risk; a device such as /dev/null may well be both.
bool output_is_input(const std::string& input, const std::string& output) {
    std::error_code error;
    const std::filesystem::path in = file_of(input, "/dev/stdin");
    const std::filesystem::path out = file_of(output, "/dev/stdout");
    return std::filesystem::equivalent(in, out, error) && !error && std::filesystem::is_regular_file(in, error) &&
           !error;
}

FILE* open_output(const std::string& name, Stop& stop) {
    if (name == "-") {
        set_binary(stdout);
        return stdout;
    }
    errno = 0;
    FILE* out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) {
        stop = {"cannot create output " + name + ": " + system_reason(), 2};
    }
    return out;
}

// Applies the settings of the options; a refused one is named like a usage error.
bool apply_settings(hevc_dec_api_s* api, const Options& options, Stop& stop) {
    const auto apply = [&](int option, uint32_t command, uint32_t value, const char* name) {
        if (option < 0 || api->control(api, value, command, nullptr, 0) == 0) {
            return true;
        }
        stop = {std::string(name) + " " + std::to_string(option) + ": the decoder refused it", 2};
        return false;
    };
    return apply(options.model, HEVC_CTRL_SET_THREADING_MODEL, static_cast<uint32_t>(options.model), "--model") &&
           apply(options.threads, HEVC_CTRL_SET_THREAD_COUNT,
                 options.threads == 0 ? 0xffffu : static_cast<uint32_t>(options.threads), "--threads") &&
           apply(options.acceleration, HEVC_CTRL_SET_ACCELERATION, static_cast<uint32_t>(options.acceleration),
                 "--acceleration");
}

// Feeds the whole input and drains the decoder, stopping at the first read or write that fails.
void decode(hevc_dec_api_s* api, FILE* in, const std::string& input_name, const Options& options, Output& out,
            Totals& totals, Stop& stop) {
    const bool progress = isatty(fileno(stderr)) != 0;
    std::vector<uint8_t> buffer(chunk_size);
    while (!stop && !totals.fatal) {
        errno = 0;
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0) {
            if (std::ferror(in) != 0) {
                stop = {"reading input " + input_name + " failed: " + system_reason(), 2};
            }
            break;
        }
        const uint8_t* data = buffer.data();
        size_t left = got;
        while (left > 0 && !totals.fatal && !stop) {
            const uint32_t taken = api->put(api, data, static_cast<uint32_t>(left));
            data += taken;
            left -= taken;
            take_picture(api, options, out, totals, stop);
        }
        if (progress) {
            std::fprintf(stderr, "\r%s", pictures_text(totals.pictures).c_str());
        }
    }
    while (!stop && !totals.fatal && api->put(api, nullptr, 0) != 0) {
        take_picture(api, options, out, totals, stop);
    }
    if (!stop) {
        take_picture(api, options, out, totals, stop);
    }
    if (progress) {
        std::fputc('\r', stderr);
    }
}

int run(const Options& options) {
    const std::string input_name = std::strcmp(options.input, "-") == 0 ? "(standard input)" : options.input;
    Stop stop;
    // Checked before anything is opened, which would take the closed stream's descriptor.
    if (options.output != nullptr && std::strcmp(options.output, "-") == 0 && !standard_stream_open(stdout)) {
        stop = {"output -: the standard output is closed", 2};
    } else if (std::strcmp(options.input, "-") == 0 && !standard_stream_open(stdin)) {
        stop = {"input -: the standard input is closed", 2};
    }
    FILE* in = !stop ? open_input(options.input, stop) : nullptr;
    if (in != nullptr && options.output != nullptr && output_is_input(options.input, options.output)) {
        stop = {std::string("output ") + options.output + " is the input " + input_name +
                    ": writing it would destroy the stream",
                2};
    }
    FILE* out_file = !stop && options.output != nullptr ? open_output(options.output, stop) : nullptr;
    if (stop) {
        if (in != nullptr && in != stdin) {
            std::fclose(in);
        }
        std::fprintf(stderr, "hevcdec: %s\n", stop.message.c_str());
        return stop.status;
    }
    Output out(out_file, options.output == nullptr               ? std::string()
                         : std::strcmp(options.output, "-") == 0 ? std::string("(standard output)")
                                                                 : std::string(options.output));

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
        stop = {"the decoder cannot be created", 1};
    } else {
        const auto start = std::chrono::steady_clock::now();
        if (apply_settings(api, options, stop)) {
            decode(api, in, input_name, options, out, totals, stop);
        }
        api->release(api);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (totals.pictures != 0) {
            std::fprintf(stderr, "%s, %ux%u, %s, %llu damaged, %.1f pictures/s\n",
                         pictures_text(totals.pictures).c_str(), totals.width, totals.height,
                         fourcc_text(totals.fourcc).c_str(), static_cast<unsigned long long>(totals.damaged),
                         seconds > 0 ? static_cast<double>(totals.pictures) / seconds : 0.0);
        }
    }
    if (in != stdin) {
        std::fclose(in);
    }
    Stop closing;
    out.close(closing);
    if (!stop && closing) {
        stop = closing;
    }
    if (!stop && totals.pictures == 0 && !totals.fatal) {
        stop = {"no HEVC picture found in " + input_name, 1};
    }
    if (stop) {
        std::fprintf(stderr, "hevcdec: %s\n", stop.message.c_str());
        return stop.status;
    }
    return totals.damaged != 0 || totals.refused || totals.fatal ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    switch (parse_options(argc, argv, options, error)) {
        case Parsed::help:
            std::fputs(usage_text, stdout);
            return 0;
        case Parsed::usage:
            std::fputs(usage_text, stderr);
            return 2;
        case Parsed::error:
            std::fprintf(stderr, "hevcdec: %s\n", error.c_str());
            return 2;
        case Parsed::run:
            break;
    }
    try {
        return run(options);
    } catch (const std::bad_alloc&) {
        std::fputs("hevcdec: out of memory\n", stderr);
        return 1;
    }
}
