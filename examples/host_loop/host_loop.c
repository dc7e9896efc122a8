/* The smallest complete host: decodes an Annex B file and writes every picture as I420 to standard output. */
#include <stdio.h>
#include <string.h>

#include <quorvane/hevc.h>

static void write_picture(hevc_dec_api_s* api) {
    hevc_plane_desc_s planes;
    memset(&planes, 0, sizeof planes); /* FourCC 0: the decoder's own planes */
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) != 0)
        return;
    for (int p = 0; p < 3; ++p) { /* 8-bit 4:2:0 assumed; see hevcdec for the rest */
        uint32_t w = p ? planes.width / 2 : planes.width, h = p ? planes.height / 2 : planes.height;
        for (uint32_t y = 0; y < h; ++y)
            fwrite(planes.plane[p] + (ptrdiff_t)y * planes.stride[p], 1, w, stdout);
    }
}

static int after_put(hevc_dec_api_s* api) {
    uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0);
    if ((events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) == (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN))
        write_picture(api);
    return (events & HEVC_EVENT_FATAL) == 0;
}

int main(int argc, char** argv) {
    static uint8_t buffer[65536];
    FILE* input = argc > 1 ? fopen(argv[1], "rb") : NULL;
    hevc_dec_api_s* api = input ? createDecoderHEVC(NULL, NULL, NULL) : NULL;
    if (api == NULL)
        return 2;
    int going = 1;
    for (size_t size; going && (size = fread(buffer, 1, sizeof buffer, input)) > 0;) {
        for (const uint8_t* data = buffer; going && size > 0;) { /* put may take fewer bytes than offered */
            uint32_t taken = api->put(api, data, (uint32_t)size);
            data += taken, size -= taken;
            going = after_put(api);
        }
    }
    while (going && api->put(api, NULL, 0) != 0)
        going = after_put(api); /* drain at the end of the stream */
    api->release(api);
    fclose(input);
    return going ? 0 : 1;
}
