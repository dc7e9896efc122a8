/*
 * Decoder creation, the decoder's function table, its controls, events and records.
 *
 * A host creates one decoder per stream, feeds it an Annex B byte stream in pieces of any size, and takes each
 * decoded picture out after the decoder has raised the picture event. Every record below is fixed byte for byte;
 * the sizes and offsets are asserted at the end of the header.
 *
 * The host's loop:
 *
 *     hevc_dec_api_s* api = createDecoderHEVC(NULL, NULL, NULL);
 *     while (left > 0) {
 *         uint32_t n = api->put(api, data, left > 65536 ? 65536 : left);
 *         data += n, left -= n;
 *         take_pictures(api);
 *     }
 *     while (api->put(api, NULL, 0) != 0) take_pictures(api);
 *     take_pictures(api);
 *     api->release(api);
 *
 * where take_pictures reads the event word and fetches the planes of a picture that is ready:
 *
 *     uint32_t ev = api->control(api, 0, HEVC_CTRL_GET_EVENTS, NULL, 0);
 *     if ((ev & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) == (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) {
 *         hevc_plane_desc_s planes = {0};
 *         api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes);
 *         ...write planes.plane[0..2] row by row...
 *     }
 *
 * A put call returns early (with fewer bytes taken than offered) when a picture is ready; the planes stay valid
 * until the next put call. After HEVC_EVENT_FATAL the end-of-stream put returns 0, so the drain ends; finish
 * makes the decoder ready for a stream again. Entries of one decoder must not be called from two threads at
 * once: a call made while another host thread is inside one (also release) is refused with an "ERROR: " text.
 * Calls from inside the decoder's own callbacks follow the contract at hevc_event_callbacks_s.
 */
#ifndef QUORVANE_HEVC_DECODER_H
#define QUORVANE_HEVC_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "hevc_export.h"
#include "hevc_params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter-set, slice and SEI records; their layouts are given by the parameter-set header. */
struct hevc_vps_s;
struct hevc_sps_s;
struct hevc_pps_s;
struct hevc_slice_hdr_s;
struct hevc_sei_payload_s;
struct hevc_nal_unit_s;
struct hevc_picture_record_s;

/* ---------------------------------------------------------------------------------------------------------------
 * Records the host hands over at creation
 * ------------------------------------------------------------------------------------------------------------- */

/* Allocation and message callbacks, 28 slots. Every slot may be null. The allocate and free pair is used only
 * when both are set; otherwise the process heap serves. The record is copied at creation.
 *
 * The message callbacks run on the thread of the call that raised the text, before that call returns: the host's
 * thread inside createDecoderHEVC, put, control, finish or release, or the thread of an event callback whose call
 * into the decoder was refused or warned (a worker, the output thread). A message callback may call its decoder
 * back as code on that thread may: from inside the host's entry as an event callback there may
 * (hevc_event_callbacks_s), from a worker or the output thread as a callback there may. A text raised while the
 * same callback runs on that thread for the same context (the refusal of a call it makes, say) is dropped instead
 * of being sent into it, so a callback that answers a text by calling the decoder cannot recurse; the refused
 * call still returns its failure. */
typedef struct hevc_host_callbacks_s {
    void* context;                                           /* handed back as the first argument of every callback */
    void* (*allocate)(void* context, size_t size);           /* 8 */
    void (*free)(void* context, void* block);                /* 16 */
    void* unused_3[3];                                       /* 24: not read */
    void (*message)(void* context, const char* format, ...); /* 48: "ERROR: " and "Warning: " texts, printf-like */
    void* unused_7;                                          /* 56 */
    void (*converter_message_a)(void* context, const char* format, ...); /* 64: read by the colour converter */
    void (*converter_message_b)(void* context, const char* format, ...); /* 72: read by the colour converter */
    void* unused_10;                                                     /* 80 */
    void* converter_query;                                               /* 88: read by the colour converter */
    void* unused_12[16];                                                 /* 96..223: not read */
} hevc_host_callbacks_s;

