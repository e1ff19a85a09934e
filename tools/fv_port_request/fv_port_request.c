/* fv_port_request: sends one FV port request by hand, through the library's own sender, and
 * prints the payload that went out as span-inspect prints it. `fv_port_request --help` says how
 * it is used (the text of usage() below).
 *
 * The payload is the one the library built: the program defines ovra_send itself, so that the
 * library's call reaches it first (the library leaves the messaging functions to the process
 * that loads it), keeps a copy of what the library handed over and passes the call on to the
 * messaging layer unchanged. What it prints is therefore what was sent, never a second build of
 * it.
 */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovra/ovra.h"
#include "span_decode/fv_port_payload.h"
#include "span_utils.h"

/* Highest VSAN number that a VSAN set holds. */
#define VSAN_MAX (SPAN_VSAN_BITSET_BYTES * 8u - 1u)

/* What the library last handed ovra_send: this single-threaded program sends one message. */
static struct {
    int taken;
    uint32_t opcode;
    uint32_t length;
    unsigned char payload[OVRA_MAX_PAYLOAD];
} g_sent;

typedef int32_t ovra_send_fn(uint32_t, const ovra_addr_t *, uint32_t, const void *, uint32_t, uint32_t, uint32_t,
                             uint32_t);

__attribute__((visibility("default"))) int32_t ovra_send(uint32_t handle, const ovra_addr_t *dest, uint32_t opcode,
                                                         const void *payload, uint32_t length, uint32_t arg,
                                                         uint32_t arg7, uint32_t arg8) {
    ovra_send_fn *next = NULL;
    void *symbol = dlsym(RTLD_NEXT, "ovra_send");
    if (symbol == NULL) {
        fprintf(stderr, "fv_port_request: the messaging layer's ovra_send is not loaded: %s\n", dlerror());
        exit(1);
    }
    memcpy(&next, &symbol, sizeof next);
    g_sent.taken = payload != NULL && length <= sizeof g_sent.payload;
    g_sent.opcode = opcode;
    g_sent.length = length;
    if (g_sent.taken) memcpy(g_sent.payload, payload, length);
    return next(handle, dest, opcode, payload, length, arg, arg7, arg8);
}

static void usage(FILE *out, const char *self) {
    fprintf(out,
            "usage: %s pre-init [-r realm] [--word0 N] [--word1 N] [--word2 N] [--vsan N] [--arg N]\n"
            "                          [--vsans LIST]\n"
            "       %s cleanup [-r realm] [--word0 N] [--vsan N] [--arg N]\n"
            "       %s -h | --help | --version\n"
            "\n"
            "Sends one FV port request to the FV port service (0x%08lx/0x%08lx) through libspan_utils'\n"
            "own sender, span_send_fv_port_pre_init_config_req or span_send_fv_port_cleanup_req, on a\n"
            "messaging handle that ovra_open gives for the realm, and prints the payload that was\n"
            "sent, as span-inspect prints it.\n"
            "\n"
            "  -r realm      the messaging realm (default: \"%s\"): 1 to %u characters, each a\n"
            "                letter, a digit, '.', '_' or '-', the first not '.'\n"
            "  --word0 N     the request's word0 (default 0)\n"
            "  --word1 N     the request's word1 (pre-init only; default 0)\n"
            "  --word2 N     the request's word2 (pre-init only; default 0)\n"
            "  --vsan N      the request's vsan_id (default 0)\n"
            "  --arg N       the sender's arg, handed to the messaging service unchanged (default 0)\n"
            "  --vsans LIST  pre-init only: the VSAN set that the payload carries, as VSAN numbers\n"
            "                and ranges (7 or 7-7); the payload carries exactly one VSAN, its\n"
            "                vsan_id's, so LIST must name one VSAN, which then is the vsan_id; a\n"
            "                LIST of several VSANs is refused\n"
            "  -h, --help    print this help and exit\n"
            "  --version     print the version and exit\n"
            "\n"
            "Every N is a 32-bit unsigned number, decimal or 0x hex. The service is found under the\n"
            "messaging runtime root, $%s when it is set, else %s.\n"
            "\n"
            "Exit status: 0 when the request was sent; 1 when it was not (the sender's result is\n"
            "printed by its name); 2 on bad usage.\n",
            self, self, self, (unsigned long)SPAN_FV_PORT_DEST_WORD0, (unsigned long)SPAN_FV_PORT_DEST_WORD1,
            OVRA_DEFAULT_REALM, OVRA_REALM_MAX, OVRA_RUNTIME_DIR_ENV, OVRA_DEFAULT_RUNTIME_DIR);
}

