// One pixel into and out of X'Y'Z': the arithmetic that the converter's XYZ steps and the XYZ cells of the kernel
// table share, on samples in the converter's plane order (Y, V, U; R, G, B; X, Y, Z).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "colour/maths/matrix_params.h"
#include "colour/maths/xyz_tables.h"

namespace quorvane::colour {

// A float rounded half up to a table index, NaN to 0 and the rest clamped to the table.
inline std::uint32_t encode_index(float v, std::size_t entries) {
    const float i = std::trunc(v + 0.5f);
    return static_cast<std::uint32_t>(std::isnan(i) ? 0.0f : std::clamp(i, 0.0f, static_cast<float>(entries - 1)));
}

// Y32F meets X'Y'Z' on the 2^bits - 1 steps of the X'Y'Z' codes, where the YUV repacks count 2^bits codes: a
// float becomes the code trunc(x * (2^bits - 1) + 0.5) as luma and trunc(x * (2^bits - 1) + 2^(bits - 1)) as
// chroma, limited in floating point (NaN to 0); a code becomes v / (2^bits - 1) as luma and that minus one half as
// chroma. 8-bit luma 1.0 is 255, chroma 0.0 is 128 and code 128 is 0.5 / 255.
struct xyz_float_codes {
    float steps;   // 2^bits - 1
    float middle;  // 2^(bits - 1)

    explicit xyz_float_codes(std::uint32_t bits)
        : steps(static_cast<float>((1u << bits) - 1)), middle(static_cast<float>(1u << (bits - 1))) {}

    std::uint16_t limited(float v) const {
        const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, steps);
        return static_cast<std::uint16_t>(c);
    }
    std::uint16_t luma_code(float x) const { return limited(x * steps + 0.5f); }
    std::uint16_t chroma_code(float x) const { return limited(x * steps + middle); }
    float luma(std::uint16_t v) const { return std::clamp(static_cast<float>(v) / steps, 0.0f, 1.0f); }
    float chroma(std::uint16_t v) const { return std::clamp(static_cast<float>(v) / steps - 0.5f, -0.5f, 0.5f); }
};

// The parameter block of the way to X'Y'Z'. The tables must be built for the X'Y'Z' depth.
struct xyz_encoder {
    pxc_yuv_to_rgb_params_t rgb;  // into full-range R'G'B' of the X'Y'Z' depth
    const xyz_tables* tables;
    // The table of linear light that the floating-point way's R'G'B' indexes, and the scale of R'G'B' to its index:
    // 8-bit codes and YUV's R'G'B' are scaled to the 65536-entry table, deeper R'G'B' codes and B32F's 16-bit codes
    // index theirs as they stand.
    const float* rgb_light;
    float index_scale;
    float bias;  // the chroma zero of the floating-point way
    std::uint32_t bits;
    bool fixed;  // the fixed-point arithmetic (xyz_fixed_way)
    bool from_rgb;
};

// Which ways take the 16-bit fixed-point rows: those of the fixed-point matrix from RGB codes of any depth, and
// from YUV only at 8 bits, where the YUV to RGB matrix has its fixed-point form.
constexpr bool xyz_fixed_way(bool float_matrix, std::uint32_t bits, bool from_rgb) {
    return !float_matrix && (from_rgb || bits <= 8);
}

// `limits` are the step's; the luma limits become the full X'Y'Z' code range.
inline xyz_encoder make_xyz_encoder(const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination,
                                    pxc_step_limits limits, std::uint32_t bits, bool from_rgb, bool float_matrix,
                                    bool float_indices, const xyz_tables& tables) {
    limits.bits = bits;
    limits.limit_min[0] = 0;
    limits.limit_max[0] = (1u << bits) - 1;
    xyz_encoder e{};
    e.rgb = pxc_yuv_to_rgb_params(source, destination, limits);
    e.tables = &tables;
    const bool deep_codes = from_rgb && bits > 8 && !float_indices;
    e.rgb_light = deep_codes ? tables.deep_code_light() : tables.linear.data();
    e.index_scale = float_indices || deep_codes ? 1.0f : 65535.0f / static_cast<float>((1u << bits) - 1);
    e.bias = bits > 8 ? e.rgb.chroma_offset : 128.0f;
    e.bits = bits;
    e.fixed = xyz_fixed_way(float_matrix, bits, from_rgb);
    e.from_rgb = from_rgb;
    return e;
}