/* Event callbacks, 13 slots; each event callback receives the host context and the picture's record. The record
 * is copied at creation (slots 0 to 11); the object of slot 12 and the host context must outlive the decoder.
 *
 * A callback may call its decoder back. On the host's thread, inside the host's put, control or finish call (every
 * callback but those marked below), getters and setters work as from the host. On a worker (picture_decoded of a
 * decoded picture and status HEVC_STATUS_PICTURE_DAMAGED, except in model 0) getters answer as when no picture is
 * current; on the output thread under asynchronous output, the picture_output callback's getters answer for the
 * picture being output, picture_dropped's as when no picture is current; there a getter's result belongs to that
 * thread, and setters are refused. From any callback put, finish, release, HEVC_CTRL_RESET, HEVC_CTRL_RESET_ALT,
 * HEVC_CTRL_SET_ASYNC_OUTPUT, HEVC_CTRL_SET_ACCELERATION and HEVC_CTRL_SET_HARDWARE_DEVICE are refused: they would
 * wait for the decoder itself. A refused call returns HEVC_CONTROL_FAILED (put 0; finish and release do nothing)
 * after one "ERROR: " text. Getters are the HEVC_CTRL_GET_* controls (but HEVC_CTRL_GET_HARDWARE_ADAPTERS, which
 * may create the decoder's backend and counts as a setter), HEVC_CTRL_NOP and the frame-object controls. Inside a
 * synchronous picture_output, HEVC_CTRL_GET_AND_CLEAR_EVENTS clears the picture events that the host's loop after
 * put waits for: use HEVC_CTRL_GET_EVENTS there. */
typedef struct hevc_event_callbacks_s {
    /* 0 to 5: on the host's thread, inside put. */
    void (*vps)(void* context, struct hevc_picture_record_s* picture, const struct hevc_vps_s* vps);
    void (*sps)(void* context, struct hevc_picture_record_s* picture, const struct hevc_sps_s* sps);
    void (*pps)(void* context, struct hevc_picture_record_s* picture, const struct hevc_pps_s* pps);
    void (*sei)(void* context, struct hevc_picture_record_s* picture, const struct hevc_sei_payload_s* first,
                uint8_t count);
    void (*slice)(void* context, struct hevc_picture_record_s* picture, const struct hevc_slice_hdr_s* header);
    void (*nal_unit)(void* context, struct hevc_picture_record_s* picture, const struct hevc_nal_unit_s* unit);
    void (*user_event)(void* context, struct hevc_picture_record_s* picture);
    /* 56: on a worker; on the host's thread inside put in model 0, and in every model for a picture that is not
     * decoded (a skipped RASL picture, one above the temporal layer limit or left out by the output mode) */
    void (*picture_decoded)(void* context, struct hevc_picture_record_s* picture);
    /* 64: ready for output; on the host's thread inside put, or with HEVC_CTRL_SET_ASYNC_OUTPUT on the output
     * thread */
    void (*picture_output)(void* context, struct hevc_picture_record_s* picture);
    /* 72: a picture not to be shown; on the host's thread inside put, or with HEVC_CTRL_SET_ASYNC_OUTPUT on the
     * output thread */
    void (*picture_dropped)(void* context, struct hevc_picture_record_s* picture);
    /* 80: record may be null; code is one of HEVC_STATUS_*. Status HEVC_STATUS_PICTURE_DAMAGED and the
     * picture_decoded event may come from one of the decoder's worker threads, the other codes come on the host's
     * thread; those two callbacks are never entered twice at once, on any thread. */
    void (*status)(void* context, struct hevc_picture_record_s* picture, uint32_t code);
    void* allocator_hooks; /* 88: allocation hooks record of the decoder's module, or null; not a callback */
    /* 96: a host object implementing the decoder's callback interface; when set it receives every report and the
     * event word and slots 0 to 10 stay unused. */
    void* callbacks_object;
} hevc_event_callbacks_s;

/* Optional creation settings. */
typedef struct hevc_create_settings_s {
    /* NUMA nodes of the decoder's memory and threads: 0 the nodes of the process affinity, all ones every node,
     * else the low 32 bits are a node mask. */
    uint64_t numa_nodes;
    uint8_t flags; /* HEVC_CREATE_UNBOUND_WORKERS */
    uint8_t reserved[15];
    const struct hevc_create_settings_ext_s* ext; /* 24: or null */
} hevc_create_settings_s;

#define HEVC_CREATE_UNBOUND_WORKERS 0x01u /* the decoder's own worker threads are not bound to NUMA nodes */

struct qvr_host_pool_s;

/* Further settings; only the host worker pool is read. */
typedef struct hevc_create_settings_ext_s {
    uint8_t reserved[512];
    /* 512: a pool of the host's own (hevc_session.h: an object that begins with a pointer to its
     * qvr_thread_pool_functions_s) to run the decoder's tasks on, or null; it must outlive the decoder. Creation
     * refuses (status HEVC_STATUS_CREATE_FAILED and an "ERROR: " message) a pool whose function table is null or
     * lacks submit or thread_count, one whose lockfree_pool answers anything but null, and a pool made by
     * threadpoolCreate, which owns a session pool and is not such an object. */
    struct qvr_host_pool_s* thread_pool;
} hevc_create_settings_ext_s;

/* ---------------------------------------------------------------------------------------------------------------
 * The function table
 * ------------------------------------------------------------------------------------------------------------- */

typedef struct hevc_dec_api_s hevc_dec_api_s;

