/* fv_port_service: a minimal FV port service. It serves the FV port destination
 * (SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1) over the messaging service, receives the
 * requests that libspan_utils sends there and prints each one decoded, field by field (the
 * tables of tools/span_decode, as span-inspect prints them). `fv_port_service --help` says how
 * it is used (the text of usage() below).
 *
 * Its first line on standard output, "fv_port_service: listening ...", says that it is bound
 * and ready; after it come the received requests and, when it stops, one line
 * "fv_port_service: stopping ..." followed by the requests that were already queued. Standard
 * output is flushed after each line. Whatever it refuses is reported on standard error.
 */
#define _GNU_SOURCE

#include <errno.h>
#include <getopt.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "ovra/ovra.h"
#include "span_decode/fv_port_payload.h"
#include "span_utils.h"

/* How long one wait for a request lasts at most, so that a stop signal is seen soon: a receive
 * keeps its deadline however many refused datagrams come meanwhile. */
#define WAIT_SLICE_MS 100

/* Set by the handler and polled by the serving loop; 0 means that no signal has come, as no signal
   has that number. It is never reset, and the final drain does not look at it, so a second signal
   cannot cut the drain short. */
static volatile sig_atomic_t g_stop_signal = 0;

/* It only records the number. Printing and closing are left to main, because stdio functions may
   not be called safely from a signal handler. */
static void on_stop_signal(int signal_number) { g_stop_signal = signal_number; }

static void usage(FILE *out, const char *self) {
    fprintf(out,
            "usage: %s [-r realm] [-n count] [-t idle_ms] [-g group] [-a user]...\n"
            "       %s -h | --help | --version\n"
            "\n"
            "Serves the FV port destination 0x%08lx/0x%08lx over the messaging service and prints\n"
            "every request that it receives, decoded field by field.\n"
            "\n"
            "  -r realm    the messaging realm to serve in (default: \"%s\"): 1 to %u characters,\n"
            "              each a letter, a digit, '.', '_' or '-', the first not '.'\n"
            "  -n count    stop after this many requests (requests already queued are still\n"
            "              printed), then exit 0 (default, and 0: serve until stopped)\n"
            "  -t idle_ms  exit 2 when no request comes for this many milliseconds (default: wait\n"
            "              forever)\n"
            "  -g group    let this group (a name or a number) reach the service\n"
            "  -a user     take requests from this user too (a name or a number; up to %u times)\n"
            "  -h, --help  print this help and exit\n"
            "  --version   print the version of libspan_utils that it runs with and exit\n"
            "\n"
            "The service's socket is <runtime root>/<realm>/%08lx.%08lx, the runtime root being\n"
            "$%s when it is set, else %s; the root and the realm's directory must belong to\n"
            "this user or root and be writable by no one else. Requests are taken only from this\n"
            "user, root and the users given with -a: anything else is refused and reported on\n"
            "standard error, as is a message that is no FV port request or whose payload is not\n"
            "its request's size: at most one line a second for each kind of refusal, with the\n"
            "count since the last such line. SIGTERM or SIGINT stops the service within 200 ms\n"
            "without losing a request that it had taken.\n"
            "\n"
            "Exit status: 0 after -n requests or a stop signal, 1 on bad usage or a messaging\n"
            "failure, 2 on the idle timeout.\n",
            self, self, (unsigned long)SPAN_FV_PORT_DEST_WORD0, (unsigned long)SPAN_FV_PORT_DEST_WORD1,
            OVRA_DEFAULT_REALM, OVRA_REALM_MAX, OVRA_MAX_TRUSTED_UIDS, (unsigned long)SPAN_FV_PORT_DEST_WORD0,
            (unsigned long)SPAN_FV_PORT_DEST_WORD1, OVRA_RUNTIME_DIR_ENV, OVRA_DEFAULT_RUNTIME_DIR);
}

