/* Drives the session and thread-pool functions through the shared library, as a C host would. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvane/hevc.h"

static int failures;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

/* The host's allocator: counts the blocks it hands out. It is called from every thread, so it is thread-safe. */
static atomic_long live_blocks;

static void* host_allocate(void* context, size_t size) {
    (void)context;
    void* block = malloc(size);
    if (block != NULL) {
        atomic_fetch_add(&live_blocks, 1);
    }
    return block;
}

static void host_free(void* context, void* block) {
    (void)context;
    atomic_fetch_sub(&live_blocks, 1);
    free(block);
}

static uint32_t last_status;

static void record_status(void* context, struct hevc_picture_record_s* picture, uint32_t code) {
    (void)context;
    (void)picture;
    last_status = code;
}

struct counter {
    volatile int runs;
    volatile int yields;
};

static struct counter counters[2];

static void count_runs(qvr_session_s* session) {
    struct counter* counter = &counters[0];
    for (int i = 0; i < 3; ++i) {
        if (sessionYield(session, NULL) == QVR_SESSION_OK) {
            ++counter->yields;
        }
    }
    ++counter->runs;
}

static qvr_session_s* awaited;

/* Waits for another session from inside this one. */
static void wait_for_other(qvr_session_s* session) {
    (void)session;
    CHECK(sessionWait(awaited, NULL) == QVR_SESSION_OK);
    CHECK(sessionYield(awaited, NULL) == QVR_SESSION_BAD_ARGUMENT); /* not its own task */
    ++counters[1].runs;
}

static void run_session(int32_t pool_kind, hevc_host_callbacks_s* callbacks) {
    qvr_session_s session;
    CHECK(sessionDefault(&session, NULL) == QVR_SESSION_OK);
    CHECK(session.table_index == QVR_SESSION_NOT_MEMBER);
    CHECK(session.flags == QVR_SESSION_FLAGS_VALUE);
    CHECK(session.fiber_stack_size == QVR_SESSION_DEFAULT_STACK);
    CHECK(session.pool_kind == QVR_POOL_AUTOMATIC);
    CHECK(session.processor_count >= 1);
    CHECK((session.processor_mask[0] & 1) == 1);

    session.function = count_runs;
    session.pool_kind = pool_kind;
    session.processor_count = 2;
    counters[0].runs = counters[0].yields = 0;
    CHECK(sessionCreate(callbacks, &session, NULL) == QVR_SESSION_OK);
    CHECK(session.task != NULL && session.module != NULL && session.context != NULL);
    CHECK(sessionYield(&session, NULL) == QVR_SESSION_BAD_ARGUMENT); /* not inside the session */
    for (int round = 1; round <= 3; ++round) {
        CHECK(sessionStart(&session, NULL) == QVR_SESSION_OK);
        CHECK(sessionWait(&session, NULL) == QVR_SESSION_OK);
        CHECK(counters[0].runs == round);
    }
    CHECK(counters[0].yields == 9);

    qvr_session_s waiter;
    sessionDefault(&waiter, NULL);
    waiter.function = wait_for_other;
    waiter.pool_kind = pool_kind;
    waiter.processor_count = 1;
    counters[1].runs = 0;
    awaited = &session;
    CHECK(sessionCreate(callbacks, &waiter, NULL) == QVR_SESSION_OK);
    CHECK(sessionStart(&session, NULL) == QVR_SESSION_OK);
    CHECK(sessionStart(&waiter, NULL) == QVR_SESSION_OK);
    CHECK(sessionWait(&waiter, NULL) == QVR_SESSION_OK);
    CHECK(counters[1].runs == 1);
    CHECK(counters[0].runs == 4);
    CHECK(sessionDestroy(&waiter, NULL) == QVR_SESSION_OK);

    CHECK(sessionDestroy(&session, NULL) == QVR_SESSION_OK);
    CHECK(sessionDestroy(&session, NULL) == QVR_SESSION_BAD_ARGUMENT);
}