struct hevc_dec_api_s {
    uint32_t (*reserved_0)(hevc_dec_api_s* api);
    uint32_t (*reserved_1)(hevc_dec_api_s* api);
    uint32_t (*reserved_2)(hevc_dec_api_s* api);
    /* Takes up to size bytes of the stream and returns how many it took; it returns early when a picture is ready
     * or an event the host waits for was raised. Null data marks the end of the stream: call it again until it
     * returns 0, taking the pictures it raises in between. */
    uint32_t (*put)(hevc_dec_api_s* api, const uint8_t* data, uint32_t size);
    uint32_t (*reserved_4)(hevc_dec_api_s* api);
    /* Runs one HEVC_CTRL_* command; returns 0, the event word for the event commands, or 0xffffffff on failure. */
    uint32_t (*control)(hevc_dec_api_s* api, uint32_t value, uint32_t command, void* data, uint32_t size);
    uint32_t (*reserved_6)(hevc_dec_api_s* api);
    /* Empties the decoder (discarding pictures not yet taken) and keeps its settings; decoding may resume. */
    void (*finish)(hevc_dec_api_s* api);
    /* Destroys the decoder; the table must not be used afterwards. */
    void (*release)(hevc_dec_api_s* api);
    void* reserved_9;
    void* handle; /* the decoder behind the table; release frees the table with it */
    void* reserved_11[3];
};

/* Creates a decoder; every argument may be null. The three records are copied or read at once and need not outlive
 * the call; what they point to (the host context, a callbacks object, a host thread pool) must outlive the decoder.
 * Returns null (after status HEVC_STATUS_CREATE_FAILED) when memory or the colour converter cannot be had. */
QVR_API hevc_dec_api_s* createDecoderHEVC(const hevc_host_callbacks_s* host, const hevc_event_callbacks_s* events,
                                          const hevc_create_settings_s* settings);

/* HEVC_GET_API_INFO gives the information function; any other id gives null. */
QVR_API void* getApiDecoderHEVC(int32_t id);

#define HEVC_GET_API_INFO 1

/* The information function that getApiDecoderHEVC(HEVC_GET_API_INFO) returns (it has no export of its own):
 * info(id, out) writes what id names to out and returns 0, or returns 1 for a null out or another id. */
typedef uint32_t (*hevc_get_info_fn)(uint32_t id, void* out);

#define HEVC_INFO_API_VERSION 3 /* writes u32 1 */
#define HEVC_INFO_VERSION 4     /* writes the 9 characters of the version, without a terminating zero */
#define HEVC_INFO_PLATFORM 5    /* writes the 14 characters of the platform name, without a terminating zero */

/* ---------------------------------------------------------------------------------------------------------------
 * Controls: control(api, value, command, data, size)
 *
 * Settings take the value and ignore data and size. Queries that hand out a record of the decoder take in data
 * the address of a pointer, write the record's address there and leave the record itself where it is (valid
 * until the next control of the same kind, or for picture data until the picture is released); they never copy
 * a record into host memory. Their size rules differ, and are kept as they stand because hosts rely on them:
 * some want the size of a pointer (8), some that of the record the pointer will point to, some either. The
 * comment of each query says what data points to and what size it takes ("data: T**, size >= N"). Queries of the
 * picture take a field selector as the value: 0 the current picture; with a field mode set
 * (HEVC_CTRL_SET_FIELD_MODE), 1 and 2 the top and the bottom field of its pair.
 * ------------------------------------------------------------------------------------------------------------- */

#define HEVC_CTRL_RESET 0x10000u           /* empties the decoder, keeps the backend */
#define HEVC_CTRL_RESET_ALT 0x1000cu       /* the same */
#define HEVC_CTRL_SET_OUTPUT_MODE 0x10001u /* value 0..4: 0 all, 1 no B, 2 I only, 3 none, 4 references only */
/* Bit 0x10: field pairing and output in display order (the default is set). Without it each picture is output as
 * soon as it is decoded, in decoding order, and a field mode cannot be set. All of 0x1e000: the information
 * overlay on converted frames. */
#define HEVC_CTRL_SET_FLAGS 0x10002u
#define HEVC_CTRL_GET_EVENTS 0x10003u /* returns the event word */
/* data: const hevc_sequence_info_s**, size >= 8; the first 28 bytes of the record are filled (the _EX form: all
 * 48). Fails before any SPS. */
#define HEVC_CTRL_GET_SEQUENCE_INFO 0x10004u
/* data: const hevc_picture_info_s**, size exactly 8 or >= 32 (the _EX form: 8 or >= 160); the first 32 bytes
 * (the _EX form: 116) are filled. Fails without a current picture. */
#define HEVC_CTRL_GET_PICTURE_INFO 0x10006u
/* data: hevc_plane_desc_s*, size >= 88 (sizeof(hevc_plane_desc_s)); the record itself is read and written: with
 * FourCC 0 it receives the decoder's own planes (their FourCC is listed at hevc_plane_desc_s). */
