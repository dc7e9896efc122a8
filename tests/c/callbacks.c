/* A host that calls the decoder back from inside every callback, the message callback included: each getter, each
 * setter (with the value the decoder already has, so that the output stays exact) and each entry that would wait
 * for the decoder. It decodes small fixture streams in every threading model at 1 and 8 threads, with synchronous
 * and asynchronous output, and checks the output's MD5, which calls were refused, and that each refusal came with
 * one "ERROR: " message. Getters answer on any thread; setters work on the thread that is inside the host's entry
 * and are refused on a worker or output thread; waiting entries are refused everywhere. Inside the message
 * callback the refusals come without a text: none may enter the callback while it runs. A stream cut short inside
 * its last picture makes the decoder warn, so that the message callback probes on its own too. Overlapping calls
 * from a second host thread are refused. */
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvane/hevc.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

/* MD5 (RFC 1321) ------------------------------------------------------------------------------------------------ */

typedef struct md5_s {
    uint32_t state[4];
    uint64_t length;
    uint8_t block[64];
} md5_s;

static uint32_t rotate(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

static void md5_block(md5_s* md5, const uint8_t* p) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t m[16], a = md5->state[0], b = md5->state[1], c = md5->state[2], d = md5->state[3];
    for (int i = 0; i < 16; ++i) {
        m[i] = (uint32_t)p[4 * i] | (uint32_t)p[4 * i + 1] << 8 | (uint32_t)p[4 * i + 2] << 16 |
               (uint32_t)p[4 * i + 3] << 24;
    }
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d), g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d, g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d), g = (7 * i) % 16;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b += rotate(a + f + k[i] + m[g], shifts[(i / 16) * 4 + i % 4]);
        a = next;
    }
    md5->state[0] += a, md5->state[1] += b, md5->state[2] += c, md5->state[3] += d;
}

