/* fv_port_service: a minimal FV port service. It serves the FV port destination
 * (SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1) over the messaging service, receives the
 * requests that libspan_utils sends there and prints each one decoded, field by field (the
 * tables of tools/span_decode, as span-inspect prints them).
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
#include "span_decode/fv_port_payload.h"
#include "span_utils.h"

static void print_request(unsigned long number, const ovra_msg_info_t *info, const unsigned char *payload) {
    const char *what = span_decode_fv_port_request_name(info->opcode);
    printf("fv_port_service: request %lu: opcode %lu (%s), arg 0x%08lx, arg7 %lu, arg8 %lu, payload %lu bytes\n",
           number, (unsigned long)info->opcode, what != NULL ? what : "unknown request", (unsigned long)info->arg,
           (unsigned long)info->arg7, (unsigned long)info->arg8, (unsigned long)info->length);
    span_decode_print_fv_port_payload(stdout, info->opcode, payload, info->length);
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