#define HEVC_CTRL_GET_PLANES 0x10007u
#define HEVC_CTRL_ATTACH_USER_DATA_A 0x10008u   /* data: bytes, size their count; up to 256 go with the next picture */
#define HEVC_CTRL_GET_USER_DATA_A 0x10009u      /* data: const hevc_user_data_s**; size not checked */
#define HEVC_CTRL_GET_AND_CLEAR_EVENTS 0x10010u /* returns the event word and clears it */
#define HEVC_CTRL_GET_SEQUENCE_INFO_EX 0x10014u /* as GET_SEQUENCE_INFO, all 48 bytes */
#define HEVC_CTRL_GET_PICTURE_INFO_EX 0x1000fu  /* as GET_PICTURE_INFO: size 8 or >= 160, 116 bytes filled */
#define HEVC_CTRL_GET_USER_DATA_B 0x10021u      /* data: const hevc_user_data_b_s**, size non-zero */
#define HEVC_CTRL_ATTACH_USER_DATA_B 0x10025u   /* as ATTACH_USER_DATA_A for ring B */
#define HEVC_CTRL_SET_INPUT_FRAMING 0x10081u    /* 0 byte stream, 1 a call ends a unit, 2 a call ends a picture */
#define HEVC_CTRL_SET_DEBLOCKING_MODE 0x10082u  /* 0 off, 1 on, 2 reference pictures only */
#define HEVC_CTRL_SET_SAO_MODE 0x10083u         /* 0 off, 1 on, 2 reference pictures only */
#define HEVC_CTRL_SET_ASYNC_OUTPUT 0x10084u     /* non-zero: pictures are handed out from an output thread */
#define HEVC_CTRL_SET_LOOP_FILTER_MODE 0x10085u /* both of the above modes */
/* Field mode: how the two fields of a field-coded stream (field_seq_flag 1) reach the host at selector 0.
 * 0: each field is a picture of its own. Otherwise a pair is fetched once, as one frame of twice the field
 * height with the top field on the even rows: HEVC_CTRL_GET_PLANES with FourCC 0 describes that frame (valid
 * until the next put), a FourCC converts it into the host's planes. Into a FourCC, 2 delivers only the top
 * field and 3 only the bottom field; 1 also asks the converter to deinterlace the woven frame; 4 keeps the
 * previous choice (a plain weave after creation). Selectors 1 and 2 always fetch one field. */
#define HEVC_CTRL_SET_FIELD_MODE 0x10086u         /* 0..4; non-zero needs field pairing allowed */
#define HEVC_CTRL_SET_EXTRA_PICTURES 0x10089u     /* low byte, at most 116 pictures the host may hold */
#define HEVC_CTRL_SET_SPEED_LEVEL 0x1008au        /* 0 exact, 1 and 2 round motion vectors; others fail */
#define HEVC_CTRL_FRAME_OBJECT_1 0x1008bu         /* data: hevc_picture_record_s*, size >= 496; takes a reference */
#define HEVC_CTRL_FRAME_OBJECT_2 0x1008cu         /* data: hevc_picture_record_s*, size >= 496; drops it again */
#define HEVC_CTRL_SET_MAX_TEMPORAL_LAYER 0x1008du /* low byte 0..6 */
#define HEVC_CTRL_SET_QUALITY_PRESET 0x1008fu     /* 1 filters on reference pictures, 2..4 faster, else default */
/* data: const hevc_vps_s** (hevc_sps_s**, hevc_pps_s**), size at least that of the record, 67776 (12384, 1712),
 * although only the pointer is written: the selected picture's parameter set, or the last one announced. */
#define HEVC_CTRL_GET_VPS 0x10090u
#define HEVC_CTRL_GET_SPS 0x10091u
#define HEVC_CTRL_GET_PPS 0x10092u
/* Stop on every header; skips every picture until SET_OUTPUT_MODE. The value is not read. */
#define HEVC_CTRL_ENABLE_HEADER_EVENTS 0x101b3u
#define HEVC_CTRL_SET_THREAD_COUNT 0x101b5u /* low 16 bits: 1 to 16384 workers, 0 or 0xffff automatic; others fail */
/* data: const hevc_sei_list_s**, size >= 16: the selected picture's SEI messages. The pointer is written even
 * when the picture has none and the control fails. */