static void md5_init(md5_s* md5) {
    static const uint32_t start[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    memcpy(md5->state, start, sizeof start);
    md5->length = 0;
}

static void md5_add(md5_s* md5, const uint8_t* data, size_t size) {
    while (size > 0) {
        const size_t used = (size_t)(md5->length % 64), take = size < 64 - used ? size : 64 - used;
        memcpy(md5->block + used, data, take);
        md5->length += take, data += take, size -= take;
        if (md5->length % 64 == 0) {
            md5_block(md5, md5->block);
        }
    }
}

static void md5_text(md5_s* md5, char text[33]) {
    const uint64_t bits = md5->length * 8;
    uint8_t tail[8];
    md5_add(md5, (const uint8_t*)"\x80", 1);
    while (md5->length % 64 != 56) {
        md5_add(md5, (const uint8_t*)"", 1);
    }
    for (int i = 0; i < 8; ++i) {
        tail[i] = (uint8_t)(bits >> (8 * i));
    }
    md5_add(md5, tail, 8);
    for (int i = 0; i < 16; ++i) {
        sprintf(text + 2 * i, "%02x", (unsigned)(md5->state[i / 4] >> (8 * (i % 4))) & 0xff);
    }
}

/* The host ------------------------------------------------------------------------------------------------------- */

static int failures = 0;
static _Atomic int callback_failures = 0;

static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

/* Messages arrive on the thread that made the refused call, before it returns. */
static _Thread_local int messages_here = 0;
/* Set on the host's thread while it is inside an entry of the decoder. */
static _Thread_local int inside_entry = 0;
/* Set while the message callback probes on this thread: a refusal made from there sends no text. */
static _Thread_local int inside_message = 0;

typedef struct run_s {
    hevc_dec_api_s* api;
    int model, threads, async;
    md5_s md5;
    _Atomic int pictures;
    /* Callbacks that probed, by where they ran: on the host's thread, or on a worker or output thread. */
    _Atomic int probes_on_entry_thread, probes_elsewhere;
    /* Calls refused as expected. */
    _Atomic int refusals;
    _Atomic int status_probes;
    _Atomic int message_probes;
} run_s;

static void count_message(const char* format) {
    if (strncmp(format, "ERROR: ", 7) == 0) {
        ++messages_here;
    }
}

static void on_message(void* context, const char* format, ...) {
    (void)context;
    count_message(format);
}

static void callback_check(int condition, const char* where, const char* what, uint32_t command) {
    if (!condition) {
        fprintf(stderr, "failed in the %s callback: %s 0x%x\n", where, what, (unsigned)command);
        atomic_fetch_add(&callback_failures, 1);
    }
}

/* The texts that one refused call sends: one, or none from inside the message callback. */
static int refusal_texts(void) {
    return inside_message ? 0 : 1;
}

/* Writes the picture's visible 8-bit 4:2:0 planes into the hash. */
static void hash_planes(run_s* run, const hevc_plane_desc_s* planes) {
    for (int p = 0; p < 3; ++p) {
        const uint32_t w = p != 0 ? (planes->width + 1) / 2 : planes->width;
        const uint32_t h = p != 0 ? (planes->height + 1) / 2 : planes->height;
        for (uint32_t y = 0; y < h; ++y) {
            md5_add(&run->md5, planes->plane[p] + (ptrdiff_t)y * planes->stride[p], w);
        }
    }
    atomic_fetch_add(&run->pictures, 1);
}

/* Every getter; `record` is the picture of an output callback, whose facts the getters must repeat. */
static void call_getters(run_s* run, const char* where, const hevc_picture_record_s* record) {
    hevc_dec_api_s* api = run->api;
    static const uint32_t pointer_getters[][2] = {
        {HEVC_CTRL_GET_SEQUENCE_INFO, 8},     {HEVC_CTRL_GET_SEQUENCE_INFO_EX, 8}, {HEVC_CTRL_GET_PICTURE_INFO, 8},
        {HEVC_CTRL_GET_PICTURE_INFO_EX, 160}, {HEVC_CTRL_GET_USER_DATA_A, 8},      {HEVC_CTRL_GET_USER_DATA_B, 8},
        {HEVC_CTRL_GET_VPS, 67776},           {HEVC_CTRL_GET_SPS, 12384},          {HEVC_CTRL_GET_PPS, 1712},
        {HEVC_CTRL_GET_PICTURE_SEI, 16},      {HEVC_CTRL_GET_LAST_SEI, 16},        {HEVC_CTRL_GET_PICTURE_COLOUR, 152},
    };
    const int before = messages_here;
    api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0);
    api->control(api, 0, HEVC_CTRL_NOP, NULL, 0);
    for (size_t i = 0; i < sizeof pointer_getters / sizeof pointer_getters[0]; ++i) {
        const void* pointer = NULL;
        const uint32_t command = pointer_getters[i][0];
        if (api->control(api, 0, command, &pointer, pointer_getters[i][1]) == 0) {
            callback_check(pointer != NULL, where, "a getter succeeded without a result", command);
        }
    }
    /* Sequence facts come from the stream: every callback after the first SPS finds them. */
    const hevc_sequence_info_s* sequence = NULL;
    callback_check(api->control(api, 0, HEVC_CTRL_GET_SEQUENCE_INFO, &sequence, 8) == 0 && sequence != NULL &&
                       sequence->width != 0,
                   where, "sequence information", HEVC_CTRL_GET_SEQUENCE_INFO);
    uint32_t fourcc = 0;
    const uint32_t field = api->control(api, 0, HEVC_CTRL_GET_PICTURE_FIELD, &fourcc, 4);
    hevc_plane_desc_s planes;
    memset(&planes, 0, sizeof planes);
    const uint32_t got_planes = api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes);
    hevc_frame_s frame;
    memset(&frame, 0, sizeof frame);
    /* A software picture has no frame object: the getter fails, after a look at the picture. */
    callback_check(api->control(api, 0, HEVC_CTRL_GET_FRAME, &frame, sizeof frame) == HEVC_CONTROL_FAILED, where,
                   "frame object of a software picture", HEVC_CTRL_GET_FRAME);
    if (record != NULL) {
        const hevc_picture_info_s* info = NULL;
        callback_check(api->control(api, 0, HEVC_CTRL_GET_PICTURE_INFO, &info, 8) == 0 && info->poc == record->poc,
                       where, "the output picture's information", HEVC_CTRL_GET_PICTURE_INFO);
        callback_check(field == 0 && fourcc == record->fourcc, where, "the output picture's FourCC",
                       HEVC_CTRL_GET_PICTURE_FIELD);
        callback_check(got_planes == 0 && planes.width == record->width && planes.plane[0] == record->plane[0], where,
                       "the output picture's planes", HEVC_CTRL_GET_PLANES);
        if (run->async && got_planes == 0 && record->not_shown == 0) {
            hash_planes(run, &planes);
        }
    }
    callback_check(messages_here == before, where, "a getter sent a message", 0);
}

