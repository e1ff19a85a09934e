/* span_demo: shows a session-interface record in host form and in network form, the bytes
 * one SPAN process hands another; the record extracted from FIB, ACL and FC-forwarding messages,
 * one of them from a peer of a newer version; then sends the two FV port requests to the FV port
 * service over the messaging service.
 *
 *   span_demo [realm]
 *
 * `realm` is the messaging realm in which the FV port service listens; without one, the
 * messaging service's default realm. The service is found under the messaging runtime root,
 * which OVRA_RUNTIME_DIR moves (scripts/demo.sh starts a service under a root of its own and
 * shows what it received). With no service there, both sends fail and say why. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ovra/ovra.h"
#include "peer_msg_build.h"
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
        fprintf(stderr, "ovra_open: realm %s under runtime root %s: %s\n", realm ? realm : OVRA_DEFAULT_REALM,
                ovra_runtime_dir(), strerror(errno));
        return 1;
    }
    req.word0 = 0x01000010u;
    req.word1 = 0x00000002u;
    req.word2 = 0x0000abcdu;
    req.vsan_id = 100;
    printf("\nFV port requests to 0x%08x/0x%08x in messaging realm %s under %s, VSAN %u\n",
           SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1, realm ? realm : OVRA_DEFAULT_REALM,
           ovra_runtime_dir(), (unsigned)req.vsan_id);
    status = span_send_fv_port_pre_init_config_req(handle, &req, 0x1234u);
    printf("  span_send_fv_port_pre_init_config_req: status %lu\n", (unsigned long)status);
    failed |= status != 0;
    status = span_send_fv_port_cleanup_req(handle, &req, 0x1234u);
    printf("  span_send_fv_port_cleanup_req: status %lu\n", (unsigned long)status);
    failed |= status != 0;
    ovra_close(handle);
    return failed;
}

/* The typical use: a FIB, ACL or FC-forwarding component sends its message with the session
 * interface in the v1 form or the TLV form, and the receiver extracts the host-form record with
 * the adapter of that message format. The last message comes from an FC-forwarding process
 * already upgraded to a version whose record has one field more (number 14): the length-aware
 * adapter reads it, skipping the field, where the fixed form would refuse it as truncated. */
#define DEMO_MESSAGES 7
#define DEMO_NEWER_FIELD 14u

static void vsan_list(const vsan_bitset_t *set, char *out, size_t cap) {
    unsigned v;
    size_t used = 0;
    out[0] = '\0';
    for (v = 0; v < 8 * SPAN_VSAN_BITSET_BYTES && used + 6 < cap; ++v)
        if (set->bits[v / 8] & (1u << (v % 8))) used += (size_t)snprintf(out + used, cap - used, used ? ",%u" : "%u", v);
}