#define HEVC_CTRL_GET_PICTURE_SEI 0x101b6u
/* 0 single thread, 1 several pictures, 2 within a picture, 0xffffffff (-1) automatic; others fail */
#define HEVC_CTRL_SET_THREADING_MODEL 0x101b7u
#define HEVC_CTRL_NOP 0x10202u
#define HEVC_CTRL_SET_PICTURES_IN_FLIGHT 0x10302u /* -1 automatic, 0..255 */
#define HEVC_CTRL_GET_LAST_SEI 0x10303u           /* data: const hevc_sei_payload_s**, size >= 16: the last announced */
/* data: the host's device itself, not a pointer to it (an ID3D11Device* for acceleration 2, an
 * IDirect3DDeviceManager9* for 1), or null; size is not read. Low byte of value: the adapter's index in
 * HEVC_CTRL_GET_HARDWARE_ADAPTERS' list, 0xff automatic. Fails in software mode and while a picture is in work. */
#define HEVC_CTRL_SET_HARDWARE_DEVICE 0x10304u
#define HEVC_CTRL_GET_PICTURE_FIELD 0x10305u /* data: uint32_t*, size >= 4: FourCC of the current picture */
/* data: 16 bytes {u64 count, adapter list}; size exactly 16. Creates the backend when there is none, so a callback
 * off the host's thread is refused it as a setter. */
#define HEVC_CTRL_GET_HARDWARE_ADAPTERS 0x200000u
#define HEVC_CTRL_SET_ACCELERATION 0x200001u /* 1 Direct3D 9Ex, 2 Direct3D 11, any other value software */
#define HEVC_CTRL_GET_FRAME 0x200002u        /* data: hevc_frame_s*, size >= 496; hardware pictures only */
/* data: const hevc_colour_desc_s**, size >= 152 (the record's size, although only the pointer is written): the
 * colour description of the current picture as the stream signals it. */
#define HEVC_CTRL_GET_PICTURE_COLOUR 0x300008u
/* data: const hevc_colour_desc_s*, size >= 152: the description is checked and copied. B overrides the fields
 * it sets of the picture's own description (the source); A sets those of the frame the host receives (the
 * destination), which starts as a copy of the source's. */
#define HEVC_CTRL_SET_OUTPUT_COLOUR_B 0x300009u
#define HEVC_CTRL_SET_OUTPUT_COLOUR_A 0x300010u

#define HEVC_CONTROL_FAILED 0xffffffffu

/* ---------------------------------------------------------------------------------------------------------------
 * Events and status codes
 * ------------------------------------------------------------------------------------------------------------- */

#define HEVC_EVENT_STOPPED 0x1u               /* put returned early because an awaited event was raised */
#define HEVC_EVENT_STREAM_ERROR 0x2u          /* status HEVC_STATUS_STREAM_ERROR was reported */
#define HEVC_EVENT_SPS 0x100u                 /* an SPS was announced; part of every picture event */
#define HEVC_EVENT_NAL_TYPE_5 0x400u          /* a NAL unit of type 5 was announced */
#define HEVC_EVENT_PPS 0x800u                 /* a PPS was announced; part of every picture event */
#define HEVC_EVENT_PICTURE_SHOWN 0x100000u    /* the picture ready for output is to be shown */
#define HEVC_EVENT_PICTURE 0x200000u          /* a picture is ready for output (or dropped, without SHOWN) */
#define HEVC_EVENT_PICTURE_OK 0x400000u       /* the picture decoded without errors */
#define HEVC_EVENT_PICTURE_DAMAGED 0x1000000u /* the picture has decoding errors */
#define HEVC_EVENT_SEI 0x4000000u             /* SEI announced, or the picture carries SEI */
#define HEVC_EVENT_VPS 0x8000000u             /* a VPS announced, or the picture's record names one */
#define HEVC_EVENT_FATAL 0x10000000u          /* status HEVC_STATUS_FATAL: stop feeding */
#define HEVC_EVENT_STOP_MASK 0xc200d00u       /* the events that end a put call once header events are on */

#define HEVC_STATUS_PICTURE_DAMAGED 0u /* slice data failed to decode; the picture is flagged damaged */
#define HEVC_STATUS_FATAL 1u           /* decoding cannot go on: memory ran out, or software could not take over */
#define HEVC_STATUS_FALLBACK 2u        /* the hardware path failed; decoding goes on in software */
#define HEVC_STATUS_CREATE_FAILED 3u   /* creation failed */
#define HEVC_STATUS_SLICE_LOST 4u      /* a slice segment header failed: the picture is damaged (dropped if first) */
#define HEVC_STATUS_REFERENCE_ERROR 5u /* a reference picture is missing */
#define HEVC_STATUS_MIXED_REFERENCE 6u /* a reference was decoded on the other path */
#define HEVC_STATUS_STREAM_ERROR 7u    /* a parameter set was refused or a reserved NAL unit type arrived */
#define HEVC_STATUS_UNSUPPORTED 8u     /* the SPS or PPS uses features the decoder does not support */

/* ---------------------------------------------------------------------------------------------------------------
 * Records the decoder hands out
 * ------------------------------------------------------------------------------------------------------------- */