// Linear R, G, B through the D65 matrix and the encode table to X'Y'Z' codes, the floating-point way.
inline void xyz_encode_light(const xyz_tables& t, float r, float g, float b, std::uint16_t (&out)[3]) {
    const float* m = rgb_to_xyz_matrix;
    for (int k = 0; k < 3; ++k) {
        const float xyz = (g * m[3 * k + 1] + r * m[3 * k]) + b * m[3 * k + 2];
        out[k] = static_cast<std::uint16_t>(std::trunc(t.encode[encode_index(xyz, xyz_encode_entries)] + 0.5f));
    }
}

// A float scaled to the 65536-entry linear table, rounded half up and clamped to it; NaN takes the top entry, as
// a float that reads as the top code does.
inline std::uint32_t linear_index(float v) {
    const float i = std::trunc(v + 0.5f);
    constexpr auto last = static_cast<float>(xyz_index_entries - 1);
    return static_cast<std::uint32_t>(std::isnan(i) ? last : std::clamp(i, 0.0f, last));
}

// Y32F floats to X'Y'Z' the floating-point way: luma on 0 .. 1 and chroma centred on 0 go straight into the
// block's matrix, whose R'G'B' 1.0 indexes the linear table's last entry (65535). Nothing is rounded to a code
// before the matrix.
inline constexpr float y32f_index_scale = 65535.0f;

inline void xyz_encode_y32f(const xyz_encoder& e, float y, float u, float v, std::uint16_t (&out)[3]) {
    const xyz_tables& t = *e.tables;
    const float* c = e.rgb.coef;
    const float s = y32f_index_scale;
    xyz_encode_light(t, t.linear[linear_index((v * c[0] + y) * s)],
                     t.linear[linear_index(s * ((u * c[1] + y) + v * c[2]))],
                     t.linear[linear_index(s * (u * c[3] + y))], out);
}

// The vector forms of the way into X'Y'Z', which the SIMD kernels of the cells read field by field as 16-byte
// operands, each value in every lane. The stage builds the chosen group's form once from its `xyz_encoder`; the
// portable kernels keep reading the encoder.
//
// The RGB to X'Y'Z' rows: the D65 matrix at 16 * (3 * row + column), rows X, Y, Z and columns R, G, B, then the table
// before it (code to linear light) and the one after it (linear light to code). The fixed-point rows hold 16-bit
// magnitudes, each row scaled by its own power of two, and the 16-bit forms of the tables.
struct alignas(16) pxc_xyz_int_rows_t {
    std::uint16_t coef[9][8];
    const std::uint16_t* linear_lut;
    const std::uint16_t* encode_lut;
};
static_assert(sizeof(pxc_xyz_int_rows_t) == 160);

struct alignas(16) pxc_xyz_flt_rows_t {
    float coef[9][4];
    const float* linear_lut;
    const float* encode_lut;
};
static_assert(sizeof(pxc_xyz_flt_rows_t) == 160);

// YUV into X'Y'Z' the fixed-point way: the 8-bit YUV to RGB block, the rows, 65535 minus the encode mask and the
// left shift of each row's sum before the encode table.
struct alignas(32) pxc_xyz_int_params_t {
    pxc_yuv_to_rgb_vec_int_t yuv_to_rgb;
    pxc_xyz_int_rows_t rows;
    std::uint16_t xyz_max_inv[8];
    std::uint32_t encode_shift[3];
};
static_assert(sizeof(pxc_xyz_int_params_t) == 480);
static_assert(offsetof(pxc_xyz_int_params_t, rows) == 272);
static_assert(offsetof(pxc_xyz_int_params_t, encode_shift) == 448);

