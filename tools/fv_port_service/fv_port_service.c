/* fv_port_service: a minimal FV port service. It serves the FV port destination
 * (SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1) over the messaging service, receives the
 * requests that libspan_utils sends there and prints each one decoded, field by field.
 *
 *   fv_port_service [-r realm] [-n count] [-t idle_ms]
 *
 *   -r realm    the messaging realm to serve in (default: the messaging service's default)
 *   -n count    exit 0 after this many requests (default: serve until killed)
 *   -t idle_ms  exit 2 when no request comes for this many milliseconds (default: wait forever)
 *
 * Its first line on standard output, "fv_port_service: listening ...", says that it is bound
 * and ready; every later line belongs to a received request. Standard output is flushed after
 * each request. Exit status: 0 when -n requests came, 1 on a messaging failure or bad usage,
 * 2 on the idle timeout.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ovra/ovra.h"
#include "span_utils.h"

#define MAX_LISTED_VSANS 16

static uint32_t be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static void print_u32(const char *field, const unsigned char *payload, size_t offset) {
    uint32_t v = be32(payload + offset);
    printf("  %-12s %10lu  (0x%08lx)\n", field, (unsigned long)v, (unsigned long)v);
}

static void print_u8(const char *field, const unsigned char *payload, size_t offset) {
    printf("  %-12s %10u\n", field, (unsigned)payload[offset]);
}

/* The VSANs whose bits are set, in the bit-set numbering: VSAN n is bit n % 8 of byte n / 8. */
static void print_vsans(const unsigned char *bits) {
    unsigned listed = 0, count = 0, n;
    for (n = 0; n < 8u * SPAN_VSAN_BITSET_BYTES; ++n) count += (bits[n / 8] >> (n % 8)) & 1u;
    printf("  %-12s %u bit%s set", "vsans.bits", count, count == 1 ? "" : "s");
    for (n = 0; n < 8u * SPAN_VSAN_BITSET_BYTES && listed < MAX_LISTED_VSANS; ++n) {
        if ((bits[n / 8] >> (n % 8)) & 1u) printf("%s VSAN %u", listed++ == 0 ? ":" : ",", n);
    }
    printf("%s\n", count > listed ? ", ..." : "");
}

static void hex_dump(const unsigned char *p, size_t len) {
    size_t row, i;
    for (row = 0; row < len; row += 16) {
        printf("  %04lx ", (unsigned long)row);
        for (i = row; i < len && i < row + 16; ++i) printf(" %02x", p[i]);
        printf("\n");
    }
}

static void print_pre_init(const unsigned char *p) {
    typedef span_fv_port_pre_init_cfg_msg_t m;
    print_u32("word0", p, offsetof(m, word0));
    print_u32("word1", p, offsetof(m, word1));
    print_u8("u8_at8", p, offsetof(m, u8_at8));
    print_u8("u8_at9", p, offsetof(m, u8_at9));
    print_u32("u32_at10", p, offsetof(m, u32_at10));
    print_u32("vsan_id", p, offsetof(m, vsan_id));
    print_u32("vsans.size", p, offsetof(m, vsans.size));
    print_vsans(p + offsetof(m, vsans.bits));
    print_u8("u8_at534", p, offsetof(m, u8_at534));
    print_u8("u8_at535", p, offsetof(m, u8_at535));
    print_u32("word2", p, offsetof(m, word2));
}

static void print_cleanup(const unsigned char *p) {
    typedef span_fv_port_cleanup_msg_t m;
    print_u32("u32_at0", p, offsetof(m, u32_at0));
    print_u32("word0", p, offsetof(m, word0));
    print_u32("vsan_id", p, offsetof(m, vsan_id));
    print_u32("u32_at12", p, offsetof(m, u32_at12));
}

static void print_request(unsigned long number, const ovra_msg_info_t *info, const unsigned char *payload) {
    const char *what = "unknown request";
    uint32_t expected = 0;
    void (*decode)(const unsigned char *) = NULL;
    if (info->opcode == SPAN_FV_PORT_PRE_INIT_CFG_OPCODE) {
        what = "pre-init configuration";
        expected = SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES;
        decode = print_pre_init;
    } else if (info->opcode == SPAN_FV_PORT_CLEANUP_OPCODE) {
        what = "cleanup";
        expected = SPAN_FV_PORT_CLEANUP_MSG_BYTES;
        decode = print_cleanup;
    }
    printf("fv_port_service: request %lu: opcode %lu (%s), arg 0x%08lx, arg7 %lu, arg8 %lu, payload %lu bytes\n",
           number, (unsigned long)info->opcode, what, (unsigned long)info->arg, (unsigned long)info->arg7,
           (unsigned long)info->arg8, (unsigned long)info->length);
    if (decode != NULL && info->length == expected) {
        decode(payload);
    } else {
        if (decode != NULL) printf("  payload is not the %lu bytes of this request:\n", (unsigned long)expected);
        hex_dump(payload, info->length);
    }
}

static int usage(const char *self) {
    fprintf(stderr, "usage: %s [-r realm] [-n count] [-t idle_ms]\n", self);
    return 1;
}

int main(int argc, char **argv) {
    const char *realm = NULL;
    unsigned long count = 0, received = 0;
    long long idle_ms = -1;
    uint32_t handle;
    const ovra_addr_t addr = {SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1};
    static unsigned char payload[OVRA_MAX_PAYLOAD];
    int opt;

    while ((opt = getopt(argc, argv, "r:n:t:")) != -1) {
        char *end = NULL;
        switch (opt) {
        case 'r':
            realm = optarg;
            break;
        case 'n':
            count = strtoul(optarg, &end, 10);
            if (*end != '\0') return usage(argv[0]);
            break;
        case 't':
            idle_ms = strtoll(optarg, &end, 10);
            if (*end != '\0' || idle_ms < 0 || idle_ms > INT32_MAX) return usage(argv[0]);
            break;
        default:
            return usage(argv[0]);
        }
    }
    if (optind != argc) return usage(argv[0]);

    if (ovra_open(realm, &handle) != 0) {
        fprintf(stderr, "fv_port_service: ovra_open: %s\n", strerror(errno));
        return 1;
    }
    if (ovra_bind(handle, &addr) != 0) {
        fprintf(stderr, "fv_port_service: ovra_bind: %s\n", strerror(ovra_errno_get(handle)));
        return 1;
    }
    printf("fv_port_service: listening in realm %s at 0x%08lx/0x%08lx\n", realm ? realm : OVRA_DEFAULT_REALM,
           (unsigned long)addr.word0, (unsigned long)addr.word1);
    fflush(stdout);

    while (count == 0 || received < count) {
        ovra_msg_info_t info;
        int32_t n = ovra_recv(handle, &info, payload, sizeof payload, (int32_t)idle_ms);
        if (n < 0) {
            int error = ovra_errno_get(handle);
            if (error == ETIMEDOUT) {
                fprintf(stderr, "fv_port_service: no request for %lld ms, %lu received\n", idle_ms, received);
                ovra_close(handle);
                return 2;
            }
            fprintf(stderr, "fv_port_service: ovra_recv: %s\n", strerror(error));
            if (error == EBADMSG || error == EMSGSIZE) continue; /* a bad datagram: keep serving */
            ovra_close(handle);
            return 1;
        }
        print_request(++received, &info, payload);
        fflush(stdout);
    }
    ovra_close(handle);
    return 0;
}
