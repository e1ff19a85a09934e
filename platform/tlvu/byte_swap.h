// Integers between a record, in host order, and the wire, big-endian: one at a time inline, and
// runs of them through vector swaps. The engine's only vector code and load-time selection.
#ifndef PLATFORM_TLVU_BYTE_SWAP_H
#define PLATFORM_TLVU_BYTE_SWAP_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/big_endian.h"

namespace tlvu {

// Swapping is its own inverse, so every copy here goes either way: record to wire or back.

// n integers of 2 or 4 bytes (`width`), swapped: the vector loops, out of line.
void swap_integers(std::uint8_t *dst, const std::uint8_t *src, std::size_t n, std::uint32_t width);

template <class T>
[[gnu::always_inline]] inline void copy_one(std::uint8_t *dst, const std::uint8_t *src) {
    T value;
    std::memcpy(&value, src, sizeof value);
    byte_order::store_big(dst, value);
}

// The integer routine: n integers of T between record and wire. On the big-endian switch, and
// for bytes, a plain copy.
template <class T>
[[gnu::always_inline]] inline void move_integers(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "integers of 1, 2 or 4 bytes");
    if (n == 1) {
        copy_one<T>(dst, src);
    } else if (std::endian::native == std::endian::big || sizeof(T) == 1) {
        std::memcpy(dst, src, n * sizeof(T));
    } else {
        swap_integers(dst, src, n, sizeof(T));
    }
}

}  // namespace tlvu

#endif  // PLATFORM_TLVU_BYTE_SWAP_H