// YUV into X'Y'Z' the floating-point way: the YUV to RGB block, the rows, and the scale of R'G'B' to an index of
// the 65536-entry linear table.
struct alignas(32) pxc_xyz_flt_params_t {
    pxc_yuv_to_rgb_vec_flt_t yuv_to_rgb;
    pxc_xyz_flt_rows_t rows;
    std::uint8_t reserved[16];
    float index_scale[4];
};
static_assert(sizeof(pxc_xyz_flt_params_t) == 352);
static_assert(offsetof(pxc_xyz_flt_params_t, rows) == 160);
static_assert(offsetof(pxc_xyz_flt_params_t, index_scale) == 336);

// RGB into X'Y'Z', 208 bytes the fixed-point way (the rows' shifts at 0xC0) and 176 the floating-point way (the
// scale of a code to an index of the linear table at 0xA0, for the sources that do not index it by the code alone).
struct alignas(16) pxc_rgb_xyz_int_params_t {
    pxc_xyz_int_rows_t rows;
    std::uint8_t reserved[32];
    std::uint32_t row_shift[4];
};
static_assert(sizeof(pxc_rgb_xyz_int_params_t) == 208);
static_assert(offsetof(pxc_rgb_xyz_int_params_t, row_shift) == 0xC0);

struct alignas(16) pxc_rgb_xyz_flt_params_t {
    pxc_xyz_flt_rows_t rows;
    float index_scale[4];
};
static_assert(sizeof(pxc_rgb_xyz_flt_params_t) == 176);
static_assert(offsetof(pxc_rgb_xyz_flt_params_t, index_scale) == 0xA0);

inline pxc_xyz_int_rows_t pxc_xyz_int_rows(const xyz_tables& t) {
    pxc_xyz_int_rows_t r{};
    for (int k = 0; k < 9; ++k) {
        std::fill_n(r.coef[k], 8, rgb_to_xyz_fixed[k]);
    }
    r.linear_lut = t.linear16.data();
    r.encode_lut = t.encode16.data();
    return r;
}

inline pxc_xyz_flt_rows_t pxc_xyz_flt_rows(const float* linear, const xyz_tables& t) {
    pxc_xyz_flt_rows_t r{};
    for (int k = 0; k < 9; ++k) {
        std::fill_n(r.coef[k], 4, rgb_to_xyz_matrix[k]);
    }
    r.linear_lut = linear;
    r.encode_lut = t.encode.data();
    return r;
}

// Whether the fixed-point lanes, which sum and shift each row in 16 bits, give what the portable kernel gives in
// 32 bits with its index limited to the table: every row of the matrix, shifted, stays within a lane and the table.
inline bool pxc_xyz_int_rows_exact(const pxc_xyz_int_rows_t& r, const std::uint32_t* shift, std::size_t entries) {
    for (int row = 0; row < 3; ++row) {
        const std::uint64_t sum = std::uint64_t{r.coef[3 * row][0]} + r.coef[3 * row + 1][0] + r.coef[3 * row + 2][0];
        if (shift[row] > 15 || (sum << shift[row]) >= std::min<std::size_t>(entries, 65536)) {
            return false;
        }
    }
    return true;
}

inline pxc_xyz_int_params_t pxc_xyz_int_params(const xyz_encoder& e) {
    pxc_xyz_int_params_t v{};
    v.yuv_to_rgb = pxc_int_matrix_params(e.rgb);
    v.rows = pxc_xyz_int_rows(*e.tables);
    std::fill_n(v.xyz_max_inv, 8, std::uint16_t{65535 - 32767});  // the fixed rows' white is 2^15 - 1
    std::copy_n(rgb_to_xyz_row_align, 3, v.encode_shift);
    return v;
}

