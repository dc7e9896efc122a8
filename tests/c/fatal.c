/* After a fatal failure (here: the host's allocator runs dry part-way through a stream) the documented drain
 * loop ends, and once the host has finished the decoder, the same stream decodes again in full, in every
 * threading model at 1 and 8 threads. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvane/hevc.h"

/* Worker threads allocate too, so the counts are updated atomically. */
static long allocations = 0;
static long fail_from = -1;

static void* allocate(void* context, size_t size) {
    (void)context;
    const long call = __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
    const long from = __atomic_load_n(&fail_from, __ATOMIC_RELAXED);
    return from >= 0 && call >= from ? NULL : malloc(size);
}

static void release(void* context, void* block) {
    (void)context;
    free(block);
}

static void ignore(void* context, const char* format, ...) {
    (void)context, (void)format;
}

typedef struct outcome_s {
    int fatal;       /* HEVC_EVENT_FATAL seen */
    int drain_calls; /* end-of-stream calls until one returned 0 */
    int pictures;    /* pictures shown */
} outcome_s;

static outcome_s feed(hevc_dec_api_s* api, const uint8_t* stream, size_t size) {
    outcome_s outcome = {0, 0, 0};
    for (size_t offset = 0; offset < size;) {
        const uint32_t taken = api->put(api, stream + offset, (uint32_t)(size - offset));
        const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0);
        outcome.fatal |= (events & HEVC_EVENT_FATAL) != 0;
        outcome.pictures += (events & HEVC_EVENT_PICTURE_SHOWN) != 0;
        if (taken == 0 && (events & HEVC_EVENT_PICTURE) == 0) {
            break; /* no progress: a fatal failure leaves the rest */
        }
        offset += taken;
    }
    /* The drain as the header shows it, with a bound that only a drain that never ends reaches. */
    for (outcome.drain_calls = 1; outcome.drain_calls < 10000 && api->put(api, NULL, 0) != 0; ++outcome.drain_calls) {
        const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0);
        outcome.fatal |= (events & HEVC_EVENT_FATAL) != 0;
        outcome.pictures += (events & HEVC_EVENT_PICTURE_SHOWN) != 0;
    }
    outcome.fatal |= (api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0) & HEVC_EVENT_FATAL) != 0;
    return outcome;
}

int main(void) {
    char path[1024];
    snprintf(path, sizeof path, "%s/streams/b_deblocked.hevc", QVR_FIXTURES);
    FILE* file = fopen(path, "rb");
    static uint8_t stream[1 << 16];
    const size_t size = file != NULL ? fread(stream, 1, sizeof stream, file) : 0;
    if (file != NULL) {
        fclose(file);
    }
    if (size == 0) {
        fprintf(stderr, "failed: %s\n", path);
        return 1;
    }
    static const int models[] = {-1, 0, 1, 2};
    static const int thread_counts[] = {1, 8};
    int failures = 0, fatal_runs = 0;
    for (size_t m = 0; m < sizeof models / sizeof models[0]; ++m) {
        for (size_t t = 0; t < sizeof thread_counts / sizeof thread_counts[0]; ++t) {
            hevc_host_callbacks_s host;
            memset(&host, 0, sizeof host);
            host.allocate = allocate;
            host.free = release;
            host.message = ignore;
            hevc_dec_api_s* api = createDecoderHEVC(&host, NULL, NULL);
            if (api == NULL) {
                fprintf(stderr, "failed: creation\n");
                return 1;
            }
            api->control(api, (uint32_t)models[m], HEVC_CTRL_SET_THREADING_MODEL, NULL, 0);
            api->control(api, (uint32_t)thread_counts[t], HEVC_CTRL_SET_THREAD_COUNT, NULL, 0);
            /* A clean run counts the allocations; the next runs out of memory a third of the way in. */
            const long start = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
            const outcome_s clean = feed(api, stream, size);
            api->finish(api);
            const long needed = __atomic_load_n(&allocations, __ATOMIC_RELAXED) - start;
            __atomic_store_n(&fail_from, __atomic_load_n(&allocations, __ATOMIC_RELAXED) + needed / 3,
                             __ATOMIC_RELAXED);
            const outcome_s starved = feed(api, stream, size);
            __atomic_store_n(&fail_from, -1, __ATOMIC_RELAXED);
            api->finish(api);
            const outcome_s again = feed(api, stream, size);
            api->release(api);
            fatal_runs += starved.fatal;
            const int ok = !clean.fatal && clean.pictures == 9 && starved.drain_calls < 10000 && !again.fatal &&
                           again.pictures == 9;
            if (!ok) {
                fprintf(stderr,
                        "failed: model %d, %d threads: clean %d pictures; starved fatal %d after %d drain calls; "
                        "again %d pictures, fatal %d\n",
                        models[m], thread_counts[t], clean.pictures, starved.fatal, starved.drain_calls, again.pictures,
                        again.fatal);
                ++failures;
            }
        }
    }
    if (fatal_runs == 0) {
        fprintf(stderr, "failed: no run ran out of memory\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