static int bad_usage(const char *self, const char *what, const char *value) {
    fprintf(stderr, "fv_port_request: %s: \"%s\"\n", what, value);
    fprintf(stderr, "Try '%s --help' for more information.\n", self);
    return 2;
}

/* A 32-bit unsigned number, decimal or 0x hex, and nothing else: 0, or -1. */
static int u32_of(const char *text, uint32_t *value) {
    char *end = NULL;
    unsigned long long number;
    if (text[0] < '0' || text[0] > '9') return -1;
    errno = 0;
    number = strtoull(text, &end, 0);
    if (*end != '\0' || errno != 0 || number > UINT32_MAX) return -1;
    *value = (uint32_t)number;
    return 0;
}

/* A VSAN list, numbers and ranges joined by ',': how many VSANs it names (counted up to 2,
 * enough to tell one from several), the first in *first; or -1 when it is not such a list. */
static int vsans_of(const char *list, uint32_t *first) {
    char item[32];
    uint32_t count = 0;
    while (*list != '\0') {
        const size_t length = strcspn(list, ",");
        char *dash;
        uint32_t low, high;
        if (length == 0 || length >= sizeof item) return -1;
        memcpy(item, list, length);
        item[length] = '\0';
        dash = strchr(item, '-');
        if (dash != NULL) *dash = '\0';
        if (u32_of(item, &low) != 0 || u32_of(dash != NULL ? dash + 1 : item, &high) != 0 || low > high ||
            high > VSAN_MAX)
            return -1;
        if (count == 0) *first = low;
        count += high - low + 1u;
        if (count > 2) count = 2;
        list += length;
        if (*list == ',' && *++list == '\0') return -1;
    }
    return (int)count;
}

enum { OPT_WORD0 = 256, OPT_WORD1, OPT_WORD2, OPT_VSAN, OPT_ARG, OPT_VSANS, OPT_VERSION };