// `y32f`: the floats of a Y32F source, which index the linear table on their own scale.
inline pxc_xyz_flt_params_t pxc_xyz_flt_params(const xyz_encoder& e, bool y32f) {
    pxc_xyz_flt_params_t v{};
    v.yuv_to_rgb = pxc_flt_matrix_params(e.rgb, e.bits);
    std::fill_n(v.yuv_to_rgb.chroma_bias_f, 4, e.bias);
    v.rows = pxc_xyz_flt_rows(e.tables->linear.data(), *e.tables);
    std::fill_n(v.index_scale, 4, y32f ? y32f_index_scale : e.index_scale);
    return v;
}

inline pxc_rgb_xyz_int_params_t pxc_rgb_xyz_int_params(const xyz_encoder& e) {
    pxc_rgb_xyz_int_params_t v{};
    v.rows = pxc_xyz_int_rows(*e.tables);
    std::copy_n(rgb_to_xyz_row_align, 3, v.row_shift);
    return v;
}

// The linear light of each 8-bit code, as the portable kernel takes it from the 65536-entry table; `light` has room
// for pxc_xyz_codes_8bit entries.
inline constexpr std::size_t pxc_xyz_codes_8bit = 256;

inline void pxc_xyz_code_light(const xyz_encoder& e, float* light) {
    for (std::size_t c = 0; c < pxc_xyz_codes_8bit; ++c) {
        light[c] = e.rgb_light[encode_index(static_cast<float>(c) * e.index_scale, xyz_index_entries)];
    }
}

// `code_light`: for 8-bit sources the table of pxc_xyz_code_light, which the kernels index by the code; null for the
// others, whose codes index the encoder's table as they stand.
inline pxc_rgb_xyz_flt_params_t pxc_rgb_xyz_flt_params(const xyz_encoder& e, const float* code_light) {
    pxc_rgb_xyz_flt_params_t v{};
    v.rows = pxc_xyz_flt_rows(code_light != nullptr ? code_light : e.rgb_light, *e.tables);
    std::fill_n(v.index_scale, 4, e.index_scale);
    return v;
}

// The form of an encoder's block that the SIMD kernels of its cell read: by the source's model and the way's
// arithmetic. `code_light` is the table of
// pxc_xyz_code_light for RGB sources of 8-bit codes the floating-point way, else null; `y32f` a Y32F source.
union pxc_xyz_vector_t {
    pxc_xyz_int_params_t yuv_int;
    pxc_xyz_flt_params_t yuv_flt;
    pxc_rgb_xyz_int_params_t rgb_int;
    pxc_rgb_xyz_flt_params_t rgb_flt;
};

inline std::uint32_t pxc_xyz_vector(const xyz_encoder& e, bool y32f, const float* code_light, pxc_xyz_vector_t& v) {
    if (e.from_rgb) {
        return e.fixed ? (v.rgb_int = pxc_rgb_xyz_int_params(e), sizeof v.rgb_int)
                       : (v.rgb_flt = pxc_rgb_xyz_flt_params(e, code_light), sizeof v.rgb_flt);
    }
    return e.fixed ? (v.yuv_int = pxc_xyz_int_params(e), sizeof v.yuv_int)
                   : (v.yuv_flt = pxc_xyz_flt_params(e, y32f), sizeof v.yuv_flt);
}

// Whether the SIMD kernels give the portable kernel's bytes for an encoder: the fixed-point way needs rows that its
// lanes hold and, from YUV, a YUV to RGB block that the byte lanes follow (pxc_int_matrix_exact). A stage with
// another keeps its portable kernel.
inline bool pxc_xyz_vector_exact(const xyz_encoder& e) {
    if (!e.fixed) {
        return true;
    }
    const pxc_rgb_xyz_int_params_t rows = pxc_rgb_xyz_int_params(e);
    return pxc_xyz_int_rows_exact(rows.rows, rows.row_shift, e.tables->encode16.size()) &&
           (e.from_rgb || pxc_int_matrix_exact(e.rgb));
}

