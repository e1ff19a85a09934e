/* VSAN bit-set library: clear, copy and set one bit of a set of VSAN numbers.
 *
 * A set is a 32-bit `size` word in the host's byte order, followed directly by `size` bytes of
 * bits (struct vsan_bitset, defined by the SPAN record header as vsan_bitset_t). Every caller
 * stores 512 into `size` before its first operation on a set.
 *
 * Numbering: VSAN n is bit (n % 8), counted from the least significant bit, of byte n / 8 of
 * `bits`. Every producer and consumer of a set on the switch uses this numbering.
 *
 * A set may begin at any byte address (a request payload carries one 18 bytes in): the
 * operations touch it byte by byte and never assume alignment. They never write outside the
 * set's `size` word and its `bits`, and never beyond 512 bytes of bits whatever `size` holds.
 * They cannot fail and keep no state.
 *
 * This header is C99 or later and C++11 or later, clean under -pedantic.
 */
#ifndef PLATFORM_BITSET_H
#define PLATFORM_BITSET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vsan_bitset;

/* Most bytes of bits that an operation touches, whatever the set's `size` says. */
#define BITSET_MAX_BYTES 512u

/* Zeroes the first `size` bytes of bits (at most BITSET_MAX_BYTES); `size` is unchanged. */
void bitset_clear(struct vsan_bitset *set);
/* Copies the source's bits into the destination: as many bytes as the destination's `size`
 * holds (at most BITSET_MAX_BYTES), whatever the source's `size` says, so a source whose
 * `size` is not yet meaningful still gives all its bits. Both `size` words are unchanged. */
void bitset_copy(struct vsan_bitset *dst, const struct vsan_bitset *src);
/* Sets the bit of VSAN `vsan`. A number beyond the set (8 * size bits, at most 4096) is
 * ignored. */
void bitset_set_bit(struct vsan_bitset *set, uint32_t vsan);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_BITSET_H */
