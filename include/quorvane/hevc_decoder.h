/*
 * Decoder creation, the decoder's function table, its controls, events and records.
 */
#ifndef QUORVANE_HEVC_DECODER_H
#define QUORVANE_HEVC_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "hevc_export.h"

#endif