inline void xyz_encode(const xyz_encoder& e, std::uint16_t s0, std::uint16_t s1, std::uint16_t s2,
                       std::uint16_t (&out)[3]) {
    const xyz_tables& t = *e.tables;
    const auto fixed_encode = [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = ((rgb_to_xyz_fixed[3 * k] * r) >> 16) + ((rgb_to_xyz_fixed[3 * k + 1] * g) >> 16) +
                                    ((rgb_to_xyz_fixed[3 * k + 2] * b) >> 16);
            const std::uint32_t i = std::min<std::uint32_t>(v << rgb_to_xyz_row_align[k], xyz_encode_entries_fixed - 1);
            out[k] = e.bits > 8 ? t.encode16[i] : static_cast<std::uint16_t>(t.encode16[i] & 0xFF);
        }
    };
    const auto float_encode = [&](float r, float g, float b) { xyz_encode_light(t, r, g, b, out); };
    if (e.from_rgb) {
        if (e.fixed) {
            fixed_encode(t.linear16[s0], t.linear16[s1], t.linear16[s2]);
        } else {
            const float* light = e.rgb_light;
            float_encode(light[encode_index(s0 * e.index_scale, xyz_index_entries)],
                         light[encode_index(s1 * e.index_scale, xyz_index_entries)],
                         light[encode_index(s2 * e.index_scale, xyz_index_entries)]);
        }
    } else if (e.fixed) {
        const rgb_sample rgb = yuv_to_rgb_fixed<false>(e.rgb, s0, s2, s1);
        fixed_encode(t.linear16[rgb.r], t.linear16[rgb.g], t.linear16[rgb.b]);
    } else {
        const pxc_yuv_to_rgb_params_t& p = e.rgb;
        const float luma = s0, u = static_cast<float>(s2) - e.bias, v = static_cast<float>(s1) - e.bias;
        const float r = t.linear[encode_index((v * p.coef[0] + luma) * e.index_scale, xyz_index_entries)];
        const float g =
            t.linear[encode_index(e.index_scale * ((u * p.coef[1] + luma) + v * p.coef[2]), xyz_index_entries)];
        const float b = t.linear[encode_index(e.index_scale * (u * p.coef[3] + luma), xyz_index_entries)];
        float_encode(r, g, b);
    }
}

// A float to an integer code, limited in floating point first so that NaN and huge values stay defined.
inline std::int64_t limited_code(float v, std::int64_t lower, std::int64_t upper) {
    const float c =
        std::isnan(v) ? static_cast<float>(lower) : std::clamp(v, static_cast<float>(lower), static_cast<float>(upper));
    return static_cast<std::int64_t>(c);
}

// The floating-point way from X'Y'Z' on to YUV: the matrix takes R'G'B' in [0, 1] as the encoding gives it, with
// nothing rounded before it. 8-bit codes round by adding 0.5; deeper ones scale R'G'B' to the code range first,
// round to nearest and centre chroma on 2^(bits - 1).
inline yuv_sample xyz_rgb_to_yuv_float(const pxc_rgb_to_yuv_params_t& p, const float (&e)[3], std::uint32_t bits) {
    if (bits <= 8) {
        const float y = (e[1] * p.coef[1] + e[0] * p.coef[0]) + e[2] * p.coef[2];
        const float cb = (e[2] - y) * p.coef[3], cr = (e[0] - y) * p.coef[4];
        return {limited_code(y * 255.0f + 0.5f, p.min, p.luma_max),
                limited_code((cb + 0.5f) * 255.0f + 0.5f, p.min, p.chroma_max),
                limited_code((cr + 0.5f) * 255.0f + 0.5f, p.min, p.chroma_max)};
    }
    const auto scale = static_cast<float>((1u << bits) - 1);
    const float r = e[0] * scale, g = e[1] * scale, b = e[2] * scale;
    const float y = (g * p.coef[1] + r * p.coef[0]) + b * p.coef[2];
    const float cb = (b - y) * p.coef[3], cr = (r - y) * p.coef[4];
    const auto offset = static_cast<float>(p.chroma_offset);
    const auto code = [](float v, std::int64_t lower, std::int64_t upper) {
        const std::int64_t c = limited_code(std::nearbyint(v), 0, 65535);
        return std::clamp(c, lower, std::max(lower, upper));
    };
    return {code(y, p.min, p.luma_max), code(std::nearbyint(cb) + offset, p.min, p.chroma_max),
            code(std::nearbyint(cr) + offset, p.min, p.chroma_max)};
}

