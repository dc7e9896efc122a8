/*
 * Sessions and thread pools on the library's own scheduler.
 */
#ifndef QUORVANE_HEVC_SESSION_H
#define QUORVANE_HEVC_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "hevc_export.h"

#endif
