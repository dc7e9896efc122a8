// The registered cells of the kernel table, and the selection of a stage's kernels.
#include "colour/kernels/kernel_table.h"

#include "colour/kernels/aux_kernels.h"
#include "colour/kernels/families.h"
#include "colour/kernels/float_yuv_kernels.h"
#include "colour/kernels/grid_filters.h"
#include "colour/kernels/hfilter_kernels.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/offset_kernels.h"
#include "colour/kernels/scale_hfilter_kernels.h"
#include "colour/kernels/sharpen_kernels.h"
#include "colour/kernels/vfilter_kernels.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "runtime/cpu_features.h"

namespace quorvane::colour {
namespace {

using enum pxc_format_id;
// The bare names C, AB and B are sets of groups that a cell has, for the shape tables below. The
// single group of one kernel is another type and is written out as pxc_kernel_group::C, so the two
// do not mix.
constexpr pxc_cell_groups C = pxc_cell_groups::C, AB = pxc_cell_groups::AB, B = pxc_cell_groups::B;

// One row per direct conversion, copied by make_shapes into the common shape. A cell holds either
// group C alone, or group A and B kernels, or group B alone; pxc_shape_has_group turns this into a
// yes or no for one level and group. There is no field for level 2, since make_shapes gives the
// format pairs none.
struct pair_shape {
    pxc_format_id source;
    pxc_format_id destination;
    pxc_cell_groups groups;
    // Steps count pixels of the line's width. A cell with group B alone keeps its step in
    // level1_a, not level1_b: YV24 to B32F is {B, 4, 0}, and granularity_of returns 4 for it. Only
    // an AB cell reads level1_b.
    std::uint8_t level1_a, level1_b;
    bool wrapped;
    std::uint8_t level3;
    // The portable step, for example 2 for the packed 4:2:2 pairs such as UYVY to YUY2 and 8 for
    // Y41P to CLJR. Level 0 exists for each shape whatever this number is, whereas a 0 at a higher
    // level means that the level is absent.
    std::uint8_t level0;
};

// The format pairs with a direct conversion: groups, level-1 granularity (group A or C / group B; 0 without a
// level 1), level-1 wrappers, level-3 granularity (0 without) and level-0 granularity.
constexpr pair_shape pair_shapes[] = {
    {VUYA, AYUV, C, 4, 0, false, 0, 1},     {VUYA, YV24, C, 4, 0, false, 0, 1},
    {VUYA, BGRA, AB, 16, 4, false, 0, 1},   {VUYA, ARGB, AB, 16, 4, false, 0, 1},
    {VUYA, XYZ8, AB, 16, 4, false, 0, 1},   {VUYA, PLXYZ8, AB, 16, 4, false, 0, 1},
    {AYUV, VUYA, C, 4, 0, false, 0, 1},     {AYUV, YV24, C, 8, 0, false, 0, 1},
    {AYUV, BGRA, AB, 16, 4, false, 0, 1},   {AYUV, ARGB, AB, 16, 4, false, 0, 1},
    {AYUV, PLXYZ8, AB, 16, 4, false, 0, 1}, {Y410, W410, C, 4, 0, false, 0, 1},
    {Y416, W416, C, 4, 0, true, 0, 1},      {UYVY, YUY2, C, 8, 0, false, 0, 2},
    {UYVY, YVYU, C, 8, 0, false, 0, 2},     {UYVY, VYUY, C, 8, 0, false, 0, 2},
    {UYVY, YV16, C, 8, 0, false, 0, 2},     {YUY2, UYVY, C, 8, 0, false, 0, 2},
    {YUY2, YVYU, C, 8, 0, false, 0, 2},     {YUY2, VYUY, C, 8, 0, false, 0, 2},
    {YUY2, YV16, C, 8, 0, false, 0, 2},     {YVYU, UYVY, C, 8, 0, false, 0, 2},
    {YVYU, YUY2, C, 8, 0, false, 0, 2},     {YVYU, VYUY, C, 8, 0, false, 0, 2},
    {YVYU, YV16, C, 8, 0, false, 0, 2},     {VYUY, UYVY, C, 8, 0, false, 0, 2},
    {VYUY, YUY2, C, 8, 0, false, 0, 2},     {VYUY, YVYU, C, 8, 0, false, 0, 2},
    {VYUY, YV16, C, 8, 0, false, 0, 2},     {Y210, W210, C, 8, 0, true, 0, 2},
    {Y216, Y210, C, 0, 0, false, 0, 2},     {Y216, W216, C, 8, 0, true, 0, 2},
    {v210, W210, C, 6, 0, false, 24, 2},    {Y41P, CLJR, C, 16, 0, false, 0, 8},
    {Y41P, fmt411P, C, 16, 0, false, 0, 8}, {CLJR, Y41P, C, 16, 0, false, 0, 8},
    {CLJR, fmt411P, C, 16, 0, false, 0, 8}, {Y211, fmt211P, C, 8, 0, false, 0, 4},
    {YV24, VUYA, C, 4, 0, false, 0, 1},     {YV24, AYUV, C, 4, 0, false, 0, 1},
    {YV24, NV24, C, 8, 0, false, 8, 1},     {YV24, BGRA, AB, 16, 4, false, 32, 1},
    {YV24, ARGB, AB, 16, 4, false, 32, 1},  {YV24, R555, AB, 16, 4, false, 0, 1},
    {YV24, R565, AB, 16, 4, false, 0, 1},   {YV24, RGB3, AB, 16, 4, false, 0, 1},
    {YV24, BGR3, AB, 16, 4, false, 0, 1},   {YV24, BGR4, AB, 16, 4, false, 32, 1},
    {YV24, R24P, AB, 16, 4, false, 0, 1},   {YV24, Y32F, C, 4, 0, false, 0, 1},
    {YV24, B32F, B, 4, 0, false, 0, 1},     {YV24, XYZ8, AB, 16, 4, false, 0, 1},
    {YV24, PLXYZ8, AB, 16, 4, false, 0, 1}, {YV24, RGBA, AB, 16, 4, false, 32, 1},
    {W409, Y32F, C, 4, 0, false, 0, 1},     {W409, R27P, AB, 8, 4, false, 0, 1},
    {W409, PLXYZ9, B, 4, 0, false, 0, 1},   {W410, Y410, C, 4, 0, false, 0, 1},
    {W410, Y32F, C, 4, 0, false, 0, 1},     {W410, PLXYZ10, B, 4, 0, false, 0, 1},
    {W410, R30P, AB, 8, 4, false, 0, 1},    {W410, DPX10, AB, 8, 4, false, 0, 1},
    {W411, Y32F, C, 4, 0, false, 0, 1},     {W411, R33P, AB, 8, 4, false, 0, 1},
    {W411, PLXYZ11, B, 4, 0, false, 0, 1},  {W412, Y32F, C, 4, 0, false, 0, 1},
    {W412, PLXYZ12, B, 4, 0, false, 0, 1},  {W412, R36P, AB, 8, 4, false, 0, 1},
    {W416, Y416, C, 4, 0, true, 0, 1},      {W416, R48P, AB, 8, 4, false, 0, 1},
    {W416, Y32F, C, 4, 0, false, 0, 1},     {W416, PLXYZ16, B, 4, 0, false, 0, 1},
    {YV16, UYVY, C, 8, 0, false, 0, 2},     {YV16, YUY2, C, 8, 0, false, 0, 2},
    {YV16, YVYU, C, 8, 0, false, 0, 2},     {YV16, VYUY, C, 8, 0, false, 0, 2},
    {YV16, GRAY, C, 0, 0, false, 0, 2},     {W209, Y09, C, 0, 0, false, 0, 2},
    {W210, Y210, C, 8, 0, true, 0, 2},      {W210, v210, C, 48, 0, false, 0, 2},
    {W210, Y10, C, 0, 0, false, 0, 2},      {W210, fmt210P, C, 4, 0, false, 4, 1},
    {W211, Y11, C, 0, 0, false, 0, 2},      {W212, Y12, C, 0, 0, false, 0, 2},
    {W216, Y216, C, 8, 0, true, 0, 2},      {W216, P210, C, 4, 0, false, 4, 1},
    {W216, P216, C, 4, 0, false, 4, 1},     {W216, v216, C, 8, 0, false, 0, 2},
    {W216, Y16, C, 0, 0, false, 0, 2},      {P210, W216, C, 4, 0, false, 4, 1},
    {P216, W216, C, 4, 0, false, 4, 1},     {P216, P210, C, 0, 0, false, 0, 1},
    {YV12, NV12, C, 8, 0, false, 8, 1},     {YV12, NV21, C, 8, 0, false, 8, 1},
    {NV12, YV12, C, 8, 0, false, 8, 1},     {NV21, YV12, C, 8, 0, false, 8, 1},
    {NV24, YV24, C, 8, 0, false, 8, 1},     {W010, fmt010P, C, 4, 0, false, 4, 1},
    {W016, P010, C, 4, 0, false, 4, 1},     {W016, P016, C, 4, 0, false, 4, 1},
    {W010, P010, C, 4, 0, false, 4, 1},     {W210, P210, C, 4, 0, false, 4, 1},
    {P010, W016, C, 4, 0, false, 4, 1},     {P016, W016, C, 4, 0, false, 4, 1},
    {P016, P010, C, 0, 0, false, 0, 1},     {fmt411P, Y41P, C, 16, 0, false, 0, 8},
    {fmt411P, CLJR, C, 16, 0, false, 0, 8}, {fmt211P, Y211, C, 16, 0, false, 0, 4},
    {BGRA, VUYA, AB, 16, 4, false, 0, 1},   {BGRA, AYUV, AB, 16, 4, false, 0, 1},
    {BGRA, YV24, AB, 16, 4, false, 0, 1},   {BGRA, ARGB, C, 4, 0, false, 0, 1},
    {BGRA, R555, C, 8, 0, false, 0, 1},     {BGRA, R565, C, 8, 0, false, 0, 1},
    {BGRA, RGB3, C, 4, 0, false, 0, 1},     {BGRA, BGR3, C, 4, 0, false, 0, 1},
    {BGRA, BGR4, C, 4, 0, false, 0, 1},     {BGRA, R24P, C, 4, 0, false, 0, 1},
    {BGRA, PLXYZ8, AB, 4, 4, false, 0, 1},  {BGRA, RGBA, C, 0, 0, false, 0, 1},
    {ARGB, VUYA, AB, 16, 4, false, 0, 1},   {ARGB, AYUV, AB, 16, 4, false, 0, 1},
    {ARGB, YV24, AB, 16, 4, false, 0, 1},   {ARGB, BGRA, C, 4, 0, false, 0, 1},
    {ARGB, R555, C, 8, 0, false, 0, 1},     {ARGB, R565, C, 8, 0, false, 0, 1},
    {ARGB, RGB3, C, 4, 0, false, 0, 1},     {ARGB, BGR3, C, 4, 0, false, 0, 1},
    {ARGB, BGR4, C, 4, 0, false, 0, 1},     {ARGB, R24P, C, 4, 0, false, 0, 1},
    {ARGB, PLXYZ8, AB, 4, 4, false, 0, 1},  {ARGB, RGBA, C, 0, 0, false, 0, 1},
    {R555, YV24, AB, 16, 4, false, 0, 1},   {R555, BGRA, C, 8, 0, false, 0, 1},
    {R555, ARGB, C, 8, 0, false, 0, 1},     {R555, R565, C, 8, 0, false, 0, 1},
    {R555, RGB3, C, 8, 0, false, 0, 1},     {R555, BGR3, C, 8, 0, false, 0, 1},
    {R555, BGR4, C, 8, 0, false, 0, 1},     {R555, R24P, C, 8, 0, false, 0, 1},
    {R555, PLXYZ8, AB, 4, 4, false, 0, 1},  {R555, RGBA, C, 0, 0, false, 0, 1},
    {R565, YV24, AB, 16, 4, false, 0, 1},   {R565, BGRA, C, 8, 0, false, 0, 1},
    {R565, ARGB, C, 8, 0, false, 0, 1},     {R565, R555, C, 8, 0, false, 0, 1},
    {R565, RGB3, C, 8, 0, false, 0, 1},     {R565, BGR3, C, 8, 0, false, 0, 1},
    {R565, BGR4, C, 8, 0, false, 0, 1},     {R565, R24P, C, 8, 0, false, 0, 1},
    {R565, PLXYZ8, AB, 4, 4, false, 0, 1},  {R565, RGBA, C, 0, 0, false, 0, 1},
    {RGB3, YV24, AB, 16, 4, false, 0, 1},   {RGB3, BGRA, C, 4, 0, false, 0, 1},
    {RGB3, ARGB, C, 4, 0, false, 0, 1},     {RGB3, R555, C, 8, 0, false, 0, 1},
    {RGB3, R565, C, 8, 0, false, 0, 1},     {RGB3, BGR3, C, 4, 0, false, 0, 1},
    {RGB3, BGR4, C, 4, 0, false, 0, 1},     {RGB3, R24P, C, 4, 0, false, 0, 1},
    {RGB3, PLXYZ8, AB, 4, 4, false, 0, 1},  {RGB3, RGBA, C, 0, 0, false, 0, 1},
    {BGR3, YV24, AB, 16, 4, false, 0, 1},   {BGR3, BGRA, C, 4, 0, false, 0, 1},
    {BGR3, ARGB, C, 4, 0, false, 0, 1},     {BGR3, R555, C, 4, 0, false, 0, 1},
    {BGR3, R565, C, 4, 0, false, 0, 1},     {BGR3, RGB3, C, 4, 0, false, 0, 1},
    {BGR3, BGR4, C, 4, 0, false, 0, 1},     {BGR3, R24P, C, 4, 0, false, 0, 1},
    {BGR3, XYZ8, AB, 4, 4, false, 0, 1},    {BGR3, PLXYZ8, AB, 4, 4, false, 0, 1},
    {BGR3, RGBA, C, 0, 0, false, 0, 1},     {BGR4, YV24, AB, 16, 4, false, 0, 1},
    {BGR4, BGRA, C, 4, 0, false, 0, 1},     {BGR4, ARGB, C, 4, 0, false, 0, 1},
    {BGR4, R555, C, 4, 0, false, 0, 1},     {BGR4, R565, C, 4, 0, false, 0, 1},
    {BGR4, RGB3, C, 4, 0, false, 0, 1},     {BGR4, BGR3, C, 4, 0, false, 0, 1},
    {BGR4, R24P, C, 4, 0, false, 0, 1},     {BGR4, PLXYZ8, AB, 8, 4, false, 0, 1},
    {BGR4, RGBA, C, 0, 0, false, 0, 1},     {R24P, YV24, AB, 16, 4, false, 0, 1},
    {R24P, BGRA, C, 4, 0, false, 0, 1},     {R24P, ARGB, C, 4, 0, false, 0, 1},
    {R24P, R555, C, 8, 0, false, 0, 1},     {R24P, R565, C, 8, 0, false, 0, 1},
    {R24P, RGB3, C, 16, 0, false, 0, 1},    {R24P, BGR3, C, 16, 0, false, 0, 1},
    {R24P, BGR4, C, 4, 0, false, 0, 1},     {R24P, B32F, C, 4, 0, false, 0, 1},
    {R24P, XYZ8, AB, 4, 4, false, 0, 1},    {R24P, PLXYZ8, AB, 4, 4, false, 0, 1},
    {R24P, RGBA, C, 0, 0, false, 0, 1},     {R48P, W416, AB, 4, 4, false, 0, 1},
    {R48P, PLXYZ16, AB, 4, 4, false, 0, 1}, {R48P, b64a, C, 0, 0, false, 0, 1},
    {R48P, A64L, C, 0, 0, false, 0, 1},     {Y32F, YV24, C, 4, 0, false, 0, 1},
    {Y32F, W409, C, 8, 0, false, 0, 1},     {Y32F, W410, C, 8, 0, false, 0, 1},
    {Y32F, W411, C, 8, 0, false, 0, 1},     {Y32F, W412, C, 8, 0, false, 0, 1},
    {Y32F, W416, C, 8, 0, false, 0, 1},     {Y32F, PLXYZ8, AB, 16, 4, false, 0, 1},
    {Y32F, W414, C, 8, 0, false, 0, 1},     {Y32F, W413, C, 8, 0, false, 0, 1},
    {Y32F, W415, C, 8, 0, false, 0, 1},     {B32F, YV24, B, 4, 0, false, 0, 1},
    {B32F, R24P, C, 4, 0, false, 0, 1},     {B32F, PLXYZ8, AB, 4, 4, false, 0, 1},
    {XYZ8, YV24, AB, 16, 4, false, 0, 1},   {XYZ8, BGRA, B, 4, 0, false, 0, 1},
    {XYZ8, BGR3, B, 4, 0, false, 0, 1},     {XYZ8, BGR4, B, 4, 0, false, 0, 1},
    {XYZ8, R24P, B, 4, 0, false, 0, 1},     {XYZ8, PLXYZ8, C, 8, 0, false, 0, 1},
    {XYZ12, PLXYZ12, C, 4, 0, false, 0, 1}, {PLXYZ8, VUYA, AB, 16, 4, false, 0, 1},
    {PLXYZ8, AYUV, AB, 16, 4, false, 0, 1}, {PLXYZ8, YV24, AB, 16, 4, false, 0, 1},
    {PLXYZ8, BGRA, B, 4, 0, false, 0, 1},   {PLXYZ8, ARGB, B, 4, 0, false, 0, 1},
    {PLXYZ8, R555, B, 4, 0, false, 0, 1},   {PLXYZ8, R565, B, 4, 0, false, 0, 1},
    {PLXYZ8, BGR3, B, 4, 0, false, 0, 1},   {PLXYZ8, BGR4, B, 4, 0, false, 0, 1},
    {PLXYZ8, R24P, B, 4, 0, false, 0, 1},   {PLXYZ8, Y32F, AB, 16, 4, false, 0, 1},
    {PLXYZ8, B32F, B, 4, 0, false, 0, 1},   {PLXYZ8, XYZ8, C, 16, 0, false, 0, 1},
    {PLXYZ10, W410, B, 4, 0, false, 0, 1},  {PLXYZ10, R30P, B, 4, 0, false, 0, 1},
    {PLXYZ10, DPX10, B, 4, 0, false, 0, 1}, {PLXYZ12, W412, B, 4, 0, false, 0, 1},
    {PLXYZ12, XYZ12, C, 4, 0, false, 0, 1}, {PLXYZ12, R36P, B, 4, 0, false, 0, 1},
    {PLXYZ16, W416, B, 4, 0, false, 0, 1},  {PLXYZ16, R48P, B, 4, 0, false, 0, 1},
    {R27P, W409, AB, 4, 4, false, 0, 1},    {R27P, PLXYZ9, AB, 4, 4, false, 0, 1},
    {R30P, W410, AB, 4, 4, false, 0, 1},    {R30P, PLXYZ10, AB, 4, 4, false, 0, 1},
    {R30P, AR10, C, 4, 0, false, 0, 1},     {R30P, AB10, C, 4, 0, false, 0, 1},
    {R30P, DPX10, C, 8, 0, false, 0, 1},    {R33P, W411, AB, 4, 4, false, 0, 1},
    {R33P, PLXYZ11, AB, 4, 4, false, 0, 1}, {R36P, W412, AB, 4, 4, false, 0, 1},
    {R36P, PLXYZ12, AB, 4, 4, false, 0, 1}, {AR10, R30P, C, 4, 0, false, 0, 1},
    {AB10, R30P, C, 4, 0, false, 0, 1},     {RGBA, YV24, AB, 16, 4, false, 0, 1},
    {RGBA, BGRA, C, 0, 0, false, 0, 1},     {RGBA, ARGB, C, 0, 0, false, 0, 1},
    {RGBA, R555, C, 0, 0, false, 0, 1},     {RGBA, R565, C, 0, 0, false, 0, 1},
    {RGBA, RGB3, C, 0, 0, false, 0, 1},     {RGBA, BGR3, C, 0, 0, false, 0, 1},
    {RGBA, BGR4, C, 0, 0, false, 0, 1},     {RGBA, R24P, C, 0, 0, false, 0, 1},
    {PLXYZ9, W409, B, 4, 0, false, 0, 1},   {PLXYZ9, R27P, B, 4, 0, false, 0, 1},
    {PLXYZ11, W411, B, 4, 0, false, 0, 1},  {PLXYZ11, R33P, B, 4, 0, false, 0, 1},
    {DPX10, W410, AB, 4, 4, false, 0, 1},   {DPX10, R30P, C, 8, 0, false, 0, 1},
    {b64a, R48P, C, 0, 0, false, 0, 1},     {A64L, R48P, C, 0, 0, false, 0, 1},
    {R42P, W414, AB, 4, 4, false, 0, 1},    {R42P, PLXYZ14, AB, 4, 4, false, 0, 1},
    {W414, Y32F, C, 4, 0, false, 0, 1},     {W414, R42P, AB, 8, 4, false, 0, 1},
    {W414, PLXYZ14, B, 4, 0, false, 0, 1},  {PLXYZ14, R42P, B, 4, 0, false, 0, 1},
    {PLXYZ14, W414, B, 4, 0, false, 0, 1},  {W214, Y14, C, 0, 0, false, 0, 2},
    {v216, W216, C, 8, 0, false, 0, 2},     {GRAY, YV16, C, 0, 0, false, 0, 2},
    {Y16, W216, C, 0, 0, false, 0, 2},      {Y10, W210, C, 0, 0, false, 0, 2},
    {W413, Y32F, C, 4, 0, false, 0, 1},     {W413, PLXYZ13, B, 4, 0, false, 0, 1},
    {W413, R39P, AB, 8, 4, false, 0, 1},    {W213, Y13, C, 0, 0, false, 0, 2},
    {PLXYZ13, W413, B, 4, 0, false, 0, 1},  {PLXYZ13, R39P, B, 4, 0, false, 0, 1},
    {R39P, W413, AB, 4, 4, false, 0, 1},    {R39P, PLXYZ13, AB, 4, 4, false, 0, 1},
    {W415, Y32F, C, 4, 0, false, 0, 1},     {W415, PLXYZ15, B, 4, 0, false, 0, 1},
    {W415, R45P, AB, 8, 4, false, 0, 1},    {W215, Y15, C, 0, 0, false, 0, 2},
    {PLXYZ15, W415, B, 4, 0, false, 0, 1},  {PLXYZ15, R45P, B, 4, 0, false, 0, 1},
    {R45P, W415, AB, 4, 4, false, 0, 1},    {R45P, PLXYZ15, AB, 4, 4, false, 0, 1},
    {Y09, W209, C, 0, 0, false, 0, 2},      {Y11, W211, C, 0, 0, false, 0, 2},
    {Y12, W212, C, 0, 0, false, 0, 2},      {Y13, W213, C, 0, 0, false, 0, 2},
    {Y14, W214, C, 0, 0, false, 0, 2},      {Y15, W215, C, 0, 0, false, 0, 2},
    {fmt010P, W010, C, 4, 0, false, 4, 1},  {fmt210P, W210, C, 4, 0, false, 4, 1},
};

// The same idea for the columns of the auxiliary row, which have no source and destination format.
// A level-2 step takes the place of the level-0 one, which make_shapes sets to 1 for these cells.
struct aux_shape {
    pxc_aux_column column;
    pxc_cell_groups groups;
    std::uint8_t level1_a, level1_b;
    bool wrapped;
    std::uint8_t level2, level3;
};

using enum pxc_aux_column;
// A 0 step removes a level from the cell: copy, overlay_8 and overlay_16 have level 0 only, and
// matrix_8 stops at level 2. The order of the rows does not matter for finding a cell, but it does
// decide its place among the cells of its kind, which make_places counts in this order.
constexpr aux_shape aux_shapes[] = {
    {range_8to8, C, 8, 0, false, 0, 16},
    {range_8to16, C, 4, 0, false, 0, 16},
    {range_16to8, C, 8, 0, false, 0, 16},
    {range_16to16, C, 8, 0, false, 0, 16},
    // The vertical filters have an AVX2 level on both sample widths.
    {vertical_down2_8, C, 16, 0, false, 0, 32},
    {vertical_down2_16, C, 4, 0, false, 0, 32},
    {vertical_down4_8, C, 16, 0, false, 0, 32},
    {vertical_down4_16, C, 4, 0, false, 0, 32},
    {vertical_3tap_8, C, 8, 0, false, 0, 32},
    {vertical_3tap_16, C, 4, 0, false, 0, 32},
    {vertical_up2_8, C, 16, 0, false, 0, 32},
    {vertical_up2_16, C, 4, 0, false, 0, 32},
    {vertical_up4_8, C, 16, 0, false, 0, 32},
    {vertical_up4_16, C, 4, 0, false, 0, 32},
    // The fixed-ratio horizontal filters have the grid filters' AVX2 level, but for 16-bit quadrupling, whose grid
    // the AVX2 filters hand down to the SSE2 grid filter, slower than the SSE2 routines; only 8-bit doubling keeps
    // their SSE4.1 level, the one that measured faster than the SSE2 routines.
    {horizontal_down2_8, C, 1, 0, true, 0, 1},
    {horizontal_down2_16, C, 1, 0, true, 0, 1},
    {horizontal_down4_8, C, 1, 0, true, 0, 1},
    {horizontal_down4_16, C, 1, 0, true, 0, 1},
    {horizontal_up2_8, C, 1, 0, true, 1, 1},
    {horizontal_up2_16, C, 1, 0, true, 0, 1},
    {horizontal_up4_8, C, 1, 0, true, 0, 1},
    {horizontal_up4_16, C, 1, 0, true, 0, 0},
    {scale_vertical_8, C, 16, 0, false, 0, 32},
    {scale_vertical_16, C, 8, 0, false, 0, 32},
    // The scaling filters have the grid filters' SSE4.1 and AVX2 levels.
    {scale_horizontal_8, C, 1, 0, true, 1, 1},
    {scale_horizontal_16, C, 1, 0, true, 1, 1},
    {copy, C, 0, 0, false, 0, 0},
    // The SSE4.1 kernels of both groups take eight pixels a step.
    {matrix_8, AB, 16, 8, false, 8, 0},
    // Eight pixels a step in both groups: the 16-bit floating-point form widens eight samples into two vectors of
    // four, like the fixed-point one.
    {matrix_16, AB, 8, 8, false, 8, 0},
    {colorimetry, C, 1, 0, false, 1, 1},
    {offset_8, C, 8, 0, false, 0, 8},
    {offset_16, C, 4, 0, false, 0, 4},
    {sharpen_8, C, 1, 0, true, 0, 1},
    {sharpen_16, C, 1, 0, true, 0, 1},
    {overlay_8, C, 0, 0, false, 0, 0},
    {overlay_16, C, 0, 0, false, 0, 0},
};

// 306 pairs and 36 auxiliary columns, so 342 cells. The arrays built below have exactly this
// length, with no spare entries.
constexpr std::size_t shape_count = std::size(pair_shapes) + std::size(aux_shapes);

// Formats of three planes, whose format-pair kernels take three pointers on that side. The semi-planar formats
// take one: their cells interleave or split the chroma planes alone.
constexpr bool several_planes(pxc_format_id f) {
    // A format left out of this list counts as one plane. YV12 to NV12 therefore has three source
    // pointers and one destination pointer, and P010 to W016 the reverse.
    constexpr pxc_format_id planar[] = {
        YV24, YV16,   YV12,   fmt410P, fmt411P, fmt211P, YVU9,    W409,    W410,    W411,   W412, W413, W414,
        W415, W416,   W209,   W210,    W211,    W212,    W213,    W214,    W215,    W216,   W009, W010, W011,
        W012, W013,   W014,   W015,    W016,    R24P,    R27P,    R30P,    R33P,    R36P,   R39P, R42P, R45P,
        R48P, PLXYZ8, PLXYZ9, PLXYZ10, PLXYZ11, PLXYZ12, PLXYZ13, PLXYZ14, PLXYZ15, PLXYZ16};
    for (pxc_format_id p : planar) {
        if (p == f) {
            return true;
        }
    }
    return false;
}

// These pairs become byte copies although their formats differ. register_kernels names the same
// three pairs when it registers the copy kernel; the two lists have to change together, because
// the kind chosen here fixes the function type that the cell stores.
constexpr bool plain_copy_pair(const pair_shape& p) {
    return (p.source == Y216 && p.destination == Y210) || (p.source == P216 && p.destination == P210) ||
           (p.source == P016 && p.destination == P010);
}

// The kind decides which kernel signature an auxiliary cell has. A column that is not named in the
// switch falls to the default without any diagnostic, so a new column whose kernels do not work on
// lines needs a case of its own.
constexpr pxc_cell_form aux_kind(pxc_aux_column c) {
    using k = pxc_cell_form;
    switch (c) {
        case range_8to8:
            return k::range_bytes;
        case range_8to16:
            return k::range_widening;
        case range_16to8:
            return k::range_narrowing;
        case range_16to16:
            return k::range;
        case copy:
            return k::byte_copy;
        case matrix_8:
        case matrix_16:
            return k::matrix3;
        case colorimetry:
        case overlay_8:
        case overlay_16:
            return k::rows;
        default:  // the vertical filters and the line operations above
            return k::lines;
    }
}

// A function cannot return a plain array, so the array travels in a struct from make_shapes to the
// constant below.
struct shape_list {
    pxc_cell_shape shapes[shape_count];
};

// Joins both tables into one list at compile time: pairs take indices 0 to 305 and auxiliary
// columns 306 to 341. Writing beyond the array would not be a constant expression, so a wrong
// length stops the build.
constexpr shape_list make_shapes() {
    shape_list list{};
    std::size_t n = 0;
    for (const pair_shape& p : pair_shapes) {
        // The copy test comes first because the formats of those three pairs all count as one
        // plane, so the plane counts alone would give them the ordinary one-to-one form. The
        // destination count is the first argument and the source count the second.
        const pxc_cell_form kind =
            plain_copy_pair(p) ? pxc_cell_form::byte_copy
                               : pxc_pair_form(several_planes(p.destination) ? 3 : 1, several_planes(p.source) ? 3 : 1);
        // The values are positional, so their order must follow the members of pxc_cell_shape. The
        // literal 0 between the wrapper flag and the level-3 step is the level-2 step.
        list.shapes[n++] = {static_cast<int>(p.source),
                            static_cast<int>(p.destination),
                            p.groups,
                            p.level1_a,
                            p.level1_b,
                            p.wrapped,
                            0,
                            p.level3,
                            p.level0,
                            false,
                            kind};
    }
    for (const aux_shape& a : aux_shapes) {
        // All auxiliary cells share one row and differ by column. The literal 1 is the level-0
        // step, and the flag before the kind is true for colorimetry alone.
        list.shapes[n++] = {pxc_aux_row,
                            static_cast<int>(a.column),
                            a.groups,
                            a.level1_a,
                            a.level1_b,
                            a.wrapped,
                            a.level2,
                            a.level3,
                            1,
                            a.column == pxc_aux_column::colorimetry,
                            aux_kind(a.column)};
    }
    return list;
}

constexpr shape_list shapes = make_shapes();
// Adding or removing a cell means changing one of these counts, pxc_registered_cells and the entry
// of its kind in pxc_cells_of_form; the build fails until all of them agree with the tables.
static_assert(std::size(pair_shapes) == 306 && std::size(aux_shapes) == 36);
static_assert(shape_count == pxc_registered_cells);

// The kind of each (row, column), and 1 + its place among the shapes of its kind, 0 for a pair without a cell.
struct cell_places {
    // Counted from 1 within one kind, which leaves 0 free to mean that there is no cell.
    std::uint16_t place[pxc_kernel_table_rows][pxc_kernel_table_columns];
    std::uint16_t shape[pxc_kernel_table_rows][pxc_kernel_table_columns];  // 1 + its index among the shapes
    pxc_cell_form kind[pxc_kernel_table_rows][pxc_kernel_table_columns];
    // Cells per kind, indexed by the kind's value. It serves as the running counter while
    // make_places fills the table and holds the totals afterwards.
    int count[pxc_cell_form_count];
};

// Walks the shapes once and numbers each cell twice, over all shapes and within its kind. VUYA to
// AYUV gets shape 1 and place 1; VUYA to YV24 gets shape 2 but place 1 again, as the first with
// three destination planes; VUYA to BGRA gets shape 3 and place 2, the second with one plane on
// each side. The duplicate test relies on the zeroed kind being pxc_cell_form::none.
constexpr cell_places make_places() {
    cell_places p{};
    for (std::size_t i = 0; i < shape_count; ++i) {
        const pxc_cell_shape& s = shapes.shapes[i];
        if (p.kind[s.row][s.column] != pxc_cell_form::none) {
            throw "a cell is registered twice";  // fails the constant evaluation
        }
        int& count = p.count[static_cast<int>(s.kind)];
        p.kind[s.row][s.column] = s.kind;
        // The increment comes before the store, so the first cell of a kind gets 1 and never the 0
        // that means an empty pair.
        p.place[s.row][s.column] = static_cast<std::uint16_t>(++count);
        p.shape[s.row][s.column] = static_cast<std::uint16_t>(i + 1);
    }
    return p;
}

constexpr cell_places places = make_places();

// Compares each kind, including none, whose count stays 0 because no shape has that kind. A total
// that matched by chance, with one kind too many and another too few, is caught here.
constexpr bool counts_match() {
    for (int k = 0; k < pxc_cell_form_count; ++k) {
        if (places.count[k] != pxc_cells_of_form[k]) {
            return false;
        }
    }
    return true;
}
static_assert(counts_match(), "pxc_cells_of_form must give the shapes' count of each kind");

// Returns the step of a level for a group, or 0 where the shape has no such level. YV24 to BGRA is
// {AB, 16, 4, level 3 = 32}: group A gives 16 at level 1 and 32 at level 3, group B gives 4 and 0.
// It does not check that the cell has the group at all; pxc_shape_has_group does that first.
int granularity_of(const pxc_cell_shape& s, int level, pxc_kernel_group group) {
    switch (level) {
        case 0:
            return s.level0;
        case 1:
            return group == pxc_kernel_group::B && s.groups == pxc_cell_groups::AB ? s.level1_b : s.level1_a;
        case 2:
            return s.level2;
        default:
            // The AVX2 level of a matrix cell is fixed point alone.
            return group == pxc_kernel_group::B && s.groups == pxc_cell_groups::AB ? 0 : s.level3;
    }
}

// One kernel in all six load/store slots of a level: kernels that load and store with unaligned moves alone.
template <typename Fn>
void register_every_slot(pxc_kernel_table_t& table, pxc_aux_column column, int level, Fn kernel) {
    // pxc_choose_kernels picks among slots 1 to 6 by alignment and by where the output goes. A
    // kernel that needs no alignment can serve each of those choices, so it is passed six times.
    pxc_register_simd_kernel(table, column, level, pxc_kernel_group::C,
                             {kernel, kernel, kernel, kernel, kernel, kernel});
}

// The range kernels of a level into columns 0-3, one per pair of sample widths.
void register_range_kernels(pxc_kernel_table_t& table, int level, const range_kernel_set& r) {
    // Level 0 takes one kernel per cell and no load/store forms, since the choice of a slot is
    // made for the vector levels only.
    if (level == 0) {
        pxc_register_kernel(table, range_8to8, 0, pxc_kernel_group::C, r.bytes);
        pxc_register_kernel(table, range_8to16, 0, pxc_kernel_group::C, r.widening);
        pxc_register_kernel(table, range_16to8, 0, pxc_kernel_group::C, r.narrowing);
        pxc_register_kernel(table, range_16to16, 0, pxc_kernel_group::C, r.words);
        return;
    }
    register_every_slot(table, range_8to8, level, r.bytes);
    register_every_slot(table, range_8to16, level, r.widening);
    register_every_slot(table, range_16to8, level, r.narrowing);
    register_every_slot(table, range_16to16, level, r.words);
}

// Fills the table in two parts: first the kernels that need no test here, with the matrix cells in
// between, then the blocks for SSE2 and AVX2. What ends up in the table thus depends on the
// processor, while the shapes do not. The processor is queried once for all the blocks below.
void register_kernels(pxc_kernel_table_t& table) {
    register_range_kernels(
        table, 0,
        {pxc_aux_range_pack_c<std::uint8_t, std::uint8_t>, pxc_aux_range_pack_c<std::uint8_t, std::uint16_t>,
         pxc_aux_range_pack_c<std::uint16_t, std::uint8_t>, pxc_aux_range_pack_c<std::uint16_t, std::uint16_t>});
    pxc_register_vfilter_kernels(table);
    // Besides level 0, this call registers levels 2 and 3 wherever the grid filters offer both
    // sample widths, by their own test and not by the flags read below. It does so for all eight
    // columns, though the shapes give level 2 to horizontal_up2_8 alone and level 3 to all but
    // horizontal_up4_16.
    pxc_register_hfilter_kernels(table);
    pxc_register_scale_hfilter_kernels(table);
    // The matrix cells: fixed point in group A, floating point in group B.
    pxc_matrix3_kernel_set matrix3_levels[3] = {{{{pxc_matrix3_c<false, false>, pxc_matrix3_c<false, true>},
                                                  {pxc_matrix3_c<true, false>, pxc_matrix3_c<true, true>}}}};
    cpu_info_s cpu;
    cpu_info_init(&cpu);
    cpu_detect(&cpu, 0xFFFFFFFFu);
    const bool sse2 = cpu_has(&cpu, CPU_FLAG_SSE2) != 0, sse41 = cpu_has(&cpu, CPU_FLAG_SSE41) != 0,
               avx2 = cpu_has(&cpu, CPU_FLAG_AVX2) != 0;
    // Entries 1 and 2 start out empty. On a processor without the feature they stay so, and the
    // null tests in the loop below then skip the level instead of registering it.
    if (sse2) {
        matrix3_levels[1] = sse2_matrix3_kernels();
    }
    if (sse41) {
        matrix3_levels[2] = sse41_matrix3_kernels();
    }
    // Visits three levels, two sample widths and two arithmetics, twelve combinations in all.
    // Level 3 is left out because both matrix columns have a level-3 step of 0.
    for (int level = 0; level < 3; ++level) {
        for (int wide = 0; wide < 2; ++wide) {
            for (int use_float = 0; use_float < 2; ++use_float) {
                const pxc_aux_column c = wide != 0 ? matrix_16 : matrix_8;
                const pxc_kernel_group g = use_float != 0 ? pxc_kernel_group::B : pxc_kernel_group::A;
                const matrix3_run_fn m = matrix3_levels[level].kernels[wide][use_float];
                const auto& forms = matrix3_levels[level].forms[wide][use_float];
                // At level 0 the single kernel is registered as it is. Above that, a set with
                // separate load/store forms goes in form by form, a set with one kernel fills the
                // six slots with it, and a set with neither registers nothing.
                if (level == 0) {
                    pxc_register_kernel(table, c, 0, g, m);
                } else if (forms[0] != nullptr) {
                    pxc_register_simd_kernel(table, c, level, g, forms);
                } else if (m != nullptr) {
                    pxc_register_simd_kernel(table, c, level, g, {m, m, m, m, m, m});
                }
            }
        }
    }
    pxc_register_offset_kernels(table);
    pxc_register_sharpen_kernels(table);
    const pxc_byte_copy_fn copy_kernel = pxc_plain_copy;
    pxc_register_kernel(table, pxc_aux_column::copy, 0, pxc_kernel_group::C, copy_kernel);
    // pair_shape serves here only as a source and destination pair; its other members are zero and
    // are not read. The pairs are those of plain_copy_pair, whose cells have the byte-copy kind
    // and no level above 0.
    for (const pair_shape& p : {pair_shape{Y216, Y210}, pair_shape{P216, P210}, pair_shape{P016, P010}}) {
        pxc_register_kernel(table, p.source, p.destination, 0, pxc_kernel_group::C, copy_kernel);
    }
    // These families are registered whatever the processor offers, unlike the two conditional
    // blocks that follow.
    pxc_register_rgb_repacks(table);
    pxc_register_yuv_repacks(table);
    pxc_register_matrix_kernels(table);
    pxc_register_deep_repacks(table);
    pxc_register_float_yuv_kernels(table);
    pxc_register_aux_kernels(table);
    pxc_register_xyz_kernels(table);
    pxc_register_pack422_kernels(table);
    if (sse2) {
        register_range_kernels(table, 1, sse2_range_kernels());
        register_sse2_offset_kernels(table);
        register_sse2_sharpen_kernels(table);
        register_sse2_hfilter_kernels(table);
        // This overload takes a level and a set of kernels; the call with the table alone, near
        // the top, belongs to the portable vertical filters.
        pxc_register_vfilter_kernels(table, 1, sse2_vfilter_kernels());
        register_sse2_float_yuv_cells(table);
        register_sse2_pair_cells(table);
        register_sse2_vertical_pack422(table);
    }
    // Tested separately from SSE2 and filling level 3 only where a level is named. Level 1 kernels
    // stay registered beside it, so a request that switches level 3 off can still fall back on
    // them.
    if (avx2) {
        register_range_kernels(table, 3, avx2_range_kernels());
        register_avx2_cells(table);
        pxc_register_vfilter_kernels(table, 3, avx2_vfilter_kernels());
        // One AVX2 kernel per sample width, put into all six slots. The shapes give these cells
        // level-3 steps of 8 samples for offset_8 and 4 for offset_16.
        for (const bool wide : {false, true}) {
            const pxc_aux_lines_fn o = avx2_offset_kernel(wide);
            pxc_register_simd_kernel(table, wide ? offset_16 : offset_8, 3, pxc_kernel_group::C, {o, o, o, o, o, o});
        }
        register_avx2_sharpen_kernels(table);
        register_avx2_yuv_repacks(table);
        register_avx2_yuv_to_rgb_int(table);
        register_avx2_vertical_pack422(table);
    }
}

// Both the first address and the stride must be multiples of the unit, because only then does each
// following line start on a boundary too. A negative stride works: the cast adds 2^32, a multiple
// of 16 and of 32, so the remainder test holds. For a unit of 32, -64 leaves 0 and passes, while
// -48 leaves 16 and fails.
bool aligned_to(const void* line, std::int32_t stride, std::uint32_t unit) {
    return (reinterpret_cast<std::uintptr_t>(line) % unit) == 0 && (static_cast<std::uint32_t>(stride) % unit) == 0;
}

template <std::size_t N>
bool all_aligned(const void* const (&lines)[N], const std::int32_t (&strides)[N], std::uint32_t unit) {
    // Null entries stand for planes that the format does not use and are passed over, so they
    // cannot cost the others their aligned slot. If all entries are null the answer is true.
    for (std::size_t i = 0; i < N; ++i) {
        if (lines[i] != nullptr && !aligned_to(lines[i], strides[i], unit)) {
            return false;
        }
    }
    return true;
}

// The requested group of a level when present, else its group C; false when neither is.
bool chosen_group(const pxc_cell_presence& cell, int level, bool matrix, pxc_kernel_group requested,
                  pxc_kernel_group& chosen) {
    // Bit 0 of a group's slot mask tells whether the group has a kernel at this level; bits 1 to 6
    // belong to the single slots and are tested later.
    const auto present = [&](pxc_kernel_group g) { return (cell.slots[level][static_cast<int>(g)] & 1u) != 0; };
    if (matrix && present(requested)) {
        chosen = requested;
        return true;
    }
    // The output is written even when the function then returns false, so a caller that ignores
    // the result gets group C. Without a matrix request, a cell that has only groups A and B
    // yields false here.
    chosen = pxc_kernel_group::C;
    return present(pxc_kernel_group::C);
}

// The lookup behind most of the public queries. It checks the range before it indexes, and turns
// the stored 1-based number back into an index. The pointer refers to a constant of static
// lifetime, so callers may keep it and must not free it.
const pxc_cell_shape* shape_of(int row, int column) {
    if (row < 0 || row >= pxc_kernel_table_rows || column < 0 || column >= pxc_kernel_table_columns ||
        places.shape[row][column] == 0) {
        return nullptr;
    }
    return &shapes.shapes[places.shape[row][column] - 1];
}

// Stores the shape's bytes and granularities into its cell, typed by its kind.
template <typename Fn>
void store_shape(pxc_kernel_table_t& table, const pxc_cell_shape& s) {
    // The lookup result is used without a null test, so Fn has to be the kernel type of the
    // shape's kind. store_shape_of_kind ensures that.
    pxc_kernel_cell_t<Fn>& cell = *table.registered<Fn>(s.row, s.column);
    cell.supported = 1;
    cell.float_only = s.groups == pxc_cell_groups::B ? 1 : 0;
    for (int level = 0; level < pxc_kernel_level_count; ++level) {
        for (int g = 0; g < pxc_kernel_group_count; ++g) {
            const auto group = static_cast<pxc_kernel_group>(g);
            // Groups and levels that the shape lacks are not written. For YV24 to BGRA this stores
            // five steps: 1 for A and B at level 0, 16 and 4 at level 1, and 32 for A at level 3.
            if (pxc_shape_has_group(s, level, group)) {
                cell.levels[level].groups[g].granularity = granularity_of(s, level, group);
            }
        }
    }
}

// Turns the kind, a run-time value, into a template argument by comparing it with each kind in
// turn; the one that matches calls store_shape and the others do nothing. K + 1 skips the value 0,
// none, which has no kernel type.
template <std::size_t... K>
void store_shape_of_kind(pxc_kernel_table_t& table, const pxc_cell_shape& s, std::index_sequence<K...>) {
    ((s.kind == static_cast<pxc_cell_form>(K + 1)
          ? store_shape<typename pxc_kernel_of<static_cast<pxc_cell_form>(K + 1)>::type>(table, s)
          : void()),
     ...);
}

}  // namespace

// The 1-based place within the cell's kind. A row or column outside the table gives 0, the same
// answer as a pair without a cell, so callers need one test only.
std::uint16_t pxc_cell_place(int row, int column) {
    if (row < 0 || row >= pxc_kernel_table_rows || column < 0 || column >= pxc_kernel_table_columns) {
        return 0;
    }
    return places.place[row][column];
}

pxc_cell_form pxc_cell_form_at(int row, int column) {
    if (row < 0 || row >= pxc_kernel_table_rows || column < 0 || column >= pxc_kernel_table_columns) {
        return pxc_cell_form::none;
    }
    return places.kind[row][column];
}

// Answered from the constant shapes and not from the cell, so it does not depend on which kernels
// were registered. store_shape writes the same value into the cell. A pair without a cell gives 0.
std::uint8_t pxc_kernel_table_t::float_only(int row, int column) const {
    const pxc_cell_shape* s = shape_of(row, column);
    return s != nullptr && s->groups == pxc_cell_groups::B ? 1 : 0;
}

bool pxc_registrable(int row, int column, int level, pxc_kernel_group group) {
    const pxc_cell_shape* s = shape_of(row, column);
    // The level range has to be tested before the call: granularity_of treats any level other than
    // 0, 1 and 2 as level 3, so level 4 would otherwise be accepted wherever level 3 is.
    return s != nullptr && level >= 0 && level < pxc_kernel_level_count && pxc_shape_has_group(*s, level, group);
}

bool pxc_slot0_only(int row, int column) {
    const pxc_cell_shape* s = shape_of(row, column);
    return s != nullptr && s->slot0_only;
}

const pxc_cell_shape* pxc_cell_shape_at(int row, int column) {
    return shape_of(row, column);
}

const pxc_cell_shape* pxc_cell_shapes(std::size_t& count) {
    count = shape_count;
    return shapes.shapes;
}

// The group must belong to the cell first, and then the level must have a step for it. Matrix_8
// holds A and B: both pass at level 2 with a step of 8, both fail at level 3 with 0, and group C
// fails at each level.
bool pxc_shape_has_group(const pxc_cell_shape& s, int level, pxc_kernel_group group) {
    const bool matrix_group = group != pxc_kernel_group::C;
    const bool holds = s.groups == pxc_cell_groups::C   ? !matrix_group
                       : s.groups == pxc_cell_groups::B ? group == pxc_kernel_group::B
                                                        : matrix_group;
    if (!holds) {
        return false;
    }
    // Level 0 passes without looking at its step. Y216 to Y210, with no step above level 0, is
    // thus registrable there and nowhere else.
    return level == 0 || granularity_of(s, level, group) != 0;
}

// Shapes go in first for all cells, then the kernels. A cell can therefore carry a step for a
// level whose kernel this processor did not get, which is why a step alone does not show that a
// level can run.
void pxc_init_kernel_table(pxc_kernel_table_t& table) {
    for (const pxc_cell_shape& s : shapes.shapes) {
        store_shape_of_kind(table, s, std::make_index_sequence<pxc_cell_form_count - 1>{});
    }
    register_kernels(table);
}

const pxc_kernel_table_t& pxc_kernel_table() {
    // Built on the first call and shared from then on. The language guarantees that a local static
    // is initialised once even if several threads arrive together; the others wait until the table
    // is filled. The lambda can use the table without a capture because the table is static too.
    static pxc_kernel_table_t table;
    static const bool filled = [] {
        pxc_init_kernel_table(table);
        return true;
    }();
    (void)filled;
    return table;
}

// Picks level, group and slot for one stage, then splits the width into a main run of whole steps
// and a remainder, and works out where the remainder starts in each plane. It reads only its
// arguments, so the same cell and request give the same choice.
pxc_kernel_choice pxc_choose_kernels(const pxc_cell_presence& cell, const pxc_kernel_request_t& r, bool internal,
                                     pxc_count_unit unit) {
    pxc_kernel_choice out;
    const bool matrix = (r.flags & (pxc_select_group_a | pxc_select_group_b)) != 0;
    // Group A wins if both flags are set. With neither flag the value is B, but it has no effect,
    // as chosen_group then looks at group C alone.
    const pxc_kernel_group requested = (r.flags & pxc_select_group_a) != 0 ? pxc_kernel_group::A : pxc_kernel_group::B;
    // The result is ignored on purpose of the default: portable_group becomes the requested group
    // if level 0 has it and C otherwise.
    chosen_group(cell, 0, matrix, requested, out.portable_group);

    bool simd = false;
    std::uint32_t unit_bytes = 16;
    constexpr struct {
        int level;
        std::uint32_t disabled_by;
        std::uint32_t unit;
    } order[] = {{3, pxc_select_no_level3, 32}, {2, pxc_select_no_level2, 16}, {1, pxc_select_no_level1, 16}};
    // The highest level that is neither disabled nor lacking the group wins. YV24 to BGRA with
    // group B has no step at levels 3 and 2, so the search goes on to level 1 even on an AVX2
    // processor. The unit follows the level: 32-byte alignment for level 3, 16 for the others.
    for (const auto& o : order) {
        if ((r.flags & o.disabled_by) == 0 && chosen_group(cell, o.level, matrix, requested, out.group)) {
            simd = true;
            out.level = o.level;
            unit_bytes = o.unit;
            break;
        }
    }
    // The failed attempts above have overwritten out.group, so it is set again here. The portable
    // kernel takes the whole width, and neither a remainder nor offsets are worked out.
    if (!simd) {
        out.level = 0;
        out.group = out.portable_group;
        out.main_count = r.width;
        return out;
    }
    const std::int32_t step = cell.granularity[out.level][static_cast<int>(out.group)];
    // A missing step counts as 1, which keeps the remainder operations below from dividing by
    // zero.
    const auto granularity = static_cast<std::uint32_t>(step > 0 ? step : 1);
    // A line shorter than one step never runs the main kernel, so its alignment is not examined
    // and it takes the unaligned slot. With width 10 and step 16 the main count is 0 and the
    // remainder 10, while simd is still set.
    const bool long_enough = r.width >= granularity;
    const bool destination_aligned = long_enough && all_aligned(r.dst_lines, r.dst_strides, unit_bytes);
    const bool source_aligned = long_enough && all_aligned(r.src_lines, r.src_strides, unit_bytes);
    // Streaming stores only into the caller's frame: a ring's lines are read again at once, from the cache.
    if (!destination_aligned) {
        // Slots 1 to 3 are for aligned sources and 4 to 6 for unaligned ones. Within each three,
        // the order is an aligned store, a streaming store and an unaligned store.
        out.slot = source_aligned ? 3 : 6;
    } else if (internal) {
        out.slot = source_aligned ? 1 : 4;
    } else {
        out.slot = source_aligned ? 2 : 5;
    }
    // Slot 0 is the fallback for a level that is present but has no kernel for the exact slot
    // wanted.
    if ((cell.slots[out.level][static_cast<int>(out.group)] & (1u << out.slot)) == 0) {
        out.slot = 0;
    }
    out.simd = true;
    // Width 1000 with step 16 gives a remainder of 8 and a main count of 992, so the main count is
    // always a multiple of the step.
    out.remainder_count = r.width % granularity;
    out.main_count = r.width - out.remainder_count;
    // Offsets in single precision, count times factor, then times the scale, truncated, as stage code expects.
    const auto offset = [&](float bytes_per_pixel) -> std::int64_t {
        // When the caller counts in bytes, the main count is already the offset. It is then
        // returned for each plane, whatever the bytes per pixel are.
        if (unit == pxc_count_unit::bytes) {
            return out.main_count;
        }
        // A main count of 992 at 0.5 bytes per pixel and a scale of 1 gives 496. Single precision
        // holds whole numbers exactly up to 2^24, and beyond that the result depends on the order
        // of the products, so regrouping them or using double could move an offset.
        const float f = static_cast<float>(out.main_count) * bytes_per_pixel * static_cast<float>(r.count_scale);
        return static_cast<std::int64_t>(f);
    };
    // Entries are computed for all four destination and eight source places, used or not; in pixel
    // units a factor of 0 simply gives offset 0.
    for (int i = 0; i < 4; ++i) {
        out.dst_offsets[i] = offset(r.dst_bytes_per_pixel[i]);
    }
    for (int i = 0; i < 8; ++i) {
        out.src_offsets[i] = offset(r.src_bytes_per_pixel[i]);
    }
    return out;
}

}  // namespace quorvane::colour