// The parameter block of the way out of X'Y'Z', to R'G'B' or on to YUV. The tables must be built for it.
struct xyz_decoder {
    pxc_rgb_to_yuv_params_t yuv;  // full-range R'G'B' to the destination's YUV
    const xyz_decode_tables* tables;
    std::uint32_t bits;  // of the destination
    bool to_yuv;
    bool unit_range;  // the floating-point way on to YUV
};

inline xyz_decoder make_xyz_decoder(const pxc_colour_desc_t& destination, const pxc_step_limits& limits,
                                    std::uint32_t bits, bool to_yuv, bool float_matrix,
                                    const xyz_decode_tables& tables) {
    xyz_decoder d{};
    if (to_yuv) {
        d.yuv = pxc_rgb_to_yuv_params(destination, destination, limits);
    }
    d.tables = &tables;
    d.bits = bits;
    d.to_yuv = to_yuv;
    d.unit_range = to_yuv && float_matrix;
    return d;
}

// The vector form of the way out of X'Y'Z', which the SIMD kernels out of X'Y'Z' into RGB read. Each number is a
// 16-byte vector holding its value in every lane: the matrix coefficient of row r (R, G, B) and column c (X, Y, Z)
// at 16 * (3r + c), then the encode table (65536 entries, linear light * 65535 to R'G'B'), the decode table (X'Y'Z'
// code to linear light), the destination's highest code and the decode table's highest index, above which codes
// read as it.
struct alignas(32) pxc_xyz_rgb_simd_params_t {
    float matrix[9][4];
    const float* encode_table;
    const float* decode_table;
    float out_scale[4];
    std::uint32_t decode_top;
};
static_assert(sizeof(pxc_xyz_rgb_simd_params_t) == 192);
static_assert(offsetof(pxc_xyz_rgb_simd_params_t, encode_table) == 0x90);
static_assert(offsetof(pxc_xyz_rgb_simd_params_t, decode_table) == 0x98);
static_assert(offsetof(pxc_xyz_rgb_simd_params_t, out_scale) == 0xA0);

inline pxc_xyz_rgb_simd_params_t pxc_xyz_rgb_simd_params(const xyz_decoder& d) {
    pxc_xyz_rgb_simd_params_t v{};
    for (int e = 0; e < 9; ++e) {
        std::fill_n(v.matrix[e], 4, xyz_to_rgb_matrix[e]);
    }
    v.encode_table = d.tables->encode.data();
    v.decode_table = d.tables->decode.data();
    std::fill_n(v.out_scale, 4, static_cast<float>((1u << d.bits) - 1));
    v.decode_top = static_cast<std::uint32_t>(std::min<std::size_t>(d.tables->decode.size() - 1, 65535));
    return v;
}

// The vector blocks of the SIMD kernels out of X'Y'Z' on to YUV: the way out of X'Y'Z' as above, then the RGB to
// YUV vector form of the group, the fixed-point one in its layout for outputs of 8 bits or fewer. Both begin with
// the way out of X'Y'Z', so the kernels' front half reads either as that.
struct alignas(32) pxc_xyz_yuv_flt_simd_params_t {
    pxc_xyz_rgb_simd_params_t xyz;
    pxc_rgb_to_yuv_vec_flt_t yuv;
};
struct alignas(32) pxc_xyz_yuv_int_simd_params_t {
    pxc_xyz_rgb_simd_params_t xyz;
    pxc_rgb_to_yuv_vec_int_t yuv;
};
static_assert(sizeof(pxc_xyz_yuv_flt_simd_params_t) == 384 && offsetof(pxc_xyz_yuv_flt_simd_params_t, yuv) == 192);
static_assert(sizeof(pxc_xyz_yuv_int_simd_params_t) == 512 && offsetof(pxc_xyz_yuv_int_simd_params_t, yuv) == 192);