/* Setters, each with the value the decoder already has. */
static void call_setters(run_s* run, const char* where, int expect_refusal) {
    hevc_dec_api_s* api = run->api;
    const uint32_t setters[][2] = {
        {HEVC_CTRL_SET_OUTPUT_MODE, 0},
        {HEVC_CTRL_SET_FLAGS, 0x10},
        {HEVC_CTRL_SET_INPUT_FRAMING, 0},
        {HEVC_CTRL_SET_DEBLOCKING_MODE, 1},
        {HEVC_CTRL_SET_SAO_MODE, 1},
        {HEVC_CTRL_SET_LOOP_FILTER_MODE, 1},
        {HEVC_CTRL_SET_FIELD_MODE, 0},
        {HEVC_CTRL_SET_EXTRA_PICTURES, 0},
        {HEVC_CTRL_SET_SPEED_LEVEL, 0},
        {HEVC_CTRL_SET_MAX_TEMPORAL_LAYER, 6},
        {HEVC_CTRL_SET_QUALITY_PRESET, 0},
        {HEVC_CTRL_SET_THREAD_COUNT, (uint32_t)run->threads},
        {HEVC_CTRL_SET_THREADING_MODEL, (uint32_t)run->model},
        {HEVC_CTRL_SET_PICTURES_IN_FLIGHT, 0xffffffffu},
        {HEVC_CTRL_ATTACH_USER_DATA_A, 0},
    };
    for (size_t i = 0; i < sizeof setters / sizeof setters[0]; ++i) {
        const int before = messages_here;
        const uint32_t command = setters[i][0];
        const uint32_t status = api->control(api, setters[i][1], command, NULL, 0);
        if (expect_refusal) {
            callback_check(status == HEVC_CONTROL_FAILED && messages_here == before + refusal_texts(), where,
                           "a setter off the host's thread was not refused with one message", command);
            atomic_fetch_add(&run->refusals, 1);
        } else {
            callback_check(status == 0 && messages_here == before, where, "a setter failed", command);
        }
    }
}

/* Entries that wait for the decoder, or take it apart: refused from any callback, each with one message. */
enum { waiting_entries = 7 };

static void call_waiting_entries(run_s* run, const char* where) {
    hevc_dec_api_s* api = run->api;
    static const uint8_t bytes[] = {0, 0, 1, 0x40, 0x01, 0x0c};
    const int texts = refusal_texts();
    int before = messages_here;
    callback_check(api->put(api, bytes, sizeof bytes) == 0 && messages_here == before + texts, where, "put", 0);
    before = messages_here;
    callback_check(api->put(api, NULL, 0) == 0 && messages_here == before + texts, where, "put at the end", 0);
    before = messages_here;
    api->finish(api);
    callback_check(messages_here == before + texts, where, "finish", 0);
    before = messages_here;
    api->release(api);
    callback_check(messages_here == before + texts, where, "release", 0);
    static const uint32_t waiting_controls[] = {HEVC_CTRL_RESET, HEVC_CTRL_RESET_ALT, HEVC_CTRL_SET_ASYNC_OUTPUT};
    for (size_t i = 0; i < sizeof waiting_controls / sizeof waiting_controls[0]; ++i) {
        before = messages_here;
        const uint32_t value = waiting_controls[i] == HEVC_CTRL_SET_ASYNC_OUTPUT ? (uint32_t)run->async : 0;
        callback_check(api->control(api, value, waiting_controls[i], NULL, 0) == HEVC_CONTROL_FAILED &&
                           messages_here == before + texts,
                       where, "a waiting control", waiting_controls[i]);
    }
    atomic_fetch_add(&run->refusals, waiting_entries);
}

