// VSAN bit-set library: byte-wise operations, so a set may lie at any address.
#include "bitset/bitset.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#define BITSET_EXPORT __attribute__((visibility("default")))

namespace {

constexpr std::size_t kSizeBytes = sizeof(std::uint32_t);

// The size word, read through memcpy because the set may be unaligned.
std::size_t bits_bytes(const struct vsan_bitset *set) {
    std::uint32_t size;
    std::memcpy(&size, set, kSizeBytes);
    return std::min<std::size_t>(size, BITSET_MAX_BYTES);
}

unsigned char *bits_of(struct vsan_bitset *set) {
    return reinterpret_cast<unsigned char *>(set) + kSizeBytes;
}

const unsigned char *bits_of(const struct vsan_bitset *set) {
    return reinterpret_cast<const unsigned char *>(set) + kSizeBytes;
}

}  // namespace

extern "C" BITSET_EXPORT void bitset_clear(struct vsan_bitset *set) {
    std::memset(bits_of(set), 0, bits_bytes(set));
}

extern "C" BITSET_EXPORT void bitset_copy(struct vsan_bitset *dst, const struct vsan_bitset *src) {
    std::memcpy(bits_of(dst), bits_of(src), bits_bytes(dst));
}

extern "C" BITSET_EXPORT void bitset_set_bit(struct vsan_bitset *set, std::uint32_t vsan) {
    const std::size_t byte = vsan / 8;
    if (byte >= bits_bytes(set)) return;
    bits_of(set)[byte] = static_cast<unsigned char>(bits_of(set)[byte] | (1u << (vsan % 8)));
}
