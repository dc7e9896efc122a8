/* The smallest complete host: decodes an Annex B file and writes every picture as I420 to a file.
 * usage: host_loop INPUT.hevc OUTPUT.yuv */
#include <stdio.h>
#include <string.h>

#include <quorvane/hevc.h>

static void write_picture(hevc_dec_api_s* api, FILE* output) {
    hevc_plane_desc_s planes;
    memset(&planes, 0, sizeof planes); /* FourCC 0: the decoder's own planes */
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) != 0)
        return;
    for (int p = 0; p < 3; ++p) { /* 8-bit 4:2:0 assumed; see hevcdec for the rest */
        uint32_t w = p ? planes.width / 2 : planes.width, h = p ? planes.height / 2 : planes.height;
        for (uint32_t y = 0; y < h; ++y)
            fwrite(planes.plane[p] + (ptrdiff_t)y * planes.stride[p], 1, w, output);
    }
}

static int after_put(hevc_dec_api_s* api, FILE* output) {
    uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0);
    if ((events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) == (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN))
        write_picture(api, output);
    return (events & HEVC_EVENT_FATAL) == 0;
}

int main(int argc, char** argv) {
    static uint8_t buffer[65536];
    FILE* input = argc > 2 ? fopen(argv[1], "rb") : NULL;
    FILE* output = input ? fopen(argv[2], "wb") : NULL; /* binary: text mode would alter the samples on Windows */
    hevc_dec_api_s* api = output ? createDecoderHEVC(NULL, NULL, NULL) : NULL;
    if (api == NULL)
        return 2;
    int going = 1;
    for (size_t size; going && (size = fread(buffer, 1, sizeof buffer, input)) > 0;) {
        for (const uint8_t* data = buffer; going && size > 0;) { /* put may take fewer bytes than offered */
            uint32_t taken = api->put(api, data, (uint32_t)size);
            data += taken, size -= taken;
            going = after_put(api, output);
        }
    }
    while (going && api->put(api, NULL, 0) != 0)
        going = after_put(api, output); /* drain at the end of the stream */
    api->release(api);
    fclose(input);
    return fclose(output) == 0 && going ? 0 : 1;
}