static void probe(run_s* run, const char* where, const hevc_picture_record_s* output_record) {
    const int on_entry_thread = inside_entry;
    atomic_fetch_add(on_entry_thread ? &run->probes_on_entry_thread : &run->probes_elsewhere, 1);
    call_getters(run, where, output_record);
    call_setters(run, where, !on_entry_thread);
    call_waiting_entries(run, where);
}

static void on_sps(void* context, hevc_picture_record_s* record, const hevc_sps_s* sps) {
    (void)record, (void)sps;
    probe(context, "SPS", NULL);
}

static void on_slice(void* context, hevc_picture_record_s* record, const hevc_slice_hdr_s* header) {
    (void)record, (void)header;
    probe(context, "slice", NULL);
}

static void on_decoded(void* context, hevc_picture_record_s* record) {
    (void)record;
    probe(context, "picture decoded", NULL);
}

static void on_output(void* context, hevc_picture_record_s* record) {
    probe(context, "picture output", record);
}

static void on_status(void* context, hevc_picture_record_s* record, uint32_t code) {
    (void)record, (void)code;
    atomic_fetch_add(&((run_s*)context)->status_probes, 1);
    probe(context, "status", NULL);
}

/* Every text of the decoder probes, the refusals of the other callbacks' probes included; a text that arrived
 * while the callback runs on this thread would have come back through it without end. */
static void on_probing_message(void* context, const char* format, ...) {
    callback_check(!inside_message, "message", "a text entered the running message callback", 0);
    count_message(format);
    if (inside_message || (strncmp(format, "ERROR: ", 7) != 0 && strncmp(format, "Warning: ", 9) != 0)) {
        return;
    }
    atomic_fetch_add(&((run_s*)context)->message_probes, 1);
    inside_message = 1;
    probe(context, "message", NULL);
    inside_message = 0;
}

static uint8_t* read_file(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    uint8_t* data = NULL;
    long length;
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (length = ftell(file)) <= 0 || fseek(file, 0, SEEK_SET)) {
        if (file != NULL) {
            fclose(file);
        }
        return NULL;
    }
    data = malloc((size_t)length);
    *size = data != NULL ? fread(data, 1, (size_t)length, file) : 0;
    fclose(file);
    return data;
}

static uint32_t entry_put(run_s* run, const uint8_t* data, uint32_t size) {
    inside_entry = 1;
    const uint32_t taken = run->api->put(run->api, data, size);
    inside_entry = 0;
    return taken;
}

/* The host's loop after each put call: a synchronous picture is taken from the put's thread. */
static int after_put(run_s* run) {
    hevc_dec_api_s* api = run->api;
    const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0);
    if (!run->async &&
        (events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) == (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) {
        hevc_plane_desc_s planes;
        memset(&planes, 0, sizeof planes);
        if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) == 0) {
            hash_planes(run, &planes);
        }
    }
    return (events & HEVC_EVENT_FATAL) == 0;
}

/* How a stream is spoilt: not at all, a stretch of its slice data overwritten (pictures fail to decode, and the
 * workers report it), or cut short in the middle of its last slice segment (the decoder warns). A spoilt stream's
 * output is not checked, only the calls. */
enum spoil { intact, damaged, cut };

/* The offset halfway into the last slice segment of an Annex B stream. */
static size_t inside_last_slice(const uint8_t* stream, size_t size) {
    size_t last = 0;
    for (size_t i = 0; i + 3 < size; ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && ((stream[i + 3] >> 1) & 0x3f) < 32) {
            last = i;
        }
    }
    return last + (size - last) / 2;
}

