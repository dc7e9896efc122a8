// The registered format-pair cells.
#include "colour/kernel_cells.h"

#include <algorithm>
#include <array>

namespace quorvane::colour {
namespace {

using id = pxc_format_id;
constexpr cell_kind C = cell_kind::repack, AB = cell_kind::matrix, B = cell_kind::float_only,
                    M = cell_kind::memory_copy;

struct cell {
    id source;
    id destination;
    cell_kind kind;
};

// A family of eight cells, one per depth from 9 to 16 bits.
constexpr std::array<id, 8> w4 = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
constexpr std::array<id, 8> rp = {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
constexpr std::array<id, 8> plxyz = {id::PLXYZ9,  id::PLXYZ10, id::PLXYZ11, id::PLXYZ12,
                                     id::PLXYZ13, id::PLXYZ14, id::PLXYZ15, id::PLXYZ16};
constexpr std::array<id, 8> w2 = {id::W209, id::W210, id::W211, id::W212, id::W213, id::W214, id::W215, id::W216};
constexpr std::array<id, 8> grey = {id::Y09, id::Y10, id::Y11, id::Y12, id::Y13, id::Y14, id::Y15, id::Y16};

constexpr cell single_cells[] = {
    {id::VUYA, id::AYUV, C},     {id::VUYA, id::YV24, C},     {id::VUYA, id::BGRA, AB},    {id::VUYA, id::ARGB, AB},
    {id::VUYA, id::XYZ8, AB},    {id::VUYA, id::PLXYZ8, AB},  {id::AYUV, id::VUYA, C},     {id::AYUV, id::YV24, C},
    {id::AYUV, id::BGRA, AB},    {id::AYUV, id::ARGB, AB},    {id::AYUV, id::PLXYZ8, AB},  {id::Y410, id::W410, C},
    {id::Y416, id::W416, C},     {id::Y210, id::W210, C},     {id::Y216, id::Y210, M},     {id::Y216, id::W216, C},
    {id::v210, id::W210, C},     {id::Y41P, id::CLJR, C},     {id::Y41P, id::fmt411P, C},  {id::CLJR, id::Y41P, C},
    {id::CLJR, id::fmt411P, C},  {id::Y211, id::fmt211P, C},  {id::YV24, id::VUYA, C},     {id::YV24, id::AYUV, C},
    {id::YV24, id::NV24, C},     {id::YV24, id::BGRA, AB},    {id::YV24, id::ARGB, AB},    {id::YV24, id::R555, AB},
    {id::YV24, id::R565, AB},    {id::YV24, id::RGB3, AB},    {id::YV24, id::BGR3, AB},    {id::YV24, id::BGR4, AB},
    {id::YV24, id::R24P, AB},    {id::YV24, id::Y32F, C},     {id::YV24, id::B32F, B},     {id::YV24, id::XYZ8, AB},
    {id::YV24, id::PLXYZ8, AB},  {id::YV24, id::RGBA, AB},    {id::W410, id::Y410, C},     {id::W410, id::DPX10, AB},
    {id::W416, id::Y416, C},     {id::W210, id::Y210, C},     {id::W210, id::v210, C},     {id::W210, id::fmt210P, C},
    {id::W216, id::Y216, C},     {id::W216, id::P210, C},     {id::W216, id::P216, C},     {id::W216, id::v216, C},
    {id::P210, id::W216, C},     {id::P216, id::W216, C},     {id::P216, id::P210, M},     {id::YV12, id::NV12, C},
    {id::YV12, id::NV21, C},     {id::NV12, id::YV12, C},     {id::NV21, id::YV12, C},     {id::NV24, id::YV24, C},
    {id::W010, id::fmt010P, C},  {id::W016, id::P010, C},     {id::W016, id::P016, C},     {id::P010, id::W016, C},
    {id::P016, id::W016, C},     {id::P016, id::P010, M},     {id::fmt411P, id::Y41P, C},  {id::fmt411P, id::CLJR, C},
    {id::fmt211P, id::Y211, C},  {id::YV16, id::UYVY, C},     {id::YV16, id::YUY2, C},     {id::YV16, id::YVYU, C},
    {id::YV16, id::VYUY, C},     {id::YV16, id::GRAY, C},     {id::GRAY, id::YV16, C},     {id::R48P, id::W416, AB},
    {id::R48P, id::PLXYZ16, AB}, {id::R48P, id::b64a, C},     {id::R48P, id::A64L, C},     {id::R30P, id::AR10, C},
    {id::R30P, id::AB10, C},     {id::R30P, id::DPX10, C},    {id::AR10, id::R30P, C},     {id::AB10, id::R30P, C},
    {id::DPX10, id::W410, AB},   {id::DPX10, id::R30P, C},    {id::b64a, id::R48P, C},     {id::A64L, id::R48P, C},
    {id::v216, id::W216, C},     {id::fmt010P, id::W010, C},  {id::fmt210P, id::W210, C},  {id::B32F, id::YV24, B},
    {id::B32F, id::R24P, C},     {id::B32F, id::PLXYZ8, AB},  {id::Y32F, id::YV24, C},     {id::Y32F, id::PLXYZ8, AB},
    {id::XYZ8, id::YV24, AB},    {id::XYZ8, id::BGRA, B},     {id::XYZ8, id::BGR3, B},     {id::XYZ8, id::BGR4, B},
    {id::XYZ8, id::R24P, B},     {id::XYZ8, id::PLXYZ8, C},   {id::XYZ12, id::PLXYZ12, C}, {id::PLXYZ12, id::XYZ12, C},
    {id::PLXYZ8, id::VUYA, AB},  {id::PLXYZ8, id::AYUV, AB},  {id::PLXYZ8, id::YV24, AB},  {id::PLXYZ8, id::BGRA, B},
    {id::PLXYZ8, id::ARGB, B},   {id::PLXYZ8, id::R555, B},   {id::PLXYZ8, id::R565, B},   {id::PLXYZ8, id::BGR3, B},
    {id::PLXYZ8, id::BGR4, B},   {id::PLXYZ8, id::R24P, B},   {id::PLXYZ8, id::Y32F, AB},  {id::PLXYZ8, id::B32F, B},
    {id::PLXYZ8, id::XYZ8, C},   {id::PLXYZ10, id::DPX10, B}, {id::BGRA, id::VUYA, AB},    {id::BGRA, id::AYUV, AB},
    {id::ARGB, id::VUYA, AB},    {id::ARGB, id::AYUV, AB},
};

// Sources among the 8-bit packed and planar RGB formats; each converts to the others by repacking, to YV24 with
// a matrix, and to PLXYZ8 with a matrix.
constexpr id rgb8[] = {id::BGRA, id::ARGB, id::R555, id::R565, id::RGB3, id::BGR3, id::BGR4, id::R24P, id::RGBA};

constexpr cell_kind find_kind(id s, id d) {
    for (const cell& c : single_cells) {
        if (c.source == s && c.destination == d) {
            return c.kind;
        }
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (s == w4[i] && d == id::Y32F) {
            return C;
        }
        if (s == id::Y32F && d == w4[i]) {
            return C;
        }
        if ((s == w4[i] && d == rp[i]) || (s == rp[i] && d == w4[i]) || (s == rp[i] && d == plxyz[i])) {
            return AB;
        }
        if ((s == w4[i] && d == plxyz[i]) || (s == plxyz[i] && d == w4[i]) || (s == plxyz[i] && d == rp[i])) {
            return B;
        }
        if ((s == w2[i] && d == grey[i]) || (s == grey[i] && d == w2[i])) {
            return C;
        }
    }
    const auto is_rgb8 = [](id f) { return std::find(std::begin(rgb8), std::end(rgb8), f) != std::end(rgb8); };
    if (is_rgb8(s)) {
        if (d == id::YV24 || (d == id::PLXYZ8 && s != id::RGBA)) {
            return AB;
        }
        if (is_rgb8(d) && d != s) {
            return C;
        }
        if (s == id::R24P && d == id::B32F) {
            return C;
        }
        if (d == id::XYZ8 && (s == id::BGR3 || s == id::R24P)) {
            return AB;
        }
    }
    constexpr id packed422[] = {id::UYVY, id::YUY2, id::YVYU, id::VYUY};
    const auto is_packed422 = [&](id f) {
        return std::find(std::begin(packed422), std::end(packed422), f) != std::end(packed422);
    };
    if (is_packed422(s) && (d == id::YV16 || (is_packed422(d) && d != s))) {
        return C;
    }
    return cell_kind::none;
}

}  // namespace

cell_kind pxc_cell_kind(pxc_format_id source, pxc_format_id destination) {
    return find_kind(source, destination);
}

}  // namespace quorvane::colour
