/* A C client built against an installed tree with pkg-config alone (span_utils): a record
 * through its network form and through its TLV encoding (the installed TLV engine), with a VSAN
 * set by the installed bit-set layer, whose headers it reaches under <span/platform/>. */
#include <stdio.h>
#include <string.h>

#include <span/platform/bitset/bitset.h>
#include <span/platform/tlvu/tlvu.h>
#include <span_utils.h>

int main(void) {
    span_ssn_if_hw_prg_info_t host, wire, back;
    void *back_ref = &back;
    uint8_t tlv[1024];
    uint32_t written = 0;
    memset(&host, 0, sizeof host);
    memset(&back, 0, sizeof back);
    host.f1_if_index = 0x01020304u;
    host.f11_u32 = 0x0A0B0C0Du;
    host.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
    bitset_set_bit(&host.f13_vsans, 42);
    if (span_ssn_if_hw_prg_info_hton(&wire, &host) != 0 || span_ssn_if_hw_prg_info_ntoh(&back, &wire) != 0 ||
        memcmp(&host, &back, sizeof host) != 0) {
        fprintf(stderr, "network-form round trip through the installed library failed\n");
        return 1;
    }
    memset(&back, 0, sizeof back);
    if (span_ssn_if_hw_prg_info_to_tlv(&host, tlv, sizeof tlv, sizeof host, &written, 0) != 0 ||
        span_ssn_if_hw_prg_info_to_struct(&back_ref, tlv, written, TLVU_DECODE_INIT) != 0 ||
        memcmp(&host, &back, sizeof host) != 0) {
        fprintf(stderr, "TLV round trip through the installed library and engine failed\n");
        return 1;
    }
    printf("c client: network form and %u-byte TLV encoding round trips through the installed library\n",
           (unsigned)written);
    return 0;
}
