// The public header compiles as C++11 with nothing but the standard library.
#include <quorvane/hevc.h>

static_assert(HEVC_FOURCC_BGRA == 0x41524742u, "FourCC codes are usable as constants");

int main() {
    hevc_plane_desc_s planes = {};
    planes.range_mode = HEVC_RANGE_TO_FULL;
    return planes.range_mode == 2 ? 0 : 1;
}
