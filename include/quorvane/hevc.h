/*
 * quorvane HEVC decoder library: the public C interface.
 *
 * This is the one header a host includes. It declares the ten exported functions, the records a host fills or
 * reads and the named constants of every control, event, status, sample-range mode and FourCC. It needs C99 or
 * C++11 (or later) and nothing beyond <stddef.h> and <stdint.h>.
 *
 * Two version strings exist: the package version (0.1.0, the soname libqvr_hevc.so.0 and the version that
 * find_package and pkg-config compare), and the interface version that the information function (the one
 * getApiDecoderHEVC(HEVC_GET_API_INFO) returns; it has no export of its own) writes for HEVC_INFO_VERSION
 * ("12.2.0.64", the revision of the function table and records this library speaks).
 */
#ifndef QUORVANE_HEVC_H
#define QUORVANE_HEVC_H

#include "hevc_decoder.h"
#include "hevc_export.h"
#include "hevc_fourcc.h"
#include "hevc_hardware.h"
#include "hevc_params.h"
#include "hevc_session.h"

#endif