int main(int argc, char **argv) {
    static const struct option long_options[] = {
        {"help", no_argument, NULL, 'h'},          {"version", no_argument, NULL, OPT_VERSION},
        {"word0", required_argument, NULL, OPT_WORD0}, {"word1", required_argument, NULL, OPT_WORD1},
        {"word2", required_argument, NULL, OPT_WORD2}, {"vsan", required_argument, NULL, OPT_VSAN},
        {"arg", required_argument, NULL, OPT_ARG},     {"vsans", required_argument, NULL, OPT_VSANS},
        {NULL, 0, NULL, 0}};
    const char *realm = OVRA_DEFAULT_REALM, *vsans = NULL, *kind, *word1_or_2 = NULL;
    span_fv_port_req_t req;
    uint32_t arg = 0, handle = 0, opcode, result, *field;
    int opt, pre_init, vsan_given = 0;

    memset(&req, 0, sizeof req);
    /* Options may stand before or after the request's kind. */
    while ((opt = getopt_long(argc, argv, "hr:", long_options, NULL)) != -1) {
        switch (opt) {
            case 'h':
                usage(stdout, argv[0]);
                return 0;
            case OPT_VERSION: {
                const uint32_t loaded = span_utils_version();
                printf("fv_port_request (span_utils) %u.%u.%u, libspan_utils %lu.%lu.%lu loaded\n",
                       SPAN_UTILS_VERSION_MAJOR, SPAN_UTILS_VERSION_MINOR, SPAN_UTILS_VERSION_PATCH,
                       (unsigned long)(loaded >> 16), (unsigned long)((loaded >> 8) & 0xFFu),
                       (unsigned long)(loaded & 0xFFu));
                return 0;
            }
            case 'r':
                if (optarg[0] == '\0' || strlen(optarg) > OVRA_REALM_MAX)
                    return bad_usage(argv[0], "-r takes a realm of 1 to 64 characters", optarg);
                realm = optarg;
                break;
            case OPT_VSANS:
                vsans = optarg;
                break;
            case OPT_WORD0:
            case OPT_WORD1:
            case OPT_WORD2:
            case OPT_VSAN:
            case OPT_ARG:
                field = opt == OPT_WORD0  ? &req.word0
                        : opt == OPT_WORD1 ? &req.word1
                        : opt == OPT_WORD2 ? &req.word2
                        : opt == OPT_VSAN  ? &req.vsan_id
                                           : &arg;
                if (u32_of(optarg, field) != 0)
                    return bad_usage(argv[0], "a 32-bit unsigned number, decimal or 0x hex, was expected", optarg);
                if (opt == OPT_WORD1 || opt == OPT_WORD2) word1_or_2 = opt == OPT_WORD1 ? "--word1" : "--word2";
                if (opt == OPT_VSAN) vsan_given = 1;
                break;
            default:
                fprintf(stderr, "Try '%s --help' for more information.\n", argv[0]);
                return 2;
        }
    }
    if (optind == argc) return bad_usage(argv[0], "which request: pre-init or cleanup", "");
    kind = argv[optind];
    if (optind + 1 != argc) return bad_usage(argv[0], "unexpected argument", argv[optind + 1]);
    if (strcmp(kind, "pre-init") == 0) {
        pre_init = 1;
    } else if (strcmp(kind, "cleanup") == 0) {
        pre_init = 0;
    } else {
        return bad_usage(argv[0], "not a request: pre-init or cleanup", kind);
    }
    if (!pre_init && word1_or_2 != NULL)
        return bad_usage(argv[0], "the cleanup request carries word0 and vsan_id only, not", word1_or_2);
    if (vsans != NULL) {
        uint32_t vsan = 0;
        const int count = vsans_of(vsans, &vsan);
        if (!pre_init) return bad_usage(argv[0], "the cleanup request carries no VSAN set, so no --vsans", vsans);
        if (count < 0)
            return bad_usage(argv[0], "--vsans takes VSAN numbers 0 to 4095 and ranges, joined by ','", vsans);
        if (count > 1)
            return bad_usage(argv[0],
                             "the pre-init payload carries exactly one VSAN, its vsan_id's: send one request per "
                             "VSAN, not --vsans",
                             vsans);
        if (vsan_given && vsan != req.vsan_id)
            return bad_usage(argv[0], "--vsans names another VSAN than --vsan", vsans);
        req.vsan_id = vsan;
    }

    if (ovra_open(realm, &handle) != 0) {
        const int error = errno;
        fprintf(stderr, "fv_port_request: realm \"%s\" under the runtime root %s: cannot open a messaging handle: %s\n",
                realm, ovra_runtime_dir(), strerror(error));
        return 1;
    }
    opcode = pre_init ? SPAN_FV_PORT_PRE_INIT_CFG_OPCODE : SPAN_FV_PORT_CLEANUP_OPCODE;
    result = pre_init ? span_send_fv_port_pre_init_config_req(handle, &req, arg)
                      : span_send_fv_port_cleanup_req(handle, &req, arg);
    ovra_close(handle);
    fflush(stdout); /* the sender's own line, if it printed one, comes first */
    if (result != 0) {
        fprintf(stderr, "fv_port_request: %s request not sent to realm %s: %s\n", kind, realm, span_strerror(result));
        return 1;
    }
    if (!g_sent.taken || g_sent.opcode != opcode) {
        fprintf(stderr, "fv_port_request: the %s request was sent, but its payload was not seen\n", kind);
        return 1;
    }
    printf("fv_port_request: sent the %s request to 0x%08lx/0x%08lx in realm %s, arg 0x%08lx\n", kind,
           (unsigned long)SPAN_FV_PORT_DEST_WORD0, (unsigned long)SPAN_FV_PORT_DEST_WORD1, realm,
           (unsigned long)arg);
    span_decode_print_fv_port_request(stdout, g_sent.opcode, g_sent.payload, g_sent.length);
    return 0;
}
