/* A host's first thumbnail: decodes the first picture of a stream into a BGRA frame as displays expect it (full
 * range) and writes it. It checks the frame against the same picture in legal range: legal samples lie within 16 to
 * 235, each full-range sample is near the legal one stretched to 0 to 255 (the two conversions may round and
 * filter chroma apart), and the full-range frame does reach beyond 16 and 235.
 *
 * usage: bgra_frame STREAM OUTPUT.bgra */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quorvane/hevc.h>

static int convert(hevc_dec_api_s* api, uint8_t* frame, uint32_t width, uint32_t height, uint32_t range_mode) {
    hevc_plane_desc_s planes;
    memset(&planes, 0, sizeof planes);
    planes.width = width;
    planes.height = height;
    planes.fourcc = HEVC_FOURCC_BGRA;
    planes.plane[0] = frame;
    planes.stride[0] = (int32_t)(4 * width); /* one plane, B, G, R, A in memory order */
    planes.range_mode = range_mode;
    return api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) == 0;
}

/* 0 when every colour sample of `full` is near its `legal` twin stretched from 16..235 to 0..255. */
static int check_ranges(const uint8_t* full, const uint8_t* legal, size_t bytes) {
    int dark = 0, bright = 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (i % 4 == 3)
            continue; /* alpha */
        if (legal[i] < 16 || legal[i] > 235) {
            fprintf(stderr, "legal-range sample %u at byte %zu\n", legal[i], i);
            return 1;
        }
        int expected = ((legal[i] - 16) * 255 + 109) / 219;
        if (full[i] < expected - 2 || full[i] > expected + 2) {
            fprintf(stderr, "full-range sample %u at byte %zu, legal %u\n", full[i], i, legal[i]);
            return 1;
        }
        dark |= full[i] < 16;
        bright |= full[i] > 235;
    }
    if (!dark || !bright) {
        fprintf(stderr, "the full-range frame stays within 16 to 235\n");
        return 1;
    }
    return 0;
}

/* Writes the picture on offer, if there is one: 1 written, 0 none on offer, -1 failed. */
static int take_picture(hevc_dec_api_s* api, const char* path) {
    uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0);
    if ((events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) != (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN))
        return 0;
    hevc_plane_desc_s own;
    memset(&own, 0, sizeof own); /* FourCC 0: the decoder's own planes, which give the size */
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &own, sizeof own) != 0)
        return -1;
    size_t bytes = (size_t)4 * own.width * own.height;
    uint8_t* full = malloc(bytes);
    uint8_t* legal = malloc(bytes);
    int result = -1;
    if (full != NULL && legal != NULL && convert(api, full, own.width, own.height, HEVC_RANGE_TO_FULL) &&
        convert(api, legal, own.width, own.height, HEVC_RANGE_AS_DESCRIBED) && check_ranges(full, legal, bytes) == 0) {
        FILE* output = fopen(path, "wb");
        if (output != NULL && fwrite(full, 1, bytes, output) == bytes && fclose(output) == 0)
            result = 1;
    }
    free(full);
    free(legal);
    return result;
}

int main(int argc, char** argv) {
    static uint8_t buffer[65536];
    FILE* input = argc > 2 ? fopen(argv[1], "rb") : NULL;
    hevc_dec_api_s* api = input != NULL ? createDecoderHEVC(NULL, NULL, NULL) : NULL;
    if (api == NULL)
        return 2;
    int taken = 0;
    for (size_t size; taken == 0 && (size = fread(buffer, 1, sizeof buffer, input)) > 0;) {
        for (const uint8_t* data = buffer; taken == 0 && size > 0;) {
            uint32_t n = api->put(api, data, (uint32_t)size);
            data += n, size -= n;
            taken = take_picture(api, argv[2]);
        }
    }
    while (taken == 0 && api->put(api, NULL, 0) != 0)
        taken = take_picture(api, argv[2]);
    api->release(api);
    fclose(input);
    return taken == 1 ? 0 : 1;
}
