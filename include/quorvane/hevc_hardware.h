/*
 * Graphics adapters for hardware decoding.
 *
 * With HEVC_CTRL_SET_ACCELERATION 1 (Direct3D 9Ex) or 2 (Direct3D 11) the decoder hands each picture to the
 * DXVA HEVC decoder of a graphics adapter, and falls back to decoding in software (a warning through the message
 * callback and status HEVC_STATUS_FALLBACK) whenever the adapter cannot take the stream or fails. The adapters
 * that can decode HEVC are listed by HEVC_CTRL_GET_HARDWARE_ADAPTERS:
 *
 *     struct { uint64_t count; const hevc_hardware_adapter_t* adapters; } list;
 *     if (api->control(api, 0, HEVC_CTRL_GET_HARDWARE_ADAPTERS, &list, sizeof list) == 0)
 *         for (uint64_t i = 0; i < list.count; ++i) show(list.adapters[i].description);
 *
 * The records stay owned by the decoder until the next listing or the decoder's release. The host may pick one
 * by its index in the list with HEVC_CTRL_SET_HARDWARE_DEVICE (low byte of the value, data null); without a
 * choice the decoder takes the adapter it trusts most for the stream's profile. The host may instead hand over
 * its own device as the data of HEVC_CTRL_SET_HARDWARE_DEVICE: an ID3D11Device for Direct3D 11, an
 * IDirect3DDeviceManager9 for Direct3D 9Ex. Pictures decoded on an adapter are read back into the frames the
 * host describes to HEVC_CTRL_GET_PLANES; HEVC_CTRL_GET_FRAME hands out the picture record instead, whose
 * surface field names the decoder surface.
 */
#ifndef QUORVANE_HEVC_HARDWARE_H
#define QUORVANE_HEVC_HARDWARE_H

#include <stddef.h>
#include <stdint.h>

#include "hevc_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Profiles an adapter decodes, as the level and trusted level of its record. */
#define HEVC_HARDWARE_LEVEL_NONE 0
#define HEVC_HARDWARE_LEVEL_MAIN 1
#define HEVC_HARDWARE_LEVEL_MAIN10 2

typedef struct hevc_hardware_adapter_t {
    /* Direct3D 11: the immediate device context of a device made on the adapter, owned by the record;
     * Direct3D 9Ex: the adapter ordinal. */
    uint64_t handle;
    /* The best HEVC profile the adapter's decoder offers (HEVC_HARDWARE_LEVEL_MAIN or _MAIN10). */
    int32_t level;
    /* The profile the decoder uses on this adapter without the host's explicit choice; 0 when none. */
    int32_t trusted_level;
    /* The adapter's description text in UTF-16: Direct3D 11, 128 code units in the first 256 bytes; Direct3D
     * 9Ex, the adapter identifier's description widened. The rest is zero. */
    uint8_t description[1072];
} hevc_hardware_adapter_t;

QVR_STATIC_ASSERT(sizeof(hevc_hardware_adapter_t) == 1088, "adapter record is 1088 bytes");
QVR_STATIC_ASSERT(offsetof(hevc_hardware_adapter_t, trusted_level) == 12, "trusted level at 12");
QVR_STATIC_ASSERT(offsetof(hevc_hardware_adapter_t, description) == 16, "description at 16");

#ifdef __cplusplus
}
#endif

#endif
