/* Drives the session and thread-pool functions through the shared library, as a C host would. */
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvane/hevc.h"

static int failures;

/* The condition is evaluated once, so calls with side effects, such as sessionCreate, can stand
   inside it. The do/while makes the macro a single statement, usable in an if without braces. A
   failure is counted and the run goes on. */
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
    /* A failed malloc hands out nothing and so is not counted; otherwise the balance could not
       return to zero. */
    if (block != NULL) {
        atomic_fetch_add(&live_blocks, 1);
    }
    return block;
}

static void host_free(void* context, void* block) {
    (void)context;
    /* The count drops without a look at block, so the balance holds only if each call passes back
       a block that host_allocate returned. */
    atomic_fetch_sub(&live_blocks, 1);
    free(block);
}

static uint32_t last_status;

static void record_status(void* context, struct hevc_picture_record_s* picture, uint32_t code) {
    (void)context;
    (void)picture;
    /* Only the latest code is kept, so a caller that wants to know whether one call reported
       anything must reset last_status before it. */
    last_status = code;
}

static char last_message[256];

static void record_message(void* context, const char* format, ...) {
    (void)context;
    va_list arguments;
    va_start(arguments, format);
    /* Longer text is cut to the 255 characters that fit and is still terminated, so the prefix
       test on last_message stays within bounds. */
    vsnprintf(last_message, sizeof last_message, format, arguments);
    va_end(arguments);
}

/* A host pool that runs each item inside submit, on the calling thread. */
static void run_inline(qvr_host_pool_s* pool, const qvr_task_item_s* item) {
    (void)pool;
    /* No other thread would pick up a yielded item, so it is run again at once until it reports
       something else; submit therefore returns only when the item is done. */
    while (item->run(item->argument) == QVR_TASK_YIELDED) {
    }
}

static uint32_t one_thread(qvr_host_pool_s* pool) {
    (void)pool;
    return 1;
}

static void* some_queue(qvr_host_pool_s* pool) {
    /* The pool's own address merely serves as a non-null queue. */
    return pool;
}

static void* no_queue(qvr_host_pool_s* pool) {
    (void)pool;
    /* Filling the slot is not what gets a pool refused: this one is set but names no queue, and
       creation is expected to succeed. */
    return NULL;
}

/* Creates a decoder over the host pool; returns whether it was made, with the status and message it gave. */
static int creates_on(qvr_host_pool_s* pool) {
    hevc_create_settings_ext_s extension;
    /* Zeroing each record leaves the slots not set below null, so the pool is the only thing that
       differs from one call to the next. */
    memset(&extension, 0, sizeof extension);
    extension.thread_pool = pool;
    hevc_create_settings_s create;
    memset(&create, 0, sizeof create);
    create.numa_nodes = ~(uint64_t)0;
    create.ext = &extension;
    hevc_host_callbacks_s host;
    memset(&host, 0, sizeof host);
    host.message = record_message;
    hevc_event_callbacks_s events;
    memset(&events, 0, sizeof events);
    events.status = record_status;
    /* Both results are reset before creation, so what a caller reads afterwards comes from this
       attempt and not from an earlier refused pool. */
    last_status = 0xffffffffu;
    last_message[0] = '\0';
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, &create);
    if (api == NULL) {
        return 0;
    }
    api->release(api);
    return 1;
}

