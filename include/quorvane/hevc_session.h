/*
 * Sessions and thread pools on the library's own scheduler.
 *
 * A session runs one host function as a task on a worker pool placed on a chosen set of processors. The host
 * fills a qvr_session_s with sessionDefault, edits what it wants, and then uses the record as the session's
 * handle until sessionDestroy:
 *
 *     qvr_session_s session;
 *     sessionDefault(&session, NULL);
 *     session.function = work;            // called with &session on a worker
 *     session.processor_count = 4;
 *     if (sessionCreate(NULL, &session, NULL) == QVR_SESSION_OK) {
 *         sessionStart(&session, NULL);
 *         sessionWait(&session, NULL);     // blocks, or parks the calling session's task
 *         sessionDestroy(&session, NULL);
 *     }
 *
 * Several sessions may share one pool: a session table (qvr_session_table_s) names a main session whose pool
 * its members join (pool kind QVR_POOL_JOIN_MAIN), and spreads the members' processors over the machine. A thread
 * pool made by threadpoolCreate can serve as such a main pool: put it in the main record's context field.
 *
 * Every function returns a QVR_SESSION_* code and takes a trailing reserved argument that must be null. Calls on
 * one record must not overlap its creation or destruction; sessionYield is called only from the session's own
 * function.
 *
 * The header also gives the binary form of a worker pool (qvr_thread_pool_functions_s) and of the unit of work
 * it takes (qvr_task_item_s), which a host implements to hand the decoder a pool of its own.
 */
#ifndef QUORVANE_HEVC_SESSION_H
#define QUORVANE_HEVC_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "hevc_export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct hevc_host_callbacks_s;

/* Results of the session and thread-pool functions. */
#define QVR_SESSION_OK 0u
#define QVR_SESSION_OUT_OF_MEMORY 1u
#define QVR_SESSION_BAD_ARGUMENT 2u
#define QVR_SESSION_NO_PROCESSORS 4u /* sessionCreate: the masks leave no processor */

/* Pool kinds. */
#define QVR_POOL_AUTOMATIC (-1) /* a lock-free pool with fibers, or joining the table's main pool */
#define QVR_POOL_LOCKFREE 0     /* a lock-free worker pool whose tasks are fibers */
#define QVR_POOL_SHARED 1       /* plain operating-system threads fed from one locked queue */
#define QVR_POOL_JOIN_MAIN 3    /* run on the pool of the table's main session */

/* Flags word. */
#define QVR_SESSION_FLAGS_VALUE 0x0FFFFFFFu         /* compared with 0x1000, 0xFFFF and 0xFFFFF to tune the pool */
#define QVR_SESSION_FLAG_NO_WINDOW 0x10000000u      /* a table member keeps every processor of its masks */
#define QVR_SESSION_FLAG_KEEP_IDLE_WAIT 0x20000000u /* leave the pool's idle wait at its default */
#define QVR_SESSION_FLAG_NO_JOIN 0x40000000u        /* never join the table's main pool */
#define QVR_SESSION_FLAG_KEEP_BINDING 0x80000000u   /* leave workers bound to their NUMA node */

#define QVR_SESSION_MASK_WORDS 64
#define QVR_SESSION_NOT_MEMBER 256u /* table index of a session that is no table member */
#define QVR_SESSION_TABLE_MEMBERS 256
#define QVR_SESSION_DEFAULT_STACK 0x10000u

typedef struct qvr_session_s qvr_session_s;