/* Returns the exit status for bad usage, so that main can report and leave in one statement. */
static int bad_usage(const char *self, const char *what, const char *value) {
    fprintf(stderr, "fv_port_service: %s: \"%s\"\n", what, value);
    fprintf(stderr, "Try '%s --help' for more information.\n", self);
    return 1;
}

/* A user or group given by name or number: 0, or -1 when there is none of that name. */
static int id_of(const char *text, int is_group, uint32_t *id) {
    char *end = NULL;
    unsigned long number;
    /* strtoul sets errno on overflow but does not clear it on success, so an older error would
       otherwise be taken for its own. */
    errno = 0;
    number = strtoul(text, &end, 10);
    /* The first character is tested because strtoul also accepts blanks and a sign, and would turn
       "-1" into a huge number. The upper bound keeps out the value reserved for "no group". So
       "1000" gives 1000 without a lookup, whether or not such an id exists, while "10ab" stops at
       the 'a' and is looked up as a name. */
    if (text[0] >= '0' && text[0] <= '9' && *end == '\0' && errno == 0 && number < OVRA_NO_GROUP) {
        *id = (uint32_t)number;
        return 0;
    }
    if (is_group) {
        /* The entry lives in storage that the C library reuses, so only the id is copied out and
           the pointer is not kept. NULL also covers a lookup that failed, and leaves *id
           untouched. */
        const struct group *g = getgrnam(text);
        if (g == NULL) return -1;
        *id = (uint32_t)g->gr_gid;
    } else {
        const struct passwd *p = getpwnam(text);
        if (p == NULL) return -1;
        *id = (uint32_t)p->pw_uid;
    }
    return 0;
}

/* What the service is, for every error that concerns it. */
struct service {
    /* Points at the default's literal or into argv; it is not owned. */
    const char *realm;
    ovra_addr_t addr;
    /* Filled by ovra_service_path once the handle is open. main zeroes the struct first, so that
       an unfilled path prints as an empty string. */
    char path[OVRA_PATH_MAX];
    /* A copy of the -g choice, kept so that report_bind_failure can tell whether the group may be
       the cause. */
    uint32_t group;
    /* Valid only after ovra_open_with has succeeded; from then on every way out of main closes it. */
    uint32_t handle;
};

/* Prints no newline: the caller goes on with ": ..." or ", socket ..." and ends the line. */
static void print_context(const struct service *svc) {
    fprintf(stderr, "fv_port_service: realm \"%s\", address 0x%08lx/0x%08lx", svc->realm,
            (unsigned long)svc->addr.word0, (unsigned long)svc->addr.word1);
}

/* Why ovra_open refused the realm. */
static void report_open_failure(const struct service *svc, int error) {
    const char *root = ovra_runtime_dir();
    /* EINVAL has two possible causes here. A root that does not begin with '/' is looked for
       first, and only otherwise is the realm's spelling blamed. */
    if (error == EINVAL && root[0] != '/') {
        fprintf(stderr, "fv_port_service: %s is \"%s\", which is not an absolute path\n", OVRA_RUNTIME_DIR_ENV, root);
    } else if (error == EINVAL) {
        fprintf(stderr,
                "fv_port_service: realm \"%s\" is not a realm: a realm is 1 to %u characters, each a letter, a digit, "
                "'.', '_' or '-', the first not '.'\n",
                svc->realm, OVRA_REALM_MAX);
    } else if (error == ENAMETOOLONG) {
        /* One less than OVRA_PATH_MAX, since the buffer also holds the terminating NUL. */
        fprintf(stderr,
                "fv_port_service: realm \"%s\": its socket paths under the runtime root \"%s\" would be longer than "
                "%u bytes; choose a shorter realm or a shorter %s\n",
                svc->realm, root, OVRA_PATH_MAX - 1, OVRA_RUNTIME_DIR_ENV);
    } else {
        print_context(svc);
        fprintf(stderr, ": cannot open a messaging handle: %s\n", strerror(error));
    }
}