/* Decodes a stream and returns the status callbacks that probed (the message callbacks' in `message_probes`). */
static int decode(const char* name, const char* md5, int pictures, int model, int threads, int async, enum spoil spoil,
                  int* message_probes) {
    char path[1024], text[33], what[256];
    size_t size = 0;
    snprintf(path, sizeof path, "%s/streams/%s", QVR_FIXTURES, name);
    uint8_t* stream = read_file(path, &size);
    check(stream != NULL, path);
    if (stream == NULL) {
        return 0;
    }
    if (spoil == damaged) {
        /* Never a zero byte, so that no start code appears or goes. */
        memset(stream + size / 2, 0xa5, 256);
    } else if (spoil == cut) {
        size = inside_last_slice(stream, size);
    }
    run_s run;
    memset(&run, 0, sizeof run);
    run.model = model, run.threads = threads, run.async = async;
    md5_init(&run.md5);
    hevc_host_callbacks_s host;
    memset(&host, 0, sizeof host);
    host.context = &run;
    host.message = on_probing_message;
    hevc_event_callbacks_s events;
    memset(&events, 0, sizeof events);
    events.sps = on_sps;
    events.slice = on_slice;
    events.picture_decoded = on_decoded;
    events.picture_output = on_output;
    events.status = on_status;
    run.api = createDecoderHEVC(&host, &events, NULL);
    check(run.api != NULL, "creation");
    if (run.api == NULL) {
        free(stream);
        return 0;
    }
    hevc_dec_api_s* api = run.api;
    check(api->control(api, (uint32_t)model, HEVC_CTRL_SET_THREADING_MODEL, NULL, 0) == 0 &&
              api->control(api, (uint32_t)threads, HEVC_CTRL_SET_THREAD_COUNT, NULL, 0) == 0 &&
              api->control(api, (uint32_t)async, HEVC_CTRL_SET_ASYNC_OUTPUT, NULL, 0) == 0,
          "settings");
    int going = 1;
    for (size_t offset = 0; going && offset < size;) {
        const size_t piece = size - offset < 4096 ? size - offset : 4096;
        offset += entry_put(&run, stream + offset, (uint32_t)piece);
        going = after_put(&run);
    }
    while (going && entry_put(&run, NULL, 0) != 0) {
        going = after_put(&run);
    }
    inside_entry = 1;
    api->finish(api); /* the output thread has delivered everything */
    inside_entry = 0;
    md5_text(&run.md5, text);
    snprintf(what, sizeof what, "%s, model %d, %d threads, %s output: %d pictures, MD5 %s", name, model, threads,
             async ? "asynchronous" : "synchronous", atomic_load(&run.pictures), text);
    check(going && (spoil != intact || (strcmp(text, md5) == 0 && atomic_load(&run.pictures) == pictures)), what);
    if (getenv("QVR_CALLBACKS_VERBOSE") != NULL) {
        printf("%s; probes %d on the host's thread, %d elsewhere, %d of them messages; %d refusals\n", what,
               atomic_load(&run.probes_on_entry_thread), atomic_load(&run.probes_elsewhere),
               atomic_load(&run.message_probes), atomic_load(&run.refusals));
    }
    /* Every callback that can run on the host's thread did; the refusals of the waiting entries came each time. */
    check(atomic_load(&run.probes_on_entry_thread) > 0, "callbacks on the host's thread");
    check(atomic_load(&run.refusals) >=
              waiting_entries * (atomic_load(&run.probes_on_entry_thread) + atomic_load(&run.probes_elsewhere)),
          "refusals");
    api->release(api);
    free(stream);
    *message_probes = atomic_load(&run.message_probes);
    return atomic_load(&run.status_probes);
}

/* A second host thread that enters while the first is inside a put call is refused with one message. */
typedef struct overlap_s {
    hevc_dec_api_s* api;
    _Atomic int inside, done;
    int refused;
} overlap_s;

static void on_overlap_slice(void* context, hevc_picture_record_s* record, const hevc_slice_hdr_s* header) {
    overlap_s* overlap = context;
    (void)record, (void)header;
    if (atomic_exchange(&overlap->inside, 1) == 0) {
        while (atomic_load(&overlap->done) == 0) {
        }
    }
}

