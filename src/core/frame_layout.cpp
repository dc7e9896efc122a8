/*
 * Computes where the planes of a frame lie in one buffer: pitch, offset and dimensions of each
 * plane and the total size, from a FourCC, the picture size and an optional stride. A table built
 * once at start-up maps each code to a rule, whose shape selects the arithmetic; v210 has its own
 * formula and bypasses the table. Results are formed in 64 bits and checked as they are stored,
 * and one flag collects any overflow until the end, when the whole record is either kept or
 * cleared.
 */
#include "core/frame_layout.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "colour/plan/fourcc.h"

namespace dec_hevc_core {

namespace {

using quorvane::colour::fourcc;

// Layout classes; each row of the rule table below describes one.
enum class Shape : uint8_t {
    packed,       // one plane, pitch = default factor x w
    planar,       // three planes with subsampled chroma pitches
    semi_planar,  // luma and one interleaved chroma plane
    nv24,         // semi-planar 4:4:4: chroma plane twice as wide
    imc13,        // chroma planes on 16-line boundaries
    imc24,        // chroma planes side by side
    planar_211,   // luma pitch w/2, chroma w/4
    four_planes,
};

// The pitch factor applies to every shape. The chroma divisors and the size ratio are read by the
// planar and semi_planar cases; the other shapes have theirs written out in the switch, so a
// change to their geometry belongs there.
struct Rule {
    Shape shape;
    uint8_t pitch_num, pitch_den;  // default P = w x num / den
    uint8_t chroma_pitch_den;      // Q = P / den (planar)
    uint8_t chroma_height_den;     // chroma rows = h / den
    uint8_t chroma_width_den;      // chroma samples = w / den
    uint8_t size_num, size_den;    // total = |P| x h x num / den (0: sum of the planes)
};

struct Entry {
    uint32_t code;
    Rule rule;
};

// The depth goes into the top byte as a plain number, not as ASCII digits as in the W0 or X0
// codes.
constexpr uint32_t plxyz(uint32_t depth) {
    return 0x00595850u | depth << 24;
}

constexpr Rule packed(uint8_t num, uint8_t den = 1) {
    return {Shape::packed, num, den, 1, 1, 1, 1, 1};
}
// q, ch and cw divide the luma pitch, the height and the width for chroma; sn / sd is the total
// relative to the luma plane. For 4:2:0 that is 1 + 2 x 1/4 = 3/2.
constexpr Rule planar(uint8_t bytes, uint8_t q, uint8_t ch, uint8_t cw, uint8_t sn, uint8_t sd) {
    return {Shape::planar, bytes, 1, q, ch, cw, sn, sd};
}

// Every FourCC the layout knows, by class (H.273 and DXVA naming; the codes are those of the format table).
const auto rules = [] {
    std::array<Entry, 160> table{};
    size_t n = 0;
    // at() throws if the rows outgrow the array, so enlarge the array when adding codes beyond its
    // size.
    const auto add = [&](uint32_t code, Rule rule) { table.at(n++) = {code, rule}; };
    for (const char* name : {"Y211", "CLJR", "GRAY"}) {
        add(fourcc(name), packed(1));
    }
    for (const char* name : {"Y41P", "Y411"}) {
        add(fourcc(name), packed(3, 2));
    }
    for (const char* name : {"YUY2", "YUYV", "YuYv", "UYVY", "UyVy", "YVYU", "VYUY", "R565", "R555"}) {
        add(fourcc(name), packed(2));
    }
    for (uint32_t depth = 9; depth <= 16; ++depth) {
        // The two decimal digits fill the upper two bytes, with a leading zero for 9: depth 9 ends
        // in "09", depth 10 in "10".
        add(fourcc(" Y") | ('0' + depth / 10) << 16 | ('0' + depth % 10) << 24, packed(2));
    }
    for (const char* name : {"BGR3", "RGB3", "R24C"}) {
        add(fourcc(name), packed(3));
    }
    add(0x085A5958u, packed(3));  // XYZ8
    for (const char* name : {"AYUV", "VUYA", "Y410", "ARGB", "argb", "BGRA", "RGBA", "BGR4", "R32C", "AR10", "AB10",
                             "v216", "Y210", "Y216"}) {
        add(fourcc(name), packed(4));
    }
    add(0x0A585044u, packed(4));  // DPX10
    add(0x0C5A5958u, packed(6));  // XYZ12
    for (const char* name : {"Y416", "b64a", "A64L"}) {
        add(fourcc(name), packed(8));
    }
    for (const char* name : {"B32F", "Y32F"}) {
        add(fourcc(name), packed(16));
    }
    // YV12 and IYUV differ only in the order of U and V. The layout does not record that order, so
    // whoever uses the offsets has to take it from the code.
    for (const char* name : {"YV12", "IYUV", "I420"}) {
        add(fourcc(name), planar(1, 2, 2, 2, 3, 2));
    }
    for (const char* name : {"YV16", "I422"}) {
        add(fourcc(name), planar(1, 2, 1, 2, 2, 1));
    }
    for (const char* name : {"YV24", "I444", "R24P"}) {
        add(fourcc(name), planar(1, 1, 1, 1, 3, 1));
    }
    add(plxyz(8), planar(1, 1, 1, 1, 3, 1));
    for (uint32_t depth = 9; depth <= 16; ++depth) {
        const uint32_t digits = ('0' + depth / 10) << 16 | ('0' + depth % 10) << 24;
        add(fourcc("W0") | digits, planar(2, 2, 2, 2, 3, 2));
        add(fourcc("X0") | digits, planar(2, 2, 2, 2, 3, 2));
        add(fourcc("W2") | digits, planar(2, 2, 1, 2, 2, 1));
        add(fourcc("X2") | digits, planar(2, 2, 1, 2, 2, 1));
        add(fourcc("W4") | digits, planar(2, 1, 1, 1, 3, 1));
        add(fourcc("X4") | digits, planar(2, 1, 1, 1, 3, 1));
        add(plxyz(depth), planar(2, 1, 1, 1, 3, 1));
    }
    for (const char* name : {"R27P", "R30P", "R33P", "R36P", "R39P", "R42P", "R45P", "R48P"}) {
        add(fourcc(name), planar(2, 1, 1, 1, 3, 1));
    }
    add(0x10594150u, {Shape::four_planes, 2, 1, 1, 1, 1, 4, 1});  // PLAYUV16
    for (const char* name : {"NV12", "NV21"}) {
        add(fourcc(name), {Shape::semi_planar, 1, 1, 1, 2, 1, 3, 2});
    }
    for (const char* name : {"P010", "010P", "P016"}) {
        add(fourcc(name), {Shape::semi_planar, 2, 1, 1, 2, 1, 3, 2});
    }
    for (const char* name : {"P210", "210P", "P216"}) {
        add(fourcc(name), {Shape::semi_planar, 2, 1, 1, 1, 1, 2, 1});
    }
    add(fourcc("NV24"), {Shape::nv24, 1, 1, 1, 1, 1, 3, 1});
    for (const char* name : {"IMC1", "IMC3"}) {
        add(fourcc(name), {Shape::imc13, 1, 1, 1, 2, 2, 0, 1});
    }
    for (const char* name : {"IMC2", "IMC4"}) {
        add(fourcc(name), {Shape::imc24, 1, 1, 1, 2, 2, 3, 2});
    }
    // Each chroma plane has a quarter of the pitch and a quarter of the rows, so the total is 1 +
    // 2/16 = 9/8 of luma.
    for (const char* name : {"YVU9", "YUV9"}) {
        add(fourcc(name), planar(1, 4, 4, 4, 9, 8));
    }
    add(fourcc("410P"), planar(1, 4, 2, 4, 0, 1));
    add(fourcc("411P"), planar(1, 4, 1, 4, 0, 1));
    add(fourcc("211P"), {Shape::planar_211, 1, 2, 2, 1, 4, 0, 1});
    return std::pair{table, n};
}();

// Searches only the rows filled in: the unused tail of the array holds code 0, which would
// otherwise match a code of 0.
const Rule* find_rule(uint32_t code) {
    for (size_t i = 0; i < rules.second; ++i) {
        if (rules.first[i].code == code) {
            return &rules.first[i].rule;
        }
    }
    return nullptr;
}

}  // namespace

// Returns 0 on success and 1 on refusal. A refusal leaves a non-null record all zero, because it
// is cleared before the first check and again after an overflow. A stride of 0 asks for the
// default pitch; a negative one gives negative pitches and plane offsets, while the total uses its
// magnitude.
int32_t fourccFrameLayout(hevc_frame_layout_s* out, uint32_t w, uint32_t h, uint32_t code, int32_t stride) {
    if (out == nullptr) {
        return 1;
    }
    std::memset(out, 0, sizeof *out);
    if (w == 0 || h == 0) {
        return 1;
    }
    const quorvane::colour::fourcc_info* info = quorvane::colour::fourcc_find(code);
    if (info != nullptr) {
        const auto chroma = static_cast<int>(info->chroma);
        if (((chroma == 1 || chroma == 5) && h % 2 != 0) || (chroma == 7 && h % 4 != 0)) {
            return 1;
        }
    }
    const bool v210 = code == fourcc("v210");
    // The zero test guards the modulo that follows it. v210 passes without an entry in the colour
    // table, as long as the width is even.
    if (v210 ? w % 2 != 0 : (info == nullptr || info->granularity == 0 || w % info->granularity != 0)) {
        return 1;
    }
    // A code may be known to the colour table and still have no layout rule. For v210 the rule
    // stays null, so only the other branch below may use it.
    const Rule* rule = v210 ? nullptr : find_rule(code);
    if (!v210 && rule == nullptr) {
        return 1;
    }
    out->width = w;
    out->height = h;
    out->fourcc = code;
    out->plane_count = 1;
    out->plane_height[0] = h;
    out->plane_width[0] = w;

    // Every product is formed in 64 bits; a layout whose pitch, offsets or size do not fit the record's 32-bit
    // fields is refused.
    bool fits = true;
    // Once false, fits stays false. The truncated value returned here may feed later arithmetic,
    // but the final check discards the whole record.
    const auto offset32 = [&](int64_t value) {
        fits = fits && value >= INT32_MIN && value <= INT32_MAX;
        return static_cast<int32_t>(value);
    };
    // The total may reach 4294967295 while offsets stop at 2147483647, so a planar frame can be
    // refused at a luma size that a packed frame may still have.
    const auto size32 = [&](uint64_t value) {
        fits = fits && value <= UINT32_MAX;
        return static_cast<uint32_t>(value);
    };
    const auto default_pitch = [&](uint32_t num, uint32_t den) { return offset32(int64_t{w} * num / den); };
    const uint64_t hh = h;
    if (v210) {
        // Rows are padded to whole groups of 48 pixels in 128 bytes: a width of 1280 gives 1327 /
        // 48 = 27 groups, or 3456 bytes.
        const int32_t p = stride != 0 ? stride : offset32((int64_t{w} + 47) / 48 * 128);
        out->pitch[0] = p;
        out->total = size32(uint64_t{static_cast<uint32_t>(std::abs(int64_t{p}))} * hh);
    } else {
        const int32_t p = stride != 0 ? stride : default_pitch(rule->pitch_num, rule->pitch_den);
        // Widening before abs matters, since the magnitude of INT32_MIN does not fit in 32 bits.
        const uint64_t ap = static_cast<uint64_t>(std::abs(int64_t{p}));
        const int64_t pp = p;
        out->pitch[0] = p;
        // Fills the planes after the first, which all share one pitch and size; plane 0 was set
        // above.
        const auto planes = [&](uint32_t count, int64_t q, uint32_t ch, uint32_t cw) {
            out->plane_count = count;
            for (uint32_t i = 1; i < count; ++i) {
                out->pitch[i] = offset32(q);
                out->plane_height[i] = ch;
                out->plane_width[i] = cw;
            }
        };
        switch (rule->shape) {
            case Shape::packed:
                out->total = size32(ap * hh);
                break;
            case Shape::planar: {
                // For I420 at 640x480, P = 640 and Q = 320, so the offsets are 307200 and 384000
                // and the total is 460800.
                const int64_t q = pp / rule->chroma_pitch_den;
                const uint32_t ch = h / rule->chroma_height_den;
                planes(3, q, ch, w / rule->chroma_width_den);
                out->offset[1] = offset32(pp * h);
                out->offset[2] = offset32(pp * h + q * ch);
                out->total = size32(rule->size_num != 0 ? ap * hh * rule->size_num / rule->size_den
                                                        : ap * hh + 2 * static_cast<uint64_t>(std::abs(q)) * ch);
                break;
            }
            case Shape::four_planes:
                planes(4, pp, h, w);
                for (int32_t i = 1; i < 4; ++i) {
                    out->offset[i] = offset32(i * pp * h);
                }
                out->total = size32(ap * hh * 4);
                break;
            case Shape::semi_planar:
                // The chroma width stays w because it counts both interleaved components: w / 2
                // pairs of two samples.
                planes(2, pp, h / rule->chroma_height_den, w);
                out->offset[1] = offset32(pp * h);
                out->total = size32(ap * hh * rule->size_num / rule->size_den);
                break;
            case Shape::nv24:
                // The stride describes luma only; chroma rows take twice as many bytes. At 100x50
                // the chroma plane starts at 5000 and the total is 15000.
                planes(2, 2 * pp, h, 2 * w);
                out->offset[1] = offset32(pp * h);
                out->total = size32(ap * hh * 3);
                break;
            case Shape::imc13: {
                planes(3, pp, h / 2, w / 2);
                const uint64_t rows = (hh + 15) / 16 * 16;
                const uint64_t chroma_rows = (hh / 2 + 15) / 16 * 16;
                out->offset[1] = offset32(pp * static_cast<int64_t>(rows));
                out->offset[2] = offset32(pp * static_cast<int64_t>(rows + chroma_rows));
                out->total = size32(ap * (rows + chroma_rows + hh / 2));
                break;
            }
            case Shape::imc24:
                planes(3, pp, h / 2, w / 2);
                out->offset[1] = offset32(pp * h);
                // Both chroma planes share the same rows, the second starting half a pitch to the
                // right, so each steps by the full luma pitch.
                out->offset[2] = offset32(pp * h + pp / 2);
                out->total = size32(ap * hh * 3 / 2);
                break;
            case Shape::planar_211: {
                // A given stride is the luma pitch and chroma takes half of it; without one, both
                // come from the width: w = 640 gives 320 and 160.
                const int64_t q = stride != 0 ? pp / 2 : int64_t{w / 4};
                if (stride == 0) {
                    out->pitch[0] = offset32(w / 2);
                }
                planes(3, q, h, w / 4);
                out->offset[1] = offset32(int64_t{out->pitch[0]} * h);
                out->offset[2] = offset32(int64_t{out->pitch[0]} * h + q * h);
                out->total = size32(static_cast<uint64_t>(std::abs(int64_t{out->pitch[0]})) * hh +
                                    2 * static_cast<uint64_t>(std::abs(q)) * hh);
                break;
            }
        }
    }
    if (!fits) {
        std::memset(out, 0, sizeof *out);
        return 1;
    }
    return 0;
}

}  // namespace dec_hevc_core