/* The settings and handle of one session, 896 bytes. */
struct qvr_session_s {
    void* task;                        /*   0: the session's task; written by sessionCreate */
    void* module;                      /*   8: the session's allocation context; written by sessionCreate */
    struct qvr_session_table_s* table; /*  16: the host's session table, or null */
    void* callbacks[28];               /*  24: copy of the host callbacks given to sessionCreate */
    /* 248: bit i of word w names processor 64w+i; all words zero name every processor, as after sessionDefault */
    uint64_t processor_mask[QVR_SESSION_MASK_WORDS];
    uint64_t numa_node_mask;                  /* 760: bit n names NUMA node n; only the low 32 bits count */
    uint32_t processor_count;                 /* 768: processors and worker threads wanted; 0 all available */
    uint32_t table_index;                     /* 772: index among the table's members; QVR_SESSION_NOT_MEMBER if none */
    double rate;                              /* 776: how often the work comes, per second; 0 none (tunes idle waits) */
    void* context;                            /* 784: the pool's owner; written by sessionCreate */
    void (*function)(qvr_session_s* session); /* 792: the work, or null for a session without a task */
    void* reserved_800;                       /* 800: 0 */
    int32_t pool_kind;                        /* 808: QVR_POOL_*; any other value: QVR_SESSION_BAD_ARGUMENT */
    int32_t mode;                             /* 812: -1 by default; 0 and 2 change the sizing rules */
    uint32_t reserved_816;                    /* 816: all ones */
    int32_t rate_divisor;                     /* 820: -1 automatic; 0 factor 1, 1 factor 1/3, else 3 */
    uint32_t flags;                           /* 824: QVR_SESSION_FLAG_* and a tuning value */
    uint32_t fiber_stack_size;                /* 828: bytes per fiber stack; 0 means 65,536 */
    uint8_t reserved_832[56];                 /* 832: 0 */
    uint32_t reserved_888;                    /* 888: 0 */
    uint32_t reserved_892;                    /* 892: not written by sessionDefault */
};

QVR_STATIC_ASSERT(sizeof(qvr_session_s) == 896, "qvr_session_s is 896 bytes");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, callbacks) == 24, "qvr_session_s.callbacks");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, processor_mask) == 248, "qvr_session_s.processor_mask");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, numa_node_mask) == 760, "qvr_session_s.numa_node_mask");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, processor_count) == 768, "qvr_session_s.processor_count");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, rate) == 776, "qvr_session_s.rate");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, context) == 784, "qvr_session_s.context");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, function) == 792, "qvr_session_s.function");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, pool_kind) == 808, "qvr_session_s.pool_kind");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, rate_divisor) == 820, "qvr_session_s.rate_divisor");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, flags) == 824, "qvr_session_s.flags");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, fiber_stack_size) == 828, "qvr_session_s.fiber_stack_size");
QVR_STATIC_ASSERT(offsetof(qvr_session_s, reserved_888) == 888, "qvr_session_s.reserved_888");

/* A session table: the main session, then up to 256 members, then how many members are in use. */
typedef struct qvr_session_table_s {
    qvr_session_s main;
    qvr_session_s members[QVR_SESSION_TABLE_MEMBERS];
    uint32_t member_count; /* 230,272 */
} qvr_session_table_s;

QVR_STATIC_ASSERT(offsetof(qvr_session_table_s, member_count) == 230272, "qvr_session_table_s.member_count");

/* An opaque thread pool made by threadpoolCreate. */
typedef struct qvr_thread_pool_s qvr_thread_pool_s;

/* Fills a record with the defaults: every processor and NUMA node, all of them wanted, no table, pool kind
 * automatic, flags 0x0FFFFFFF, 64 KiB fiber stacks. */
QVR_API uint32_t sessionDefault(qvr_session_s* session, void* reserved);
/* Builds the session's pool (or joins the main one) and, when the record names a function, its task. callbacks
 * (may be null) supplies the allocate and free pair for all of the session's memory. */
QVR_API uint32_t sessionCreate(const struct hevc_host_callbacks_s* callbacks, qvr_session_s* session, void* reserved);
/* Runs the session's function once on its pool; again only after the previous run has finished. */
QVR_API uint32_t sessionStart(qvr_session_s* session, void* reserved);
/* Returns when the session's function has returned. Called from another session's function, it parks that
 * session instead of blocking its thread. */
