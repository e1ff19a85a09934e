/* span_demo: shows a session-interface record in host form and in network form, the bytes
 * one SPAN process hands another; then sends the two FV port requests to the FV port service
 * over the messaging service.
 *
 *   span_demo [realm]
 *
 * `realm` is the messaging realm in which the FV port service listens (scripts/demo.sh starts
 * one in a realm of its own and shows what it received); without one, the messaging service's
 * default realm. With no service there, both sends fail and say why. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ovra/ovra.h"
#include "span_utils.h"

/* Prints `len` bytes as offset-labelled rows of 16, skipping runs of zero rows. */
static void hex_dump(const char *title, const void *data, size_t len) {
    const unsigned char *p = (const unsigned char *)data;
    size_t row;
    int skipped = 0;
    printf("%s (%zu bytes)\n", title, len);
    for (row = 0; row < len; row += 16) {
        size_t i, n = len - row < 16 ? len - row : 16;
        int zero = 1;
        for (i = 0; i < n; ++i) zero &= p[row + i] == 0;
        if (zero && row != 0 && row + 16 < len) {
            if (!skipped) printf("  ...   (zero rows)\n");
            skipped = 1;
            continue;
        }
        skipped = 0;
        printf("  %04zx ", row);
        for (i = 0; i < n; ++i) printf(" %02x", p[row + i]);
        printf("\n");
    }
}

/* Sends both requests for one FV port; 0 when the messaging service took both. */
static int send_fv_port_requests(const char *realm) {
    span_fv_port_req_t req;
    uint32_t handle, status;
    int failed = 0;
    if (ovra_open(realm, &handle) != 0) {
        fprintf(stderr, "ovra_open: %s\n", strerror(errno));
        return 1;
    }
    req.word0 = 0x01000010u;
    req.word1 = 0x00000002u;
    req.word2 = 0x0000abcdu;
    req.vsan_id = 100;
    printf("\nFV port requests to 0x%08x/0x%08x in messaging realm %s, VSAN %u\n",
           SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1, realm ? realm : OVRA_DEFAULT_REALM,
           (unsigned)req.vsan_id);
    status = span_send_fv_port_pre_init_config_req(handle, &req, 0x1234u);
    printf("  span_send_fv_port_pre_init_config_req: status %lu\n", (unsigned long)status);
    failed |= status != 0;
    status = span_send_fv_port_cleanup_req(handle, &req, 0x1234u);
    printf("  span_send_fv_port_cleanup_req: status %lu\n", (unsigned long)status);
    failed |= status != 0;
    ovra_close(handle);
    return failed;
}

int main(int argc, char **argv) {
    span_ssn_if_hw_prg_info_t host, wire;
    memset(&host, 0, sizeof host);
    host.f1_if_index = 0x01000010u;
    host.f2_if_index = 0x01000020u;
    host.f3_u8 = 3;
    host.f4_u8 = 4;
    host.f7_u16 = 0x0707;
    host.f11_u32 = 0x11111111u;
    host.f12_if_index = 0x01000120u;
    host.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
    host.f13_vsans.bits[0] = 0x02;  /* VSAN 1 */
    host.f13_vsans.bits[12] = 0x01; /* VSAN 96 */

    if (span_ssn_if_hw_prg_info_hton(&wire, &host) != 0) {
        fprintf(stderr, "span_ssn_if_hw_prg_info_hton failed\n");
        return 1;
    }
    hex_dump("span_ssn_if_hw_prg_info_t, host form", &host, sizeof host);
    hex_dump("span_ssn_if_hw_prg_info_t, network form", &wire, sizeof wire);
    fflush(stdout);

    return send_fv_port_requests(argc > 1 ? argv[1] : NULL);
}