/* Arguments that name nothing the library has are refused with the status that says so, before anything is made. */
static void refuse_what_names_nothing(void) {
    static const int32_t kinds[] = {-2, 2, 4, 99, INT32_MIN};
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
        qvr_session_s session;
        sessionDefault(&session, NULL);
        session.pool_kind = kinds[i];
        CHECK(sessionCreate(NULL, &session, NULL) == QVR_SESSION_BAD_ARGUMENT);
        /* A refusal must leave the record without a module or context, so there is nothing to
           destroy before the next kind is tried. */
        CHECK(session.module == NULL && session.context == NULL);
    }

    /* An all-zero processor mask is no empty set: it names every processor, as sessionDefault's mask does. */
    qvr_session_s named, zero;
    sessionDefault(&named, NULL);
    sessionDefault(&zero, NULL);
    /* With a count of 0 the library works the number out from the mask and writes it back, which
       the checks after creation rely on. named keeps sessionDefault's mask; zero has its mask
       cleared next. */
    named.processor_count = zero.processor_count = 0;
    memset(zero.processor_mask, 0, sizeof zero.processor_mask);
    CHECK(sessionCreate(NULL, &named, NULL) == QVR_SESSION_OK);
    CHECK(sessionCreate(NULL, &zero, NULL) == QVR_SESSION_OK);
    CHECK(zero.processor_count != 0 && zero.processor_count == named.processor_count);
    CHECK(memcmp(zero.processor_mask, named.processor_mask, sizeof zero.processor_mask) == 0);
    CHECK(sessionDestroy(&named, NULL) == QVR_SESSION_OK && sessionDestroy(&zero, NULL) == QVR_SESSION_OK);

    /* Host pools: the decoder calls submit and thread_count, so a table without them is refused at creation; the
     * other slots may be null. */
    static const qvr_thread_pool_functions_s minimal = {NULL, NULL, run_inline, NULL, one_thread, NULL};
    /* The third slot is submit, the fifth thread_count and the sixth the queue; each table here
       differs from minimal in one slot. */
    static const qvr_thread_pool_functions_s no_submit = {NULL, NULL, NULL, NULL, one_thread, NULL};
    static const qvr_thread_pool_functions_s no_count = {NULL, NULL, run_inline, NULL, NULL, NULL};
    /* One that names a lock-free queue: the decoder's tasks would wait there for ever. */
    static const qvr_thread_pool_functions_s lock_free = {NULL, NULL, run_inline, NULL, one_thread, some_queue};
    static const qvr_thread_pool_functions_s null_queue = {NULL, NULL, run_inline, NULL, one_thread, no_queue};
    static const struct {
        const qvr_thread_pool_functions_s* functions;
        int made;
    } pools[] = {{NULL, 0}, {&no_submit, 0}, {&no_count, 0}, {&lock_free, 0}, {&minimal, 1}, {&null_queue, 1}};
    for (size_t i = 0; i < sizeof pools / sizeof pools[0]; ++i) {
        /* The pool record lives on this stack frame. That is long enough because creates_on
           releases the decoder before it returns. */
        qvr_host_pool_s pool = {pools[i].functions};
        const int made = creates_on(&pool);
        CHECK(made == pools[i].made);
        /* Status and message are checked only for refused pools; a decoder that was made has no
           failure to report. */
        if (!made) {
            CHECK(last_status == HEVC_STATUS_CREATE_FAILED);
            CHECK(strncmp(last_message, "ERROR: ", 7) == 0);
        }
    }
}

/* Written inside a session and read by the test after a sessionWait that covers the run, so plain
   increments are enough: a counter has one writer at a time. */
struct counter {
    volatile int runs;
    volatile int yields;
};

static struct counter counters[2];

/* Yields three times per run and counts those that succeed. runs goes up last, so a raised count
   means the function got past its yields. */
static void count_runs(qvr_session_s* session) {
    struct counter* counter = &counters[0];
    for (int i = 0; i < 3; ++i) {
        if (sessionYield(session, NULL) == QVR_SESSION_OK) {
            ++counter->yields;
        }
    }
    ++counter->runs;
}

/* Set before the waiting session starts, since its function has no other way to learn which
   session to wait for. */
static qvr_session_s* awaited;

/* Waits for another session from inside this one. */
static void wait_for_other(qvr_session_s* session) {
    (void)session;
    CHECK(sessionWait(awaited, NULL) == QVR_SESSION_OK);
    CHECK(sessionYield(awaited, NULL) == QVR_SESSION_BAD_ARGUMENT); /* not its own task */
    ++counters[1].runs;
}

/* Runs one session repeatedly, then has a second wait for it from inside. Both are destroyed
   before returning, so a caller that passed counting callbacks can expect no live blocks
   afterwards. */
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
    /* One creation serves several runs: after a wait the same session can be started again, and
       runs reads 1, 2, 3. */
    for (int round = 1; round <= 3; ++round) {
        CHECK(sessionStart(&session, NULL) == QVR_SESSION_OK);
        CHECK(sessionWait(&session, NULL) == QVR_SESSION_OK);
        CHECK(counters[0].runs == round);
    }
    /* Three rounds of three successful yields each. */
    CHECK(counters[0].yields == 9);

    qvr_session_s waiter;
    sessionDefault(&waiter, NULL);
    waiter.function = wait_for_other;
    waiter.pool_kind = pool_kind;
    waiter.processor_count = 1;
    counters[1].runs = 0;
    awaited = &session;
    CHECK(sessionCreate(callbacks, &waiter, NULL) == QVR_SESSION_OK);
    /* The awaited session is started first, so the wait inside the other one has a run to wait
       for. */
    CHECK(sessionStart(&session, NULL) == QVR_SESSION_OK);
    CHECK(sessionStart(&waiter, NULL) == QVR_SESSION_OK);
    CHECK(sessionWait(&waiter, NULL) == QVR_SESSION_OK);
    CHECK(counters[1].runs == 1);
    /* This thread did not wait for session itself. The fourth run, after the three rounds, must be
       complete because waiter finishes only after its own wait has returned. */
    CHECK(counters[0].runs == 4);
    CHECK(sessionDestroy(&waiter, NULL) == QVR_SESSION_OK);

    CHECK(sessionDestroy(&session, NULL) == QVR_SESSION_OK);
    /* The record itself still exists, but the first call left no session in it, so a second
       destroy is refused. */
    CHECK(sessionDestroy(&session, NULL) == QVR_SESSION_BAD_ARGUMENT);
}

