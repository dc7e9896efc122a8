/* Loads the shared library at run time, decodes a stream through it and unloads it, twice in one process. Each
 * round must give the expected number of pictures; a library that cannot be unloaded and loaded again cleanly
 * (threads left running, handlers left registered) fails here or crashes.
 *
 * usage: load_twice LIBRARY STREAM PICTURES */
#include <stdio.h>
#include <stdlib.h>

#include <quorvane/hevc.h>

#ifdef _WIN32
#include <windows.h>
typedef HMODULE library_t;
static library_t open_library(const char* path) {
    return LoadLibraryA(path);
}
static void* find_symbol(library_t library, const char* name) {
    return (void*)GetProcAddress(library, name);
}
static int close_library(library_t library) {
    /* FreeLibrary returns nonzero on success, dlclose zero; the result is turned round so that 0
       means unloaded on both platforms. */
    return FreeLibrary(library) ? 0 : 1;
}
#else
#include <dlfcn.h>
typedef void* library_t;
static library_t open_library(const char* path) {
    /* RTLD_NOW resolves every symbol here, so a library with an unresolved function is reported as
       a failed load, not in the middle of a decode. */
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void* find_symbol(library_t library, const char* name) {
    return dlsym(library, name);
}
static int close_library(library_t library) {
    return dlclose(library);
}
#endif

typedef hevc_dec_api_s* (*create_decoder_f)(const hevc_host_callbacks_s*, const hevc_event_callbacks_s*,
                                            const hevc_create_settings_s*);

/* Gives 1 only when both event bits are set, so a picture reported without being shown adds 0. */
static long count_shown(hevc_dec_api_s* api) {
    uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0);
    return (events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) ==
           (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN);
}

/* Returns -1 when no decoder could be created, which differs from a count of 0. */
static long decode(create_decoder_f create, const unsigned char* data, size_t size) {
    hevc_dec_api_s* api = create(NULL, NULL, NULL);
    if (api == NULL)
        return -1;
    long pictures = 0;
    while (size > 0) {
        /* One call may take fewer bytes than offered, so the data advances by what was taken and
           the events are read after every call. */
        uint32_t taken = api->put(api, data, (uint32_t)size);
        data += taken, size -= taken;
        pictures += count_shown(api);
    }
    while (api->put(api, NULL, 0) != 0)
        pictures += count_shown(api);
    /* The call that returned 0 and ended the loop may have brought out a picture too, and the loop
       body did not count it. */
    pictures += count_shown(api);
    api->release(api);
    return pictures;
}

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    FILE* file = fopen(argv[2], "rb");
    if (file == NULL)
        return 2;
    /* Static, as 1 MiB is large for a stack. Of a longer file only the first 1048576 bytes are
       decoded. */
    static unsigned char stream[1 << 20];
    size_t size = fread(stream, 1, sizeof stream, file);
    fclose(file);
    long expected = strtol(argv[3], NULL, 10);
    for (int round = 1; round <= 2; ++round) {
        library_t library = open_library(argv[1]);
        if (library == NULL) {
            fprintf(stderr, "round %d: cannot load %s\n", round, argv[1]);
            return 1;
        }
        /* Looked up afresh in each round, since an address from the first load is invalid after
           the unload. */
        create_decoder_f create = (create_decoder_f)find_symbol(library, "createDecoderHEVC");
        long pictures = create ? decode(create, stream, size) : -1;
        if (pictures != expected) {
            fprintf(stderr, "round %d: %ld pictures, expected %ld\n", round, pictures, expected);
            return 1;
        }
        if (close_library(library) != 0) {
            fprintf(stderr, "round %d: cannot unload the library\n", round);
            return 1;
        }
    }
    return 0;
}
