// Portable repack kernels between the 8-bit RGB layouts BGRA, ARGB, R555, R565, RGB3, BGR3, BGR4, R24P and RGBA.
// Alpha is copied between BGRA and ARGB and written as 255 where only the destination has it. The fourth byte of
// RGBA and BGR4 is never read; RGBA gets 255 there, BGR4 gets 0.
#pragma once

#include "colour/table/kernel_table.h"

namespace quorvane::colour {

// Level 0, group C, of every registered cell between two of these layouts.
void pxc_register_rgb_repacks(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