int main(void) {
    hevc_host_callbacks_s callbacks;
    memset(&callbacks, 0, sizeof(callbacks));
    callbacks.allocate = host_allocate;
    callbacks.free = host_free;

    CHECK(sessionDefault(NULL, NULL) == QVR_SESSION_BAD_ARGUMENT);

    run_session(QVR_POOL_LOCKFREE, &callbacks);
    CHECK(atomic_load(&live_blocks) == 0);
    run_session(QVR_POOL_SHARED, &callbacks);
    CHECK(atomic_load(&live_blocks) == 0);
    run_session(QVR_POOL_AUTOMATIC, NULL);

    /* Arguments. */
    qvr_session_s session;
    sessionDefault(&session, NULL);
    CHECK(sessionCreate(NULL, &session, &session) == QVR_SESSION_BAD_ARGUMENT);
    CHECK(sessionStart(&session, NULL) == QVR_SESSION_BAD_ARGUMENT); /* no task */
    session.numa_node_mask = (uint64_t)1 << 31;                      /* a node no machine here has */
    CHECK(sessionCreate(NULL, &session, NULL) == QVR_SESSION_NO_PROCESSORS);
    CHECK(session.module == NULL);

    /* Thread pools, and a table whose main record holds one that a member joins. */
    qvr_thread_pool_s* pool = NULL;
    CHECK(threadpoolCreate(&callbacks, QVR_POOL_LOCKFREE, NULL, NULL) == QVR_SESSION_BAD_ARGUMENT);
    for (uint32_t kind = 2; kind < 200; kind += 97) { /* 2, 99, 196: no pool of these kinds */
        CHECK(threadpoolCreate(&callbacks, kind, NULL, &pool) == QVR_SESSION_BAD_ARGUMENT && pool == NULL);
    }
    CHECK(threadpoolCreate(&callbacks, QVR_POOL_JOIN_MAIN, NULL, &pool) == QVR_SESSION_BAD_ARGUMENT);
    CHECK(threadpoolCreate(&callbacks, QVR_POOL_SHARED, NULL, &pool) == QVR_SESSION_OK && pool != NULL);
    CHECK(threadpoolDestroy(pool, NULL) == QVR_SESSION_OK);
    CHECK(threadpoolCreate(&callbacks, (uint32_t)QVR_POOL_AUTOMATIC, NULL, &pool) == QVR_SESSION_OK && pool != NULL);
    CHECK(threadpoolDestroy(pool, NULL) == QVR_SESSION_OK);
    CHECK(threadpoolDestroy(NULL, NULL) == QVR_SESSION_BAD_ARGUMENT);
    CHECK(threadpoolCreate(&callbacks, QVR_POOL_LOCKFREE, NULL, &pool) == QVR_SESSION_OK && pool != NULL);

    /* Such a pool owns a session pool and is no host pool: a decoder refuses it rather than calling into it. */
    hevc_create_settings_ext_s extension;
    memset(&extension, 0, sizeof extension);
    extension.thread_pool = (qvr_host_pool_s*)(void*)pool;
    hevc_create_settings_s create;
    memset(&create, 0, sizeof create);
    create.ext = &extension;
    hevc_event_callbacks_s events;
    memset(&events, 0, sizeof events);
    events.status = record_status;
    last_status = 0xffffffffu;
    CHECK(createDecoderHEVC(NULL, &events, &create) == NULL && last_status == HEVC_STATUS_CREATE_FAILED);

    qvr_session_table_s* table = calloc(1, sizeof(qvr_session_table_s));
    sessionDefault(&table->main, NULL);
    table->main.context = pool;
    table->member_count = 1;
    qvr_session_s* member = &table->members[0];
    sessionDefault(member, NULL);
    member->table = table;
    member->table_index = 0;
    member->pool_kind = QVR_POOL_JOIN_MAIN;
    member->processor_count = 1;
    member->function = count_runs;
    counters[0].runs = counters[0].yields = 0;
    CHECK(sessionCreate(&callbacks, member, NULL) == QVR_SESSION_OK);
    CHECK(sessionStart(member, NULL) == QVR_SESSION_OK);
    CHECK(sessionWait(member, NULL) == QVR_SESSION_OK);
    CHECK(counters[0].runs == 1);
    CHECK(sessionDestroy(member, NULL) == QVR_SESSION_OK);
    CHECK(threadpoolDestroy(pool, NULL) == QVR_SESSION_OK);
    free(table);
    CHECK(atomic_load(&live_blocks) == 0);

    printf("session: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