static int show_peer_messages(const span_ssn_if_hw_prg_info_t *info) {
    static const struct { peer_format_t format; int tlv_form; uint32_t gap; int newer; } cases[DEMO_MESSAGES] = {
        {PEER_FIB, 0, 0, 0},   {PEER_FIB, 1, 5, 0},   {PEER_ACL, 0, 0, 0},   {PEER_ACL, 1, 3, 0},
        {PEER_FCFWD, 0, 0, 0}, {PEER_FCFWD, 1, 0, 0}, {PEER_FCFWD, 1, 0, 1},
    };
    span_src_port_cfg_t v1;
    span_ssn_if_hw_prg_info_t got[DEMO_MESSAGES];
    char heading[DEMO_MESSAGES][24], vsans[DEMO_MESSAGES][32];
    int32_t selector[DEMO_MESSAGES];
    size_t length[DEMO_MESSAGES];
    uint32_t status[DEMO_MESSAGES];
    int i, failed = 0;

    memset(&v1, 0, sizeof v1);
    v1.byte0 = 0xB0;
    v1.byte1 = 0xB1;
    v1.byte2 = 0xB2;
    v1.if_index_a = 0x02000001u;
    v1.if_index_b = 0x02000002u;
    v1.word = 0xC0DE0001u;
    v1.vsans.size = SPAN_VSAN_BITSET_BYTES;
    v1.vsans.bits[2] = 0x10; /* VSAN 20 */

    for (i = 0; i < DEMO_MESSAGES; ++i) {
        uint8_t msg[2048];
        selector[i] = peer_msg_selector(cases[i].format, cases[i].tlv_form);
        length[i] = cases[i].newer ? peer_msg_build_newer(cases[i].format, info, cases[i].gap, DEMO_NEWER_FIELD,
                                                          0xC0FFEE0Eu, msg, sizeof msg)
                                   : peer_msg_build(cases[i].format, cases[i].tlv_form, &v1, info, cases[i].gap, msg,
                                                    sizeof msg);
        snprintf(heading[i], sizeof heading[i], "%s %s", peer_msg_format_name(cases[i].format),
                 cases[i].newer ? "newer" : cases[i].tlv_form ? "TLV" : "v1");
        memset(&got[i], 0, sizeof got[i]);
        status[i] = 0;
        if (length[i] == 0) {
            fprintf(stderr, "demo: could not build the %s message\n", heading[i]);
            failed = 1;
            continue;
        }
        /* The newer peer's message goes to the adapter that is given its length. */
        status[i] = cases[i].newer ? peer_msg_extract_len(cases[i].format, selector[i], msg, (uint32_t)length[i], &got[i])
                                   : peer_msg_extract(cases[i].format, selector[i], msg, &got[i]);
        failed |= status[i] != 0;
        vsan_list(&got[i].f13_vsans, vsans[i], sizeof vsans[i]);
    }

    printf("\nSession-interface records extracted from peer messages (host form)\n");
    printf("%-13s", "message");
    for (i = 0; i < DEMO_MESSAGES; ++i) printf(" %-13s", heading[i]);
    printf("\n%-13s", "selector");
    for (i = 0; i < DEMO_MESSAGES; ++i) printf(" %-13d", (int)selector[i]);
    printf("\n%-13s", "bytes");
    for (i = 0; i < DEMO_MESSAGES; ++i) printf(" %-13zu", length[i]);
    printf("\n%-13s", "adapter");
    for (i = 0; i < DEMO_MESSAGES; ++i) printf(" %-13s", cases[i].newer ? "_len" : "fixed");
    printf("\n%-13s", "status");
    for (i = 0; i < DEMO_MESSAGES; ++i) printf(" %-13lu", (unsigned long)status[i]);
#define DEMO_ROW(name, fmt, field)                                           \
    printf("\n%-13s", name);                                                  \
    for (i = 0; i < DEMO_MESSAGES; ++i) printf(" " fmt, (unsigned)got[i].field)
    DEMO_ROW("f1_if_index", "0x%08x   ", f1_if_index);
    DEMO_ROW("f2_if_index", "0x%08x   ", f2_if_index);
    DEMO_ROW("f3_u8", "%-13u", f3_u8);
    DEMO_ROW("f4_u8", "%-13u", f4_u8);
    DEMO_ROW("f5_u8", "%-13u", f5_u8);
    DEMO_ROW("f6_u8", "%-13u", f6_u8);
    DEMO_ROW("f7_u16", "0x%04x       ", f7_u16);
    DEMO_ROW("f8_u16", "0x%04x       ", f8_u16);
    DEMO_ROW("f9_u16", "0x%04x       ", f9_u16);
    DEMO_ROW("f10_u16", "0x%04x       ", f10_u16);
    DEMO_ROW("f11_u32", "0x%08x   ", f11_u32);
    DEMO_ROW("f12_if_index", "0x%08x   ", f12_if_index);
    DEMO_ROW("vsans.size", "%-13u", f13_vsans.size);
#undef DEMO_ROW
    printf("\n%-13s", "VSANs");
    for (i = 0; i < DEMO_MESSAGES; ++i) printf(" %-13s", vsans[i]);
    printf("\n\nFC-fwd newer: a peer of a newer version sends field %u, which this build does not know;\n"
           "span_fcfwd_ssn_if_hw_prg_info_to_struct_len reads the encoding as far as its own header says\n"
           "and skips the field, where span_fcfwd_ssn_if_hw_prg_info_to_struct would refuse it as truncated.\n\n",
           DEMO_NEWER_FIELD);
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
    if (show_peer_messages(&host) != 0) return 1;
    fflush(stdout);

    return send_fv_port_requests(argc > 1 ? argv[1] : NULL);
}