// Writes the vector blocks that are asked for (either pointer may be null) from a decoder on to YUV.
inline void pxc_xyz_yuv_params_vectorise(const xyz_decoder& d, pxc_xyz_yuv_flt_simd_params_t* floating,
                                         pxc_xyz_yuv_int_simd_params_t* fixed) {
    if (floating != nullptr) {
        floating->xyz = pxc_xyz_rgb_simd_params(d);
        pxc_rgb_to_yuv_vec(d.yuv, &floating->yuv, nullptr, d.bits);
    }
    if (fixed != nullptr) {
        fixed->xyz = pxc_xyz_rgb_simd_params(d);
        pxc_rgb_to_yuv_vec(d.yuv, nullptr, &fixed->yuv, d.bits);
    }
}

// Whether the SIMD kernels on to YUV write what the portable kernel writes from a decoder's block: the RGB to YUV
// part within the vector form's reach, and for 8-bit codes the floating-point way, which limits by a maximum and a
// minimum, a lower limit no higher than the upper ones. The builders make such blocks; a stage with another keeps
// its portable kernel.
inline bool pxc_xyz_yuv_vec_exact(const xyz_decoder& d) {
    const pxc_rgb_to_yuv_params_t& p = d.yuv;
    const bool ordered = d.bits > 8 || !d.unit_range || (p.min <= p.luma_max && p.min <= p.chroma_max);
    return ordered && pxc_rgb_to_yuv_vec_exact(p, d.bits, d.unit_range);
}

// X'Y'Z' to R'G'B' as the encoding gives it: linear light, the fixed D65 matrix, the encode table.
inline void xyz_decode_rgb(const xyz_decoder& d, std::uint16_t s0, std::uint16_t s1, std::uint16_t s2,
                           float (&encoded)[3]) {
    const xyz_decode_tables& t = *d.tables;
    // A host's 16-bit container may hold codes above the source's bit depth: those read as its top code rather
    // than past the end of the table.
    const std::size_t top_code = t.decode.size() - 1;
    const auto linear = [&](std::uint16_t code) { return t.decode[std::min<std::size_t>(code, top_code)]; };
    const float* m = xyz_to_rgb_matrix;
    const float lx = linear(s0), ly = linear(s1), lz = linear(s2);
    for (int k = 0; k < 3; ++k) {
        const float v = (ly * m[3 * k + 1] + lx * m[3 * k]) + lz * m[3 * k + 2];
        encoded[k] = t.encode[encode_index(v, xyz_index_entries)];
    }
}

inline void xyz_decode(const xyz_decoder& d, std::uint16_t s0, std::uint16_t s1, std::uint16_t s2,
                       std::uint16_t (&out)[3]) {
    float encoded[3];
    xyz_decode_rgb(d, s0, s1, s2, encoded);
    std::uint16_t rgb[3];
    for (int k = 0; k < 3; ++k) {
        rgb[k] = static_cast<std::uint16_t>(std::trunc(encoded[k] + 0.5f));
    }
    if (!d.to_yuv) {
        out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
        return;
    }
    const yuv_sample yuv = d.unit_range ? xyz_rgb_to_yuv_float(d.yuv, encoded, d.bits)
                           : d.bits > 8 ? rgb_to_yuv_fixed<true>(d.yuv, rgb[0], rgb[1], rgb[2])
                                        : rgb_to_yuv_fixed<false>(d.yuv, rgb[0], rgb[1], rgb[2]);
    out[0] = static_cast<std::uint16_t>(yuv.y);
    out[1] = static_cast<std::uint16_t>(yuv.cr);
    out[2] = static_cast<std::uint16_t>(yuv.cb);
}

}  // namespace quorvane::colour