#ifdef _WIN32
static DWORD WINAPI overlapping_thread(void* argument) {
#else
static void* overlapping_thread(void* argument) {
#endif
    overlap_s* overlap = argument;
    while (atomic_load(&overlap->inside) == 0) {
    }
    static const uint8_t bytes[] = {0, 0, 1, 0x40, 0x01, 0x0c};
    const int before = messages_here;
    int refused = overlap->api->put(overlap->api, bytes, sizeof bytes) == 0;
    refused = refused && overlap->api->control(overlap->api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0) == HEVC_CONTROL_FAILED;
    overlap->api->release(overlap->api); /* refused: the decoder stays */
    overlap->refused = refused && messages_here == before + 3;
    atomic_store(&overlap->done, 1);
    return 0;
}

static void overlapping_entries(void) {
    char path[1024];
    size_t size = 0;
    snprintf(path, sizeof path, "%s/streams/%s", QVR_FIXTURES, "intra.hevc");
    uint8_t* stream = read_file(path, &size);
    overlap_s overlap;
    memset(&overlap, 0, sizeof overlap);
    hevc_host_callbacks_s host;
    memset(&host, 0, sizeof host);
    host.context = &overlap;
    host.message = on_message;
    hevc_event_callbacks_s events;
    memset(&events, 0, sizeof events);
    events.slice = on_overlap_slice;
    overlap.api = createDecoderHEVC(&host, &events, NULL);
    check(stream != NULL && overlap.api != NULL, "overlap set-up");
    if (stream == NULL || overlap.api == NULL) {
        free(stream);
        return;
    }
#ifdef _WIN32
    HANDLE thread = CreateThread(NULL, 0, overlapping_thread, &overlap, 0, NULL);
#else
    pthread_t thread;
    pthread_create(&thread, NULL, overlapping_thread, &overlap);
#endif
    overlap.api->put(overlap.api, stream, (uint32_t)size);
#ifdef _WIN32
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    pthread_join(thread, NULL);
#endif
    check(overlap.refused, "entries from a second thread are refused while one runs");
    check(overlap.api->control(overlap.api, 0, HEVC_CTRL_NOP, NULL, 0) == 0, "the decoder serves once it is free");
    overlap.api->release(overlap.api);
    free(stream);
}

int main(void) {
    /* A B-picture stream, one of wavefront rows and one of tiles, for the pictures and within-picture models. */
    static const struct {
        const char* name;
        const char* md5;
        int pictures;
    } streams[] = {
        {"b_deblocked.hevc", "6de8bfac867bf94af2e641c7b379a1c9", 9},
        {"wavefront.hevc", "4160c5caba6c6023b4ff372cb82e4a49", 9},
        {"tiles.hevc", "d6976b44f9791964bafebae997e7bfa8", 5},
    };
    static const int models[] = {-1, 0, 1, 2};
    static const int thread_counts[] = {1, 8};
    int message_probes = 0;
    for (size_t s = 0; s < sizeof streams / sizeof streams[0]; ++s) {
        for (size_t m = 0; m < sizeof models / sizeof models[0]; ++m) {
            for (size_t t = 0; t < sizeof thread_counts / sizeof thread_counts[0]; ++t) {
                for (int async = 0; async <= 1; ++async) {
                    decode(streams[s].name, streams[s].md5, streams[s].pictures, models[m], thread_counts[t], async,
                           intact, &message_probes);
                }
            }
        }
    }
    int status_probes = 0;
    for (size_t m = 0; m < sizeof models / sizeof models[0]; ++m) {
        for (int async = 0; async <= 1; ++async) {
            status_probes += decode(streams[0].name, streams[0].md5, streams[0].pictures, models[m], 8, async, damaged,
                                    &message_probes);
        }
    }
    check(status_probes > 0, "status callbacks of a damaged stream");
    /* The cut wavefront stream warns of its last slice segment's entry points in every model. */
    for (size_t m = 0; m < sizeof models / sizeof models[0]; ++m) {
        for (size_t t = 0; t < sizeof thread_counts / sizeof thread_counts[0]; ++t) {
            int warnings = 0;
            decode(streams[1].name, streams[1].md5, streams[1].pictures, models[m], thread_counts[t], 0, cut,
                   &warnings);
            check(warnings > 0, "the message callback on a stream cut short");
        }
    }
    overlapping_entries();
    check(atomic_load(&callback_failures) == 0, "calls from inside the callbacks");
    return failures == 0 ? 0 : 1;
}
