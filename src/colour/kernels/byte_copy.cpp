// The plain copy kernel, on its own so that it is built for speed: the table's registration, built for size, turns a
// memcpy into a byte string move, slower on a frame's lines than the library's memcpy.
#include <cstring>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour {

void pxc_plain_copy(void* destination, const void* source, std::size_t bytes) {
    std::memcpy(destination, source, bytes);
}

}  // namespace quorvane::colour
