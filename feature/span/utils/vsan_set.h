// Filling a VSAN bit set the way every producer on the switch does (internal).
#ifndef SPAN_UTILS_VSAN_SET_H
#define SPAN_UTILS_VSAN_SET_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitset/bitset.h"
#include "span_utils.h"

namespace span {

// A set about to be filled: `size` 512 in host order (the bit-set library reads it so), then
// every bit cleared.
inline void reset_vsans(vsan_bitset_t &set) noexcept {
    set.size = SPAN_VSAN_BITSET_BYTES;
    bitset_clear(&set);
}

// Copies as many bytes of bits as the reset set's `size` holds, from raw bits that may come
// from a peer (their own `size` word is not trusted, so it is never read).
inline void fill_vsans_from(vsan_bitset_t &set, const std::uint8_t (&bits)[SPAN_VSAN_BITSET_BYTES]) noexcept {
    std::memcpy(set.bits, bits, std::min<std::uint32_t>(set.size, sizeof set.bits));
}

}  // namespace span

#endif  // SPAN_UTILS_VSAN_SET_H
