/* A C client built against the installed tree with pkg-config. */
#include <stdio.h>
#include <string.h>

#include <span_utils.h>

int main(void) {
    span_src_port_cfg_t host, wire, back;
    memset(&host, 0, sizeof host);
    memset(&back, 0, sizeof back);
    host.if_index_a = 0x01020304u;
    host.word = 0x0A0B0C0Du;
    host.vsans.size = SPAN_VSAN_BITSET_BYTES;
    host.vsans.bits[1] = 0x10;
    if (span_src_port_cfg_hton(&wire, &host) != 0 || span_src_port_cfg_ntoh(&back, &wire) != 0 ||
        memcmp(&host, &back, sizeof host) != 0) {
        fprintf(stderr, "round trip through the installed library failed\n");
        return 1;
    }
    puts("c client: round trip through the installed library");
    return 0;
}
