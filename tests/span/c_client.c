/* A C99 client of the public header: it must compile as C and call the library from C. */
#include <string.h>

#include "span_utils.h"

int span_c_client_round_trip(void);

/* Converts a source-port configuration to network form and back; 0 when every field but
 * `pad` comes back, otherwise the step that failed. */
int span_c_client_round_trip(void) {
    span_src_port_cfg_t host, wire, back;
    memset(&host, 0, sizeof host);
    host.byte0 = 1;
    host.if_index_a = 0x01020304u;
    host.word = 0xA0B0C0D0u;
    host.vsans.size = SPAN_VSAN_BITSET_BYTES;
    host.vsans.bits[7] = 0x80;
    memset(&back, 0, sizeof back);
    if (span_src_port_cfg_hton(&wire, &host) != 0) return 1;
    if (span_src_port_cfg_ntoh(&back, &wire) != 0) return 2;
    if (memcmp(&host, &back, sizeof host) != 0) return 3;
    if (span_src_port_cfg_hton(NULL, &host) != SPAN_ERR_NULL_ARG) return 4;
    return 0;
}
