/* Interface-index library: the network form of an interface index.
 *
 * Network form is the index's 32 bits stored big-endian (most significant byte first), the
 * switch's own order: on the big-endian switch both calls return their argument unchanged.
 * ntoh_if_index(hton_if_index(x)) == x for every x. Neither call fails or keeps state.
 *
 * This header is C99 or later and C++11 or later, clean under -pedantic.
 */
#ifndef PLATFORM_IF_INDEX_H
#define PLATFORM_IF_INDEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host form to network form. */
uint32_t hton_if_index(uint32_t if_index);
/* Network form to host form. */
uint32_t ntoh_if_index(uint32_t if_index);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_IF_INDEX_H */