int main(void) {
    hevc_host_callbacks_s callbacks;
    memset(&callbacks, 0, sizeof(callbacks));
    callbacks.allocate = host_allocate;
    callbacks.free = host_free;

    CHECK(sessionDefault(NULL, NULL) == QVR_SESSION_BAD_ARGUMENT);
    refuse_what_names_nothing();

    run_session(QVR_POOL_LOCKFREE, &callbacks);
    CHECK(atomic_load(&live_blocks) == 0);
    run_session(QVR_POOL_SHARED, &callbacks);
    CHECK(atomic_load(&live_blocks) == 0);
    /* Null callbacks leave host_allocate out of this run, so there is no block count to check
       after it. */
    run_session(QVR_POOL_AUTOMATIC, NULL);

    /* Arguments. */
    qvr_session_s session;
    sessionDefault(&session, NULL);
    /* The last argument is null in all the accepted calls; anything else there is refused. */
    CHECK(sessionCreate(NULL, &session, &session) == QVR_SESSION_BAD_ARGUMENT);
    CHECK(sessionStart(&session, NULL) == QVR_SESSION_BAD_ARGUMENT); /* no task */
    session.numa_node_mask = (uint64_t)1 << 31;                      /* a node no machine here has */
    CHECK(sessionCreate(NULL, &session, NULL) == QVR_SESSION_NO_PROCESSORS);
    CHECK(session.module == NULL);

    /* Thread pools, and a table whose main record holds one that a member joins. */
    qvr_thread_pool_s* pool = NULL;
    CHECK(threadpoolCreate(&callbacks, QVR_POOL_LOCKFREE, NULL, NULL) == QVR_SESSION_BAD_ARGUMENT);
    for (uint32_t kind = 2; kind < 200; kind += 97) { /* 2, 99, 196: no pool of these kinds */
        /* The result pointer must still be null after a refusal, so a caller cannot mistake it for
           a pool. */
        CHECK(threadpoolCreate(&callbacks, kind, NULL, &pool) == QVR_SESSION_BAD_ARGUMENT && pool == NULL);
    }
    /* Joining the main record's pool makes sense only for a member of a table, so it is no kind to
       create a pool of. */
    CHECK(threadpoolCreate(&callbacks, QVR_POOL_JOIN_MAIN, NULL, &pool) == QVR_SESSION_BAD_ARGUMENT);
    CHECK(threadpoolCreate(&callbacks, QVR_POOL_SHARED, NULL, &pool) == QVR_SESSION_OK && pool != NULL);
    CHECK(threadpoolDestroy(pool, NULL) == QVR_SESSION_OK);
    CHECK(threadpoolCreate(&callbacks, (uint32_t)QVR_POOL_AUTOMATIC, NULL, &pool) == QVR_SESSION_OK && pool != NULL);
    CHECK(threadpoolDestroy(pool, NULL) == QVR_SESSION_OK);
    CHECK(threadpoolDestroy(NULL, NULL) == QVR_SESSION_BAD_ARGUMENT);
    /* This pool stays alive to the end: first a decoder must refuse it, then the table's member
       joins it. */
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
    /* The left side runs first, so last_status is read only after creation has had its chance to
       report. */
    CHECK(createDecoderHEVC(NULL, &events, &create) == NULL && last_status == HEVC_STATUS_CREATE_FAILED);

    qvr_session_table_s* table = calloc(1, sizeof(qvr_session_table_s));
    sessionDefault(&table->main, NULL);
    /* The main record is never created as a session; it only carries the pool in its context,
       where the member finds it. */
    table->main.context = pool;
    table->member_count = 1;
    qvr_session_s* member = &table->members[0];
    sessionDefault(member, NULL);
    member->table = table;
    /* The index must match the member's place in the table; sessionDefault leaves it at
       QVR_SESSION_NOT_MEMBER. */
    member->table_index = 0;
    member->pool_kind = QVR_POOL_JOIN_MAIN;
    member->processor_count = 1;
    member->function = count_runs;
    counters[0].runs = counters[0].yields = 0;
    CHECK(sessionCreate(&callbacks, member, NULL) == QVR_SESSION_OK);
    CHECK(sessionStart(member, NULL) == QVR_SESSION_OK);
    CHECK(sessionWait(member, NULL) == QVR_SESSION_OK);
    CHECK(counters[0].runs == 1);
    /* Teardown runs from user to owner: the member, then the pool it joined, then the table that
       holds both records. */
    CHECK(sessionDestroy(member, NULL) == QVR_SESSION_OK);
    CHECK(threadpoolDestroy(pool, NULL) == QVR_SESSION_OK);
    free(table);
    /* The pools and the member above were created with the counting callbacks, so a block left by
       any of them, even a refused creation, would show here. */
    CHECK(atomic_load(&live_blocks) == 0);

    printf("session: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