/* Why ovra_bind refused the address, in the terms of what the operator can change. */
static void report_bind_failure(const struct service *svc, int error) {
    struct stat st;
    const char *problem = ovra_bind_problem(svc->handle);
    print_context(svc);
    fprintf(stderr, ", socket %s: ", svc->path);
    if (problem[0] != '\0') {
        /* The layer names the directory on the way and what is wrong with it. */
        fprintf(stderr, "%s\n", problem);
        return;
    }
    switch (error) {
        case EADDRINUSE:
            if (lstat(svc->path, &st) == 0)
                fprintf(stderr, "a live process of uid %lu already serves this address\n", (unsigned long)st.st_uid);
            else
                fprintf(stderr, "a live process already serves this address\n");
            break;
        case EEXIST:
            fprintf(stderr, "the name is held by something that is not a socket\n");
            break;
        case EPERM:
            fprintf(stderr,
                    "the runtime root %s or the realm's directory is not one to trust: each must belong to this user "
                    "or root and be writable by no one else (the root may instead be sticky, as /tmp is)%s\n",
                    ovra_runtime_dir(),
                    svc->group != OVRA_NO_GROUP ? "; or this user may not give its files to the group of -g" : "");
            break;
        case EACCES:
            fprintf(stderr,
                    "this user may not create or use it (%s); serve under a runtime root of its own (%s) or as the "
                    "user who owns the realm\n",
                    strerror(error), OVRA_RUNTIME_DIR_ENV);
            break;
        default:
            fprintf(stderr, "%s\n", strerror(error));
            break;
    }
}

static void print_version(void) {
    const uint32_t v = span_utils_version();
    printf("fv_port_service (libspan_utils %lu.%lu.%lu; built with %d.%d.%d)\n", (unsigned long)(v >> 16),
           (unsigned long)((v >> 8) & 0xff), (unsigned long)(v & 0xff), SPAN_UTILS_VERSION_MAJOR,
           SPAN_UTILS_VERSION_MINOR, SPAN_UTILS_VERSION_PATCH);
}

/* The service's own refusals (a message that is no FV port request, one of the wrong size),
 * each kind at most one line a second, as the messaging layer limits its own. */
enum refusal_kind { NOT_A_REQUEST, WRONG_SIZE, REFUSAL_KINDS };
struct refusal_lines {
    long long last_ms;
    unsigned long since_last;
};
static struct refusal_lines g_refusal_lines[REFUSAL_KINDS] = {{-1000000, 0}, {-1000000, 0}};

static long long now_ms(void);

/* Whether a line is due for this refusal; *count: refusals of its kind since the last line. */
static int refusal_line_due(enum refusal_kind kind, unsigned long *count) {
    struct refusal_lines *l = &g_refusal_lines[kind];
    const long long now = now_ms();
    ++l->since_last;
    if (now - l->last_ms < 1000) return 0;
    l->last_ms = now;
    *count = l->since_last;
    l->since_last = 0;
    return 1;
}

static void end_refusal_line(unsigned long count) {
    if (count > 1) fprintf(stderr, " (%lu such since the last line like this)", count);
    fputc('\n', stderr);
}

static void print_request(unsigned long number, const ovra_msg_info_t *info, const unsigned char *payload) {
    printf("fv_port_service: request %lu: opcode %lu (%s), arg 0x%08lx, arg7 %lu, arg8 %lu, payload %lu bytes\n",
           number, (unsigned long)info->opcode, span_decode_fv_port_request_name(info->opcode),
           (unsigned long)info->arg, (unsigned long)info->arg7, (unsigned long)info->arg8,
           (unsigned long)info->length);
    span_decode_print_fv_port_payload(stdout, info->opcode, payload, info->length);
    /* Standard output is fully buffered when it is a pipe or a file, so without this a reader
       would see the request only much later. */
    fflush(stdout);
}

