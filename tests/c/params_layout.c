/* The header records compile as C with the same layout checks as in C++. */
#include <stdio.h>

#include "quorvane/hevc_params.h"

int main(void) {
    /* The static asserts in the header are the test; this only confirms the program ran. */
    printf("%u %u %u %u\n", (unsigned)sizeof(hevc_vps_s), (unsigned)sizeof(hevc_sps_s), (unsigned)sizeof(hevc_pps_s),
           (unsigned)sizeof(hevc_slice_hdr_s));
    return 0;
}
