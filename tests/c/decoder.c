/* The decoder's exported functions through the public header alone, compiled as C. */
#include <stdio.h>
#include <string.h>

#include "quorvane/hevc.h"

static int failures = 0;

/* A failed check is printed and counted but does not stop the run, so later conditions guard their
   own pointers, as the repeated info != NULL does. */
static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    hevc_get_info_fn info = (hevc_get_info_fn)getApiDecoderHEVC(HEVC_GET_API_INFO);
    uint32_t version = 0;
    char text[16];
    hevc_dec_api_s* api;
    static const uint8_t junk[] = {0x12, 0x34, 0x00, 0x00};
    hevc_plane_desc_s planes;

    check(info != NULL, "information function");
    check(getApiDecoderHEVC(0) == NULL, "unknown information id");
    check(info != NULL && info(HEVC_INFO_API_VERSION, &version) == 0 && version == 1, "API version");
    /* Zeroing first keeps text terminated for strcmp even if the call reports success without
       writing; the nine expected characters and their terminator fit in the 16 bytes. */
    memset(text, 0, sizeof text);
    check(info != NULL && info(HEVC_INFO_VERSION, text) == 0 && strcmp(text, "12.2.0.64") == 0, "version text");

    api = createDecoderHEVC(NULL, NULL, NULL);
    check(api != NULL, "creation without records");
    if (api == NULL) {
        return 1;
    }
    check(api->put(api, junk, 0) == 0, "an empty piece takes nothing");
    /* junk ends in two zeros, which could begin a start code that the next piece completes, yet
       all four bytes must count as taken. */
    check(api->put(api, junk, sizeof junk) == sizeof junk, "bytes before a start code are taken");
    check(api->put(api, NULL, 0) == 0, "end of an empty stream");
    check(api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0) == 0, "no events");
    memset(&planes, 0, sizeof planes);
    check(api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) == HEVC_CONTROL_FAILED,
          "no picture to fetch");
    api->finish(api);
    api->release(api);
    return failures == 0 ? 0 : 1;
}