/* Colorimetry as ITU-T H.273 code points, with mastering display and content light level. */
typedef struct hevc_colour_desc_s {
    int32_t colour_primaries;           /* -1 unset, 256 custom */
    float primaries_xy[8];              /* 4: custom chromaticities */
    int32_t transfer_characteristics;   /* 36: -1 unset */
    int32_t matrix_coefficients;        /* 40: -1 unset, 256 custom */
    float kr, kb;                       /* 44, 48: custom matrix */
    uint32_t signal_range;              /* 52: 0 unset, 1 full, 2 limited */
    uint32_t display_primaries_x[3];    /* 56: mastering display, in SEI order */
    uint32_t display_primaries_y[3];    /* 68 */
    uint32_t white_point_x;             /* 80 */
    uint32_t white_point_y;             /* 84 */
    uint64_t max_display_luminance;     /* 88 */
    uint64_t min_display_luminance;     /* 96 */
    uint32_t max_content_light_level;   /* 104 */
    uint32_t max_picture_average_level; /* 108 */
    uint8_t light_level_present;        /* 112 */
    uint8_t mastering_display_present;  /* 113 */
    uint8_t reserved[38];
} hevc_colour_desc_s;

/* One decoded picture, handed to every picture event and read by the picture controls. The pointers stay valid
 * until the picture is released, which for the current output picture is the next put call. */
typedef struct hevc_picture_record_s {
    const struct hevc_vps_s* vps;   /* null when no VPS was received */
    const struct hevc_sps_s* sps;   /* 8 */
    const struct hevc_pps_s* pps;   /* 16 */
    uint8_t* plane[3];              /* 24: Y, Cb, Cr at the conformance window; null for hardware */
    uint32_t stride[3];             /* 48: bytes */
    uint32_t fourcc;                /* 60: layout of the planes */
    uint64_t input_position;        /* 64: stream position of the first NAL unit */
    uint64_t input_size;            /* 72: bytes of all NAL units of the picture */
    const uint64_t* nal_unit_sizes; /* 80: at most 1024 */
    uint16_t nal_unit_count;        /* 88: may exceed the 1024 listed */
    uint8_t reserved_90[54];
    uint32_t segment_count;                         /* 144: slice segments */
    uint32_t slice_count;                           /* 148: independent slice segments */
    const struct hevc_slice_hdr_s* const* segments; /* 152: one header per slice segment, in decoding order */
    int32_t poc;                                    /* 160: PicOrderCntVal */
    uint8_t damaged;                                /* 164: 1 when the picture has decoding errors */
    uint8_t not_shown;                              /* 165: 1 when the picture is not output */
    uint8_t reserved_166[2];
    const uint8_t* user_data_a; /* 168 */
    uint16_t user_data_a_size;  /* 176 */
    uint8_t reserved_178[6];
    const uint8_t* user_data_b; /* 184 */
    uint16_t user_data_b_size;  /* 192 */
    uint16_t width;             /* 194: after cropping */
    uint16_t height;            /* 196: after cropping */
    uint8_t reserved_198[2];
    const struct hevc_sei_payload_s* sei; /* 200 */
    uint16_t sei_count;                   /* 208 */
    uint8_t reserved_210[6];
    void* surface;             /* 216: hardware surface, null in software */
    void* picture;             /* 224: the decoder's picture object */
    hevc_colour_desc_s colour; /* 232 */
    uint32_t pic_struct;       /* 384: of the picture timing SEI */
    uint8_t complete;          /* 388: 1 for a frame or both fields of a pair */
    uint8_t reserved_389[3];
    struct hevc_picture_record_s* paired; /* 392: the other field of a pair */
    uint8_t reserved_400[96];
} hevc_picture_record_s;

/* The host's buffer for HEVC_CTRL_GET_FRAME. The decoder writes only `frame`: the frame description of a picture
 * a hardware backend decoded, or null for a software picture (whose planes HEVC_CTRL_GET_PLANES gives). */
typedef struct hevc_frame_s {
    const void* frame;     /* 0 */
    uint8_t reserved[488]; /* 8: untouched */
} hevc_frame_s;

/* A frame's planes: filled by HEVC_CTRL_GET_PLANES with FourCC 0 (the decoder's own planes, already at the
 * conformance window), or given by the host with a FourCC (HEVC_FOURCC_*, hevc_fourcc.h gives each layout's
 * planes and strides) to have the picture copied or converted into it, scaled to width x height. Zero it before
 * every request, since the decoder writes the FourCC back.
 *
 * The decoder's own planes are Y, U, V (Y alone for 4:0:0), and their FourCC follows the chroma format and the
 * luma's bit depth: GRAY or " Y09" to " Y14" for 4:0:0, I420 or X009 to X014 for 4:2:0, I422 or X209 to X214 for
 * 4:2:2, I444 or X409 to X414 for 4:4:4 (8 bits, or 9 to 14). Samples deeper than 8 bits are 16-bit words with
 * the value in the low bits; chroma of another depth than the luma keeps its own sample size (BitDepthC). */