QVR_API uint32_t sessionWait(qvr_session_s* session, void* reserved);
/* Called from the session's own function: lets other work run and continues afterwards. */
QVR_API uint32_t sessionYield(qvr_session_s* session, void* reserved);
/* Waits for a running function, then frees the task, the pool the session made and its allocation context. */
QVR_API uint32_t sessionDestroy(qvr_session_s* session, void* reserved);
/* Makes a thread pool of a kind (QVR_POOL_LOCKFREE, QVR_POOL_SHARED, or QVR_POOL_AUTOMATIC for a lock-free one)
 * over every processor; any other kind gives QVR_SESSION_BAD_ARGUMENT. The pool serves session tables (as the
 * main record's context); it is not a qvr_host_pool_s, and a decoder refuses it as its worker pool. */
QVR_API uint32_t threadpoolCreate(const struct hevc_host_callbacks_s* callbacks, uint32_t pool_kind, void* reserved,
                                  qvr_thread_pool_s** pool);
QVR_API uint32_t threadpoolDestroy(qvr_thread_pool_s* pool, void* reserved);

/* ---------------------------------------------------------------------------------------------------------------
 * The binary form of a worker pool, for hosts that hand the decoder a pool of their own
 * ------------------------------------------------------------------------------------------------------------- */

/* Results of a task item's run function. */
#define QVR_TASK_FINISHED 0u
#define QVR_TASK_YIELDED 2u /* run it again later; any other non-zero value: the owner submits it again */

/* One unit of work, 40 bytes. The item is complete when run returns QVR_TASK_FINISHED, or after any run when it
 * is not resumable; the pool then sets its done_event, if any. The library's own items may be freed or reused as
 * soon as that is done, so a pool reads the fields it needs before it calls run. */
typedef struct qvr_task_item_s {
    uint32_t (*run)(void* argument);
    void* argument;
    /* Null, or the event to set on completion: on Windows an event handle (SetEvent); elsewhere a
     * qvr_done_event_s*, set with event->set(event). */
    void* done_event;
    uint64_t affinity;  /* a thread key a pool may prefer; 0 any */
    uint32_t resumable; /* 0: complete after one run; else complete only when run returns QVR_TASK_FINISHED */
    uint32_t unused;
} qvr_task_item_s;

QVR_STATIC_ASSERT(sizeof(qvr_task_item_s) == 40, "qvr_task_item_s is 40 bytes");

/* A task item's done_event outside Windows: the pool calls set with the record's own address. Other threads may
 * wait on the event, so the pool touches it no more once set returns. */
typedef struct qvr_done_event_s {
    void (*set)(void* event);
} qvr_done_event_s;
QVR_STATIC_ASSERT(offsetof(qvr_task_item_s, resumable) == 32, "qvr_task_item_s.resumable");

typedef struct qvr_host_pool_s qvr_host_pool_s;

/* The six functions of a pool, in this order; each takes the pool first. A decoder calls submit and
 * thread_count of a host pool, which must be set (creation refuses the pool otherwise); the others may be null. */
typedef struct qvr_thread_pool_functions_s {
    void (*destroy)(qvr_host_pool_s* pool, uint32_t flags); /* never called by the library for a host pool */
    /* Returns the failure the pool has met since the last call (0 none: a thread it could not start, say) and
     * clears it. The decoder checks its own pools this way; it does not read a host pool's. */
    uint32_t (*take_status)(qvr_host_pool_s* pool);
    void (*submit)(qvr_host_pool_s* pool, const qvr_task_item_s* item); /* may copy the item or keep its address */
    /* -2 none, -1 the pool's default; the decoder never changes a host pool's thread count. */
    void (*set_thread_count)(qvr_host_pool_s* pool, int32_t count);
    uint32_t (*thread_count)(qvr_host_pool_s* pool); /* the threads that run items */
    /* A host pool returns null (or leaves the slot null); a decoder refuses a pool that answers otherwise. */
    void* (*lockfree_pool)(qvr_host_pool_s* pool);
} qvr_thread_pool_functions_s;

/* A pool is any object that begins with a pointer to its functions. */
struct qvr_host_pool_s {
    const qvr_thread_pool_functions_s* functions;
};

#ifdef __cplusplus
}
#endif

#endif
