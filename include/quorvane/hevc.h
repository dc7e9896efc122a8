/*
 * quorvane HEVC decoder library: the public C interface.
 *
 * This is the one header a host includes. It declares the ten exported functions, the records a host fills or
 * reads and the named constants of every control, event and status. It compiles as C99 and as C++.
 */
#ifndef QUORVANE_HEVC_H
#define QUORVANE_HEVC_H

#include "hevc_decoder.h"
#include "hevc_export.h"
#include "hevc_hardware.h"
#include "hevc_params.h"
#include "hevc_session.h"

#endif