/* A received message: printed as a request (1), or refused and reported (0). */
static int take_message(unsigned long number, const ovra_msg_info_t *info, const unsigned char *payload) {
    const size_t expected = span_decode_fv_port_payload_bytes(info->opcode);
    unsigned long count = 0;
    if (expected == 0) {
        if (refusal_line_due(NOT_A_REQUEST, &count)) {
            fprintf(stderr,
                    "fv_port_service: refused a message: opcode %lu (0x%08lx) is no FV port request (payload %lu "
                    "bytes, arg 0x%08lx)",
                    (unsigned long)info->opcode, (unsigned long)info->opcode, (unsigned long)info->length,
                    (unsigned long)info->arg);
            end_refusal_line(count);
        }
        return 0;
    }
    if (info->length != expected) {
        if (refusal_line_due(WRONG_SIZE, &count)) {
            fprintf(stderr,
                    "fv_port_service: refused a message: opcode %lu (%s) with a payload of %lu bytes, not %lu (arg "
                    "0x%08lx)",
                    (unsigned long)info->opcode, span_decode_fv_port_request_name(info->opcode),
                    (unsigned long)info->length, (unsigned long)expected, (unsigned long)info->arg);
            end_refusal_line(count);
        }
        return 0;
    }
    print_request(number, info, payload);
    return 1;
}

/* The monotonic clock does not jump when the system time is set, so the idle timeout neither fires
   early nor drags on. Only differences between two results mean anything. Seconds are widened
   before the multiplication; 12 s and 345678901 ns give 12345. */
