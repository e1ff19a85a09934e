// Interface-index library: network form is big-endian.
#include "if_index/if_index.h"

#include <endian.h>

#include <cstdint>

// Converts 32-bit indexes by value between host and big-endian order, holding no state.
#define IF_INDEX_EXPORT __attribute__((visibility("default")))

extern "C" IF_INDEX_EXPORT std::uint32_t hton_if_index(std::uint32_t if_index) {
    // On a little-endian host 0x01020304 becomes 0x04030201.
    return htobe32(if_index);
}

extern "C" IF_INDEX_EXPORT std::uint32_t ntoh_if_index(std::uint32_t if_index) {
    return be32toh(if_index);
}