typedef struct hevc_plane_desc_s {
    uint32_t width;  /* 0 */
    uint32_t height; /* 4 */
    uint32_t fourcc; /* 8 */
    uint32_t reserved_12;
    uint8_t* plane[3]; /* 16 */
    uint64_t reserved_40;
    int32_t stride[3]; /* 48: bytes, negative for bottom-up rows */
    uint32_t reserved_60;
    uint64_t reserved_64[2];
    uint32_t range_mode; /* 80: HEVC_RANGE_* of a destination */
    uint32_t reserved_84;
} hevc_plane_desc_s;

/* Sample-range modes of a destination (hevc_plane_desc_s.range_mode): the signal ranges the picture is taken in
 * and the frame is written in. "Legal" is 16 to 235 at 8 bits (16 << (n - 8) to 235 << (n - 8) at n bits, 240 for
 * chroma), "full" 0 to 2^n - 1. HEVC_RANGE_AS_DESCRIBED keeps the colour descriptions: the picture's range as its
 * stream signals it (legal when the VUI says nothing), overridden by HEVC_CTRL_SET_OUTPUT_COLOUR_B, and for the
 * frame a copy of that, overridden by HEVC_CTRL_SET_OUTPUT_COLOUR_A. So without those controls an RGB frame of an
 * ordinary stream comes out in legal range (16 to 235), which viewers show washed out: a host that wants RGB as
 * displays expect asks for HEVC_RANGE_TO_FULL. A matrix that is unset or unspecified (matrix_coefficients 2) is
 * taken as BT.709, and so are primaries and transfer characteristics. Modes above 6 make the request fail. */
#define HEVC_RANGE_AS_DESCRIBED 0u /* both ranges from the colour descriptions */
#define HEVC_RANGE_TO_LEGAL 1u     /* the picture's own range into legal range */
#define HEVC_RANGE_TO_FULL 2u      /* the picture's own range into full range: RGB as displays expect */
#define HEVC_RANGE_FULL_TO_FULL 3u /* the picture taken as full range, written as full range */
#define HEVC_RANGE_FULL_TO_LEGAL 4u
#define HEVC_RANGE_LEGAL_TO_LEGAL 5u
#define HEVC_RANGE_LEGAL_TO_FULL 6u

/* Stream facts of HEVC_CTRL_GET_SEQUENCE_INFO(_EX). */
typedef struct hevc_sequence_info_s {
    uint32_t width;  /* cropped */
    uint32_t height; /* cropped; doubled for field output */
    uint32_t aspect_ratio_idc;
    uint32_t constant_12;        /* 0 */
    uint32_t constant_16;        /* 0x3ffff */
    uint32_t constant_20;        /* 1 */
    uint32_t constant_24;        /* 0 */
    uint32_t display_aspect_num; /* 28: extended form only */
    uint32_t display_aspect_den; /* 32 */
    uint32_t time_scale;         /* 36: 0xffffffff when absent */
    uint32_t units_per_tick;     /* 40: 0xffffffff when absent */
    uint32_t sub_layers;         /* 44 */
} hevc_sequence_info_s;

/* Picture facts of HEVC_CTRL_GET_PICTURE_INFO(_EX). */
typedef struct hevc_picture_info_s {
    int32_t poc;
    uint32_t slice_type;
    uint32_t slice_type_again;
    uint8_t reserved_12[36];
    uint32_t constant_48;     /* 8 */
    uint32_t structure;       /* 52: 0 frame, 1 top field, 2 bottom field */
    uint32_t top_field_first; /* 56 */
    uint8_t reserved_60[20];
    uint32_t repeat_first_field; /* 80 */
    uint32_t reserved_84;
    uint32_t progressive_frame; /* 88 */
    uint8_t reserved_92[8];
    uint32_t field_seq_flag; /* 100 */
    uint8_t reserved_104[56];
} hevc_picture_info_s;

/* Host data returned by HEVC_CTRL_GET_USER_DATA_A. */
typedef struct hevc_user_data_s {
    uint64_t position;
    const uint8_t* data;
    uint32_t size;
} hevc_user_data_s;

/* Host data returned by HEVC_CTRL_GET_USER_DATA_B. */
typedef struct hevc_user_data_b_s {
    const void* data;
    uint64_t size;
} hevc_user_data_b_s;

/* The SEI messages of a picture, returned by HEVC_CTRL_GET_PICTURE_SEI. */
typedef struct hevc_sei_list_s {
    const struct hevc_sei_payload_s* first;
    uint64_t count;
} hevc_sei_list_s;