static long long now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int main(int argc, char **argv) {
    static const struct option long_options[] = {
        {"help", no_argument, NULL, 'h'}, {"version", no_argument, NULL, 'V'}, {NULL, 0, NULL, 0}};
    static unsigned char payload[OVRA_MAX_PAYLOAD];
    struct service svc;
    uint32_t trusted[OVRA_MAX_TRUSTED_UIDS];
    ovra_options_t options;
    unsigned long count = 0, received = 0, refused = 0;
    long long idle_ms = -1, last_request;
    struct sigaction stop_action;
    int opt, status = 0;

    memset(&svc, 0, sizeof svc);
    svc.realm = OVRA_DEFAULT_REALM;
    svc.addr.word0 = SPAN_FV_PORT_DEST_WORD0;
    svc.addr.word1 = SPAN_FV_PORT_DEST_WORD1;
    options.trusted_uids = trusted;
    options.trusted_uid_count = 0;
    options.group = OVRA_NO_GROUP;
    options.flags = OVRA_LOG_REFUSALS;

    while ((opt = getopt_long(argc, argv, "hr:n:t:g:a:", long_options, NULL)) != -1) {
        char *end = NULL;
        switch (opt) {
            case 'h':
                usage(stdout, argv[0]);
                return 0;
            case 'V':
                print_version();
                return 0;
            case 'r':
                /* ovra_open would take "" for the default realm; here a realm is named. */
                if (optarg[0] == '\0')
                    return bad_usage(argv[0], "-r takes a realm of 1 to 64 characters", optarg);
                svc.realm = optarg;
                break;
            case 'n':
                errno = 0;
                count = strtoul(optarg, &end, 10);
                if (optarg[0] < '0' || optarg[0] > '9' || *end != '\0' || errno != 0)
                    return bad_usage(argv[0], "-n takes a number of requests", optarg);
                break;
            case 't':
                errno = 0;
                idle_ms = strtoll(optarg, &end, 10);
                if (*end != '\0' || errno != 0 || idle_ms < 0 || idle_ms > INT32_MAX)
                    return bad_usage(argv[0], "-t takes a number of milliseconds", optarg);
                break;
            case 'g':
                if (id_of(optarg, 1, &options.group) != 0) return bad_usage(argv[0], "-g: no such group", optarg);
                break;
            case 'a':
                if (options.trusted_uid_count == OVRA_MAX_TRUSTED_UIDS)
                    return bad_usage(argv[0], "-a: too many users", optarg);
                if (id_of(optarg, 0, &trusted[options.trusted_uid_count]) != 0)
                    return bad_usage(argv[0], "-a: no such user", optarg);
                ++options.trusted_uid_count;
                break;
            default:
                fprintf(stderr, "Try '%s --help' for more information.\n", argv[0]);
                return 1;
        }
    }
    if (optind != argc) return bad_usage(argv[0], "unexpected argument", argv[optind]);
    svc.group = options.group;

    if (ovra_open_with(svc.realm, &options, &svc.handle) != 0) {
        report_open_failure(&svc, errno);
        return 1;
    }
    if (ovra_service_path(svc.handle, &svc.addr, svc.path, sizeof svc.path) != 0 ||
        ovra_bind(svc.handle, &svc.addr) != 0) {
        report_bind_failure(&svc, ovra_errno_get(svc.handle));
        ovra_close(svc.handle);
        return 1;
    }

    memset(&stop_action, 0, sizeof stop_action);
    stop_action.sa_handler = on_stop_signal;
    stop_action.sa_flags = SA_RESTART; /* a write to standard output goes on; a wait ends */
    sigemptyset(&stop_action.sa_mask);
    sigaction(SIGTERM, &stop_action, NULL);
    sigaction(SIGINT, &stop_action, NULL);

    printf("fv_port_service: listening in realm %s at 0x%08lx/0x%08lx (%s)\n", svc.realm,
           (unsigned long)svc.addr.word0, (unsigned long)svc.addr.word1, svc.path);
    fflush(stdout);

    /* Serving: until -n requests, a stop signal or the idle timeout. */
    last_request = now_ms();
    while (g_stop_signal == 0 && (count == 0 || received < count)) {
        ovra_msg_info_t info;
        long long wait = WAIT_SLICE_MS;
        int32_t n;
        if (idle_ms >= 0) {
            const long long left = last_request + idle_ms - now_ms();
            if (left <= 0) {
                print_context(&svc);
                fprintf(stderr, ": no request for %lld ms, %lu received\n", idle_ms, received);
                status = 2;
                break;
            }
            if (left < wait) wait = left;
        }
        n = ovra_recv(svc.handle, &info, payload, sizeof payload, (int32_t)wait);
        if (n < 0) {
            const int error = ovra_errno_get(svc.handle);
            if (error == ETIMEDOUT) continue;
            /* The layer has reported it (OVRA_LOG_REFUSALS): its size, sender and what is wrong. */
            if (error == EBADMSG) continue;
            print_context(&svc);
            fprintf(stderr, ": receiving: %s\n", strerror(error));
            if (error == EBADMSG || error == EMSGSIZE) continue; /* a bad datagram: keep serving */
            status = 1;
            break;
        }
        if (take_message(received + 1, &info, payload)) {
            ++received;
            last_request = now_ms();
        } else {
            ++refused;
        }
    }
    if (status != 0) {
        ovra_close(svc.handle);
        return status;
    }

    /* Stopping: nothing more is taken, and what was taken is still printed. */
    if (ovra_stop(svc.handle) != 0) {
        print_context(&svc);
        fprintf(stderr, ": stopping: %s\n", strerror(ovra_errno_get(svc.handle)));
        ovra_close(svc.handle);
        return 1;
    }
    printf("fv_port_service: stopping after %lu requests (%lu messages refused, %lu datagrams of untrusted senders "
           "dropped); requests already queued follow\n",
           received, refused, (unsigned long)ovra_refused_count(svc.handle));
    fflush(stdout);
    for (;;) {
        ovra_msg_info_t info;
        const int32_t n = ovra_recv(svc.handle, &info, payload, sizeof payload, 0);
        if (n < 0) {
            const int error = ovra_errno_get(svc.handle);
            if (error == ESHUTDOWN) break;
            /* Refusals took the whole of this receive's time; the queue is finite now. */
            if (error == ETIMEDOUT || error == EBADMSG) continue;
            print_context(&svc);
            fprintf(stderr, ": receiving: %s\n", strerror(error));
            if (error == EBADMSG || error == EMSGSIZE) continue;
            status = 1;
            break;
        }
        if (take_message(received + 1, &info, payload)) ++received;
    }
    ovra_close(svc.handle);
    return status;
}