QVR_STATIC_ASSERT(sizeof(hevc_host_callbacks_s) == 224, "host callbacks are 28 slots");
QVR_STATIC_ASSERT(offsetof(hevc_host_callbacks_s, message) == 48, "message callback is slot 6");
QVR_STATIC_ASSERT(offsetof(hevc_host_callbacks_s, converter_query) == 88, "converter callback is slot 11");
QVR_STATIC_ASSERT(sizeof(hevc_event_callbacks_s) == 104, "event callbacks are 13 slots");
QVR_STATIC_ASSERT(offsetof(hevc_event_callbacks_s, status) == 80, "status callback is slot 10");
QVR_STATIC_ASSERT(offsetof(hevc_event_callbacks_s, callbacks_object) == 96, "callbacks object is slot 12");
QVR_STATIC_ASSERT(offsetof(hevc_create_settings_s, ext) == 24, "extension pointer at 24");
QVR_STATIC_ASSERT(offsetof(hevc_create_settings_ext_s, thread_pool) == 512, "host pool at 512");
QVR_STATIC_ASSERT(sizeof(hevc_dec_api_s) == 112, "function table is 14 slots");
QVR_STATIC_ASSERT(offsetof(hevc_dec_api_s, put) == 24, "put is slot 3");
QVR_STATIC_ASSERT(offsetof(hevc_dec_api_s, control) == 40, "control is slot 5");
QVR_STATIC_ASSERT(offsetof(hevc_dec_api_s, finish) == 56, "finish is slot 7");
QVR_STATIC_ASSERT(offsetof(hevc_dec_api_s, release) == 64, "release is slot 8");
QVR_STATIC_ASSERT(offsetof(hevc_dec_api_s, handle) == 80, "handle is slot 10");
QVR_STATIC_ASSERT(sizeof(hevc_colour_desc_s) == 152, "colour description is 152 bytes");
QVR_STATIC_ASSERT(offsetof(hevc_colour_desc_s, signal_range) == 52, "signal range at 52");
QVR_STATIC_ASSERT(offsetof(hevc_colour_desc_s, max_display_luminance) == 88, "mastering luminance at 88");
QVR_STATIC_ASSERT(offsetof(hevc_colour_desc_s, mastering_display_present) == 113, "present bytes at 112");
QVR_STATIC_ASSERT(sizeof(hevc_picture_record_s) == 496, "picture record is 496 bytes");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, stride) == 48, "strides at 48");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, fourcc) == 60, "FourCC at 60");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, nal_unit_count) == 88, "NAL count at 88");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, segment_count) == 144, "segment count at 144");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, segments) == 152, "segments at 152");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, poc) == 160, "POC at 160");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, damaged) == 164, "damaged at 164");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, user_data_a) == 168, "user data A at 168");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, user_data_b) == 184, "user data B at 184");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, width) == 194, "width at 194");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, sei) == 200, "SEI at 200");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, surface) == 216, "surface at 216");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, picture) == 224, "picture at 224");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, colour) == 232, "colour at 232");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, pic_struct) == 384, "pic_struct at 384");
QVR_STATIC_ASSERT(offsetof(hevc_picture_record_s, paired) == 392, "paired record at 392");
QVR_STATIC_ASSERT(sizeof(hevc_plane_desc_s) == 88, "plane description is 88 bytes");
QVR_STATIC_ASSERT(sizeof(hevc_frame_s) == 496, "frame buffer is 496 bytes");
QVR_STATIC_ASSERT(offsetof(hevc_plane_desc_s, plane) == 16, "planes at 16");
QVR_STATIC_ASSERT(offsetof(hevc_plane_desc_s, stride) == 48, "strides at 48");
QVR_STATIC_ASSERT(offsetof(hevc_plane_desc_s, range_mode) == 80, "range mode at 80");
QVR_STATIC_ASSERT(sizeof(hevc_user_data_b_s) == 16, "user data B is 16 bytes");
QVR_STATIC_ASSERT(sizeof(hevc_sei_list_s) == 16, "SEI list is 16 bytes");
QVR_STATIC_ASSERT(sizeof(hevc_sequence_info_s) == 48, "sequence information is 48 bytes");
QVR_STATIC_ASSERT(sizeof(hevc_picture_info_s) == 160, "picture information is 160 bytes");
QVR_STATIC_ASSERT(offsetof(hevc_picture_info_s, structure) == 52, "structure at 52");
QVR_STATIC_ASSERT(offsetof(hevc_picture_info_s, progressive_frame) == 88, "progressive at 88");
QVR_STATIC_ASSERT(offsetof(hevc_picture_info_s, field_seq_flag) == 100, "field_seq_flag at 100");

#ifdef __cplusplus
}
#endif

#endif
