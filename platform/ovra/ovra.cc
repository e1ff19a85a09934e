// Messaging service over AF_UNIX datagram sockets with path names (the header documents the
// paths, who is trusted, and the framing).
//
// State: one fixed table of handles for the process. A slot moves free -> busy -> open under
// compare-and-swap, so opening and closing from several threads never hand out one slot twice;
// what ovra_open settles (realm, paths, trusted users) is written while the slot is busy and
// published by the release store of `open`. What ovra_bind settles is written by the one bind
// that claimed the slot and published by the release store of `service_fd`. A destination's
// route (its connected socket) moves free -> busy -> ready in the same way. Each thread keeps
// its own last failure per slot (thread_failures), tagged with the slot's generation, so that
// nothing a thread reads of a handle's failures is written by another thread.
#include "ovra/ovra.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/big_endian.h"

#define OVRA_EXPORT __attribute__((visibility("default")))

namespace {

static_assert(OVRA_PATH_MAX == sizeof(sockaddr_un::sun_path));

enum slot_state : std::uint8_t { kFree, kBusy, kOpen };

// A service's file name in its realm's directory: "xxxxxxxx.xxxxxxxx" and its zero.
constexpr std::size_t kServiceNameBytes = 8 + 1 + 8 + 1;

constexpr mode_t kRootMode = 0755;
constexpr mode_t kRealmDirMode = 0700, kRealmDirGroupMode = 0710;
constexpr mode_t kSocketMode = 0600, kSocketGroupMode = 0660;

// Destinations per handle that keep a connected socket of their own (see ovra_send).
constexpr std::size_t kRoutes = OVRA_SEND_ROUTES;

// One destination that a handle has reached: a socket connected to the service there, after
// the root and the realm's directory were checked. Its descriptor stays the route's until the
// handle is closed; a service that is gone is reached again by connecting the same socket anew,
// so that no thread ever sends on a descriptor that another has closed.
struct route {
    std::atomic<std::uint8_t> state{0};  // slot_state's values
    ovra_addr_t dest = {};
    int fd = -1;
};

// Why refused datagrams are refused, each reported apart (see refuse).
enum refusal : std::uint8_t { no_credentials, other_control_data, untrusted_user, not_a_message, kRefusalKinds };

// At most one line per second per kind of refusal, with the count since the last one. The
// clock's milliseconds are kept in 32 bits (a 64-bit atomic is no lock-free word on the 32-bit
// target); only differences of them are used, which wrap correctly.
struct refusal_lines {
    std::atomic<std::uint32_t> last_ms{0};
    std::atomic<std::uint32_t> since_last{0};
};
constexpr std::uint32_t kRefusalLineMs = 1000;

// Room for a path and what is wrong with it.
constexpr std::size_t kProblemBytes = OVRA_PATH_MAX + 96;

struct slot {
    std::atomic<std::uint8_t> state{kFree};
    std::atomic<int> send_fd{-1};
    std::atomic<int> service_fd{-1};
    std::atomic<bool> bind_claimed{false};
    std::atomic<bool> stopped{false};
    std::atomic<std::uint32_t> generation{0};  // one more at each ovra_open
    std::atomic<std::uint32_t> refused{0};
    route routes[kRoutes];
    refusal_lines lines[kRefusalKinds];

    // Settled by ovra_open.
    char realm[OVRA_REALM_MAX + 1] = {};
    char root[OVRA_PATH_MAX] = {};       // the runtime root
    char realm_dir[OVRA_PATH_MAX] = {};  // root "/" realm
    uid_t trusted[2 + OVRA_MAX_TRUSTED_UIDS] = {};
    std::size_t trusted_count = 0;
    std::uint32_t group = OVRA_NO_GROUP;
    std::uint32_t flags = 0;

    // Settled by ovra_bind: the realm's directory, and the socket file that this service made
    // there (its name and identity, so that only that file is ever removed).
    int dir_fd = -1;
    char service_name[kServiceNameBytes] = {};
    char service_path[OVRA_PATH_MAX] = {};
    dev_t service_dev = 0;
    ino_t service_ino = 0;
    bool service_file_present = false;
    char bind_problem[kProblemBytes] = {};  // of the last failed ovra_bind, or ""
};

slot g_slots[OVRA_MAX_HANDLES];

// The calling thread's last failure on each slot, in the generation of the slot that it befell.
// A generation that is not the slot's own is an earlier handle's: no failure yet.
struct thread_failure {
    std::uint32_t generation;
    std::int32_t error;
};
thread_local thread_failure t_failures[OVRA_MAX_HANDLES];

// Handles are slot index + 1, so that 0 (OVRA_INVALID_HANDLE) is never one.
slot *open_slot(std::uint32_t handle) {
    if (handle == OVRA_INVALID_HANDLE || handle > OVRA_MAX_HANDLES) return nullptr;
    slot &s = g_slots[handle - 1];
    return s.state.load(std::memory_order_acquire) == kOpen ? &s : nullptr;
}

// snprintf into a fixed buffer, cutting what does not fit (a cut path in a message is still
// the best that fits): the length that the whole text has.
__attribute__((format(printf, 3, 4))) int format_into(char *out, std::size_t cap, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, cap, format, args);
    va_end(args);
    return n;
}

// An error number's text, as strerror gives it in the C locale, but from a table that no other
// thread changes and that is never translated (a translation could load a catalog).
const char *error_text(int error) {
    const char *text = ::strerrordesc_np(error);
    return text != nullptr ? text : "Unknown error";
}

std::size_t index_of(const slot &s) { return static_cast<std::size_t>(&s - g_slots); }

std::int32_t fail(slot &s, int error) {
    t_failures[index_of(s)] = {s.generation.load(std::memory_order_relaxed), error};
    return -1;
}

// Descriptors 0, 1 and 2 are the process's standard streams even when they are closed: a
// socket or directory that took one would receive what the process prints. Such a descriptor
// is moved above them (close-on-exec, as every descriptor here is); -1 with errno on failure.
int above_standard_streams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

int new_socket() {
    return above_standard_streams(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

bool valid_realm(const char *realm) {
    const std::size_t n = std::strlen(realm);
    if (n == 0 || n > OVRA_REALM_MAX || realm[0] == '.') return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = realm[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void format_service_name(const ovra_addr_t &addr, char (&out)[kServiceNameBytes]) {
    format_into(out, sizeof out, "%08x.%08x", static_cast<unsigned>(addr.word0), static_cast<unsigned>(addr.word1));
}

// The path of the service at `addr` in the slot's realm; false if it does not fit `cap` bytes.
bool format_service_path(const slot &s, const ovra_addr_t &addr, char *out, std::size_t cap) {
    char name[kServiceNameBytes];
    format_service_name(addr, name);
    const int n = format_into(out, cap, "%s/%s", s.realm_dir, name);
    return n >= 0 && static_cast<std::size_t>(n) < cap;
}

socklen_t socket_address(const char *path, sockaddr_un &out) {
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    const std::size_t n = std::strlen(path);  // ovra_open made sure that every path fits
    std::memcpy(out.sun_path, path, n + 1);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
}

bool trusts(const slot &s, uid_t uid) {
    for (std::size_t i = 0; i < s.trusted_count; ++i)
        if (s.trusted[i] == uid) return true;
    return false;
}

// A directory that no untrusted user can change: a trusted user's, writable by no one else.
// A sticky directory that others may write (the runtime root only) is as good: there nobody
// but an entry's owner can remove or rename it.
enum class others_may_write : bool { never, if_sticky };
bool trusted_dir(const slot &s, const struct stat &st, others_may_write rule) {
    if (!S_ISDIR(st.st_mode) || !trusts(s, st.st_uid)) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return rule == others_may_write::if_sticky && (st.st_mode & S_ISVTX) != 0;
}

// A directory on the way to the runtime root, the root included, that no untrusted user can
// change: the rule that OpenSSH applies to the directories above its own files, which lets
// every later use of the path trust it. 0, or EPERM with `problem` saying why.
int judge_dir(const slot &s, const struct stat &st, const char *path, char (&problem)[kProblemBytes]) {
    if (!S_ISDIR(st.st_mode)) {
        format_into(problem, sizeof problem, "%s: is not a directory", path);
    } else if (!trusts(s, st.st_uid)) {
        format_into(problem, sizeof problem, "%s: belongs to uid %u, a user this handle does not trust", path,
                      static_cast<unsigned>(st.st_uid));
    } else if (!trusted_dir(s, st, others_may_write::if_sticky)) {
        format_into(problem, sizeof problem, "%s: others than its owner may write in it, and it is not sticky",
                      path);
    } else {
        return 0;
    }
    return EPERM;
}

// Checks every directory from "/" down to `path` with judge_dir, by the path of each (as
// OpenSSH does). A symbolic link on the way is followed only when a trusted user owns it, since
// anyone else could point it anywhere. 0, or an error number with `problem` naming the
// directory and what is wrong: EPERM for one that is not to be trusted, otherwise the error of
// the one that could not be examined (ENOENT when it does not exist). Fixed buffers only.
int check_path(const slot &s, const char *path, char (&problem)[kProblemBytes]) {
    constexpr std::size_t kBytes = 1024;
    constexpr int kMostLinks = 40;  // as the kernel's own limit
    char pending[kBytes];  // what is left to walk
    char walked[kBytes];   // the directory reached, links resolved ("" for "/")
    if (format_into(pending, sizeof pending, "%s", path) >= static_cast<int>(kBytes)) return ENAMETOOLONG;
    walked[0] = '\0';
    struct stat st;
    if (::stat("/", &st) != 0) return errno;
    int error = judge_dir(s, st, "/", problem);
    std::size_t at = 0;
    int links = 0;
    while (error == 0) {
        while (pending[at] == '/') ++at;
        if (pending[at] == '\0') break;
        std::size_t end = at;
        while (pending[end] != '\0' && pending[end] != '/') ++end;
        const std::size_t next = pending[end] == '/' ? end + 1 : end;
        pending[end] = '\0';
        const char *name = pending + at;
        at = next;
        if (std::strcmp(name, ".") == 0) continue;
        if (std::strcmp(name, "..") == 0) {  // its parent was judged on the way here
            char *slash = std::strrchr(walked, '/');
            if (slash != nullptr) *slash = '\0';
            continue;
        }
        char here[kBytes];
        if (format_into(here, sizeof here, "%s/%s", walked, name) >= static_cast<int>(kBytes)) return ENAMETOOLONG;
        if (::lstat(here, &st) != 0) {
            error = errno;
            format_into(problem, sizeof problem, "%s: %s", here, error_text(error));
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            error = judge_dir(s, st, here, problem);
            std::memcpy(walked, here, sizeof walked);
            continue;
        }
        if (!trusts(s, st.st_uid)) {
            format_into(problem, sizeof problem,
                        "%s: is a symbolic link owned by uid %u, a user this handle does not trust", here,
                        static_cast<unsigned>(st.st_uid));
            error = EPERM;
            break;
        }
        // The link's target takes its place, relative to the link's directory unless absolute;
        // what followed the link is walked after it.
        char target[kBytes];
        const ssize_t n = ::readlink(here, target, sizeof target - 1);
        if (n < 0 || ++links > kMostLinks) {
            error = n < 0 ? errno : ELOOP;
            format_into(problem, sizeof problem, "%s: %s", here, error_text(error));
            break;
        }
        target[n] = '\0';
        char rest[kBytes];
        format_into(rest, sizeof rest, "%s", pending + at);
        if (format_into(pending, sizeof pending, "%s/%s", target, rest) >= static_cast<int>(kBytes)) return ENAMETOOLONG;
        at = 0;
        if (target[0] == '/') walked[0] = '\0';
    }
    return error;
}

// What a sender checks when it first reaches a destination, and again only when the service
// there is gone: 0, ECONNREFUSED when the root or the realm has no directory (no service was
// ever there), EPERM when one on the way is not to be trusted.
int check_realm(const slot &s) {
    char problem[kProblemBytes];
    const int error = check_path(s, s.root, problem);
    if (error != 0) return error == ENOENT ? ECONNREFUSED : error;
    struct stat st;
    if (::lstat(s.realm_dir, &st) != 0) return errno == ENOENT ? ECONNREFUSED : errno;
    if (!trusted_dir(s, st, others_may_write::never)) return EPERM;
    return 0;
}

// The frame header's words are big-endian on every host.
using byte_order::load_big;
using byte_order::store_big;

enum frame_offset : std::size_t { kMagic = 0, kOpcode = 4, kArg = 8, kArg7 = 12, kArg8 = 16, kLength = 20 };
static_assert(kLength + 4 == OVRA_FRAME_HEADER_BYTES);

std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Waits until `fd` is readable or `deadline_ms` (negative: never) has passed: 1, 0 on
// timeout, -1 with errno.
int wait_readable(int fd, std::int64_t deadline_ms) {
    for (;;) {
        int wait = -1;
        if (deadline_ms >= 0) {
            const std::int64_t left = deadline_ms - now_ms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, wait);
        if (r >= 0) return r;
        if (errno != EINTR) return -1;
    }
}

void close_fd(std::atomic<int> &fd) {
    const int old = fd.exchange(-1);
    if (old >= 0) close(old);
}

// Holds the exclusive lock on a realm's directory for one scope: the check and removal of a
// stale socket and the bind that follows, or the removal of the service's own, are one step
// for every process that serves in the realm.
class realm_lock {
  public:
    explicit realm_lock(int dir_fd) : fd_(dir_fd) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~realm_lock() { ::flock(fd_, LOCK_UN); }
    realm_lock(const realm_lock &) = delete;
    realm_lock &operator=(const realm_lock &) = delete;

  private:
    int fd_;
};

// Whether a process serves the socket at `path`: a connection to a dead socket is refused.
// 1 live, 0 dead, -1 with errno when it cannot be told.
int socket_is_live(const char *path) {
    const int probe = new_socket();
    if (probe < 0) return -1;
    sockaddr_un a;
    const socklen_t len = socket_address(path, a);
    const int r = connect(probe, reinterpret_cast<const sockaddr *>(&a), len);
    const int error = errno;
    close(probe);
    if (r == 0) return 1;
    if (error == ECONNREFUSED) return 0;
    errno = error;
    return -1;
}

// Removes the service's own socket file, if it is still the one that it made.
void remove_service_file(slot &s) {
    if (s.dir_fd < 0 || !s.service_file_present) return;
    realm_lock lock(s.dir_fd);
    struct stat st;
    if (::fstatat(s.dir_fd, s.service_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == s.service_dev &&
        st.st_ino == s.service_ino) {
        ::unlinkat(s.dir_fd, s.service_name, 0);
    }
    s.service_file_present = false;
}

// The runtime root, created if it is missing (mode 0755 exactly, whatever the umask), and
// checked with every directory above it. 0, or an error number with the slot's bind_problem
// saying what is wrong where.
int prepare_root(slot &s) {
    const bool created = ::mkdir(s.root, kRootMode) == 0;
    if (!created && errno != EEXIST && errno != ENOENT) {
        const int error = errno;
        format_into(s.bind_problem, sizeof s.bind_problem, "%s: cannot be created: %s", s.root,
                      error_text(error));
        return error;
    }
    if (created) {
        // mkdir applied the umask. A directory of this user at the name is this call's (or as
        // good as it): give it its mode exactly.
        const int dir = above_standard_streams(::open(s.root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (dir >= 0 && ::fstat(dir, &st) == 0 && st.st_uid == ::geteuid()) (void)::fchmod(dir, kRootMode);
        if (dir >= 0) ::close(dir);
    }
    // A missing directory above the root (mkdir's ENOENT) is named by the walk.
    return check_path(s, s.root, s.bind_problem);
}

// The realm's directory, created if it is missing, checked, and opened: its descriptor, or -1
// with the error in `error`.
int open_realm_dir(slot &s, int &error) {
    const bool created = ::mkdir(s.realm_dir, kRealmDirMode) == 0;
    if (!created && errno != EEXIST) {
        error = errno;
        return -1;
    }
    const int dir = above_standard_streams(::open(s.realm_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir < 0) {
        error = errno == ELOOP || errno == ENOTDIR ? EPERM : errno;
        if (error == EPERM)
            format_into(s.bind_problem, sizeof s.bind_problem, "%s: is not a directory but a link or a file",
                          s.realm_dir);
        return -1;
    }
    struct stat st;
    error = 0;
    if (::fstat(dir, &st) != 0) {
        error = errno;
    } else if (!trusted_dir(s, st, others_may_write::never)) {
        error = EPERM;
        format_into(s.bind_problem, sizeof s.bind_problem,
                      "%s: belongs to uid %u with mode %04o; a realm's directory must belong to a trusted user and "
                      "be writable by no one else",
                      s.realm_dir, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    } else if (created) {
        // Exactly these bits, whatever the umask; the group first, so that it never reaches a
        // directory with wider bits than it is meant to.
        if (s.group != OVRA_NO_GROUP && ::fchown(dir, static_cast<uid_t>(-1), static_cast<gid_t>(s.group)) != 0)
            error = errno;
        else if (::fchmod(dir, s.group != OVRA_NO_GROUP ? kRealmDirGroupMode : kRealmDirMode) != 0)
            error = errno;
    }
    if (error != 0) {
        close(dir);
        return -1;
    }
    return dir;
}

// Binds `fd` at the slot's service name in `dir`, taking over a dead socket that holds it.
// Runs under the realm's lock. 0 or an error number.
int bind_service(slot &s, int dir, int fd) {
    sockaddr_un a;
    const socklen_t len = socket_address(s.service_path, a);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), len) != 0) {
        if (errno != EADDRINUSE) return errno;
        struct stat st;
        if (::fstatat(dir, s.service_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        if (!S_ISSOCK(st.st_mode)) return EEXIST;
        const int live = socket_is_live(s.service_path);
        if (live != 0) return live > 0 ? EADDRINUSE : errno;
        if (::unlinkat(dir, s.service_name, 0) != 0) return errno;
        if (bind(fd, reinterpret_cast<const sockaddr *>(&a), len) != 0) return errno;
    }
    // The socket file now exists; from here on a failure removes it again.
    const bool grouped = s.group != OVRA_NO_GROUP;
    struct stat st;
    int error = 0;
    if (grouped && ::fchownat(dir, s.service_name, static_cast<uid_t>(-1), static_cast<gid_t>(s.group),
                              AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
    } else if (::fchmodat(dir, s.service_name, grouped ? kSocketGroupMode : kSocketMode, 0) != 0 ||
               ::fstatat(dir, s.service_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(dir, s.service_name, 0);
        return error;
    }
    s.service_dev = st.st_dev;
    s.service_ino = st.st_ino;
    s.service_file_present = true;
    return 0;
}

// Whether a line is due for a refusal of this kind: at most one a second, so that a flood of
// refused datagrams costs the service a counter each, not a write. `count`: the refusals of the
// kind since the last line, this one included.
bool refusal_line_due(refusal_lines &l, std::uint32_t &count) {
    l.since_last.fetch_add(1, std::memory_order_relaxed);
    const auto now = static_cast<std::uint32_t>(now_ms());
    std::uint32_t last = l.last_ms.load(std::memory_order_relaxed);
    if (now - last < kRefusalLineMs || !l.last_ms.compare_exchange_strong(last, now, std::memory_order_relaxed))
        return false;
    count = l.since_last.exchange(0, std::memory_order_relaxed);
    return true;
}

// Reports a datagram that ovra_recv does not return, with OVRA_LOG_REFUSALS: one line on
// standard error, naming the service, the sender and what is wrong (`detail` for a datagram
// that is not a message).
void report_refusal(slot &s, refusal why, const ucred *cred, std::size_t bytes, const char *detail) {
    std::uint32_t count = 0;
    if ((s.flags & OVRA_LOG_REFUSALS) == 0 || !refusal_line_due(s.lines[why], count)) return;
    // One write of a line formatted on the stack: no allocation, and lines of several threads
    // never mix.
    char line[OVRA_PATH_MAX + 240];
    const unsigned uid = cred != nullptr ? static_cast<unsigned>(cred->uid) : 0;
    const int pid = cred != nullptr ? static_cast<int>(cred->pid) : 0;
    int n = 0;
    switch (why) {
        case no_credentials:
            n = format_into(line, sizeof line, "ovra: %s: refused a message without sender credentials",
                              s.service_path);
            break;
        case other_control_data:
            n = format_into(line, sizeof line,
                              "ovra: %s: refused a message from uid %u (pid %d) that carried other control data",
                              s.service_path, uid, pid);
            break;
        case untrusted_user:
            n = format_into(line, sizeof line,
                              "ovra: %s: refused a message from uid %u (pid %d), a user this service does not trust",
                              s.service_path, uid, pid);
            break;
        case not_a_message:
        case kRefusalKinds:
            n = format_into(line, sizeof line, "ovra: %s: a datagram of %zu bytes from uid %u (pid %d) is not a message: %s",
                              s.service_path, bytes, uid, pid, detail);
            break;
    }
    if (n < 0) return;
    std::size_t used = std::min(static_cast<std::size_t>(n), sizeof line - 1);
    if (count > 1) {
        const int m = format_into(line + used, sizeof line - used, " (%u such since the last line like this)",
                                    static_cast<unsigned>(count));
        if (m > 0) used = std::min(used + static_cast<std::size_t>(m), sizeof line - 1);
    }
    if (used < sizeof line - 1) line[used++] = '\n';
    if (::write(2, line, used) < 0) {
        // nothing more to do: the refusal is counted either way
    }
}

// A datagram of an untrusted kind: counted, reported, never returned.
void refuse(slot &s, refusal why, const ucred *cred) {
    s.refused.fetch_add(1, std::memory_order_relaxed);
    report_refusal(s, why, cred, 0, nullptr);
}

// The sender's credentials among a received datagram's control messages, or null.
const ucred *credentials_of(msghdr &msg) {
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred)))
            return reinterpret_cast<const ucred *>(CMSG_DATA(c));
    }
    return nullptr;
}

// Connects `fd` to the service at `dest`, after checking the root and the realm's directory:
// 0 or an error number. From then on the socket sends to that service itself, so that a name
// changed after the check cannot redirect what it sends.
int connect_route(const slot &s, const ovra_addr_t &dest, int fd) {
    if (const int untrusted = check_realm(s); untrusted != 0) return untrusted;
    char path[OVRA_PATH_MAX];
    (void)format_service_path(s, dest, path, sizeof path);  // fits: ovra_open checked
    sockaddr_un name;
    const socklen_t len = socket_address(path, name);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&name), len) == 0) return 0;
    return errno == ENOENT ? ECONNREFUSED : errno;
}

// The ready route to `dest`, or null.
route *find_route(slot &s, const ovra_addr_t &dest) {
    for (route &r : s.routes) {
        if (r.state.load(std::memory_order_acquire) == kOpen && r.dest.word0 == dest.word0 &&
            r.dest.word1 == dest.word1)
            return &r;
    }
    return nullptr;
}

// A new route to `dest`: null with `error` 0 when every route is taken, or with the error of
// the check or the connection.
route *new_route(slot &s, const ovra_addr_t &dest, int &error) {
    error = 0;
    for (route &r : s.routes) {
        std::uint8_t expected = kFree;
        if (!r.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
        const int fd = new_socket();
        error = fd < 0 ? errno : connect_route(s, dest, fd);
        if (error != 0) {
            if (fd >= 0) ::close(fd);
            r.state.store(kFree, std::memory_order_release);
            return nullptr;
        }
        r.dest = dest;
        r.fd = fd;
        r.state.store(kOpen, std::memory_order_release);
        return &r;
    }
    return nullptr;
}

void close_routes(slot &s) {
    for (route &r : s.routes) {
        if (r.state.load(std::memory_order_acquire) != kOpen) continue;
        ::close(r.fd);
        r.fd = -1;
        r.state.store(kFree, std::memory_order_release);
    }
}

// What a send on a connected socket says when the service that it reached is gone: it ended
// (refused, or no longer connected), or stopped taking messages.
bool service_gone(int error) { return error == ECONNREFUSED || error == ENOTCONN || error == EPIPE || error == ECONNRESET; }

// One datagram on `fd`, to `name` (null: where the socket is connected); the byte count, or -1
// with errno.
ssize_t send_datagram(int fd, msghdr &msg, sockaddr_un *name, socklen_t name_len) {
    msg.msg_name = name;
    msg.msg_namelen = name != nullptr ? name_len : 0;
    ssize_t sent;
    do {
        sent = sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

}  // namespace

extern "C" {

OVRA_EXPORT const char *ovra_runtime_dir(void) {
    const char *dir = secure_getenv(OVRA_RUNTIME_DIR_ENV);
    return dir != nullptr && dir[0] != '\0' ? dir : OVRA_DEFAULT_RUNTIME_DIR;
}

OVRA_EXPORT std::int32_t ovra_open_with(const char *realm, const ovra_options_t *options, std::uint32_t *handle) {
    static const ovra_options_t defaults = {nullptr, 0, OVRA_NO_GROUP, 0};
    if (options == nullptr) options = &defaults;
    if (realm == nullptr || realm[0] == '\0') realm = OVRA_DEFAULT_REALM;
    const char *root = ovra_runtime_dir();
    if (handle == nullptr || !valid_realm(realm) || root[0] != '/' ||
        options->trusted_uid_count > OVRA_MAX_TRUSTED_UIDS ||
        (options->trusted_uids == nullptr && options->trusted_uid_count != 0) ||
        (options->flags & ~OVRA_LOG_REFUSALS) != 0) {
        errno = EINVAL;
        return -1;
    }
    // root "/" realm "/" name, and the zero.
    if (std::strlen(root) + 1 + std::strlen(realm) + 1 + kServiceNameBytes > OVRA_PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (std::uint32_t i = 0; i < OVRA_MAX_HANDLES; ++i) {
        slot &s = g_slots[i];
        std::uint8_t expected = kFree;
        if (!s.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
        // Non-blocking as well as MSG_DONTWAIT on each send: a full service never stalls a sender.
        const int fd = new_socket();
        if (fd < 0) {
            const int saved = errno;
            s.state.store(kFree, std::memory_order_release);
            errno = saved;
            return -1;
        }
        std::snprintf(s.realm, sizeof s.realm, "%s", realm);
        std::snprintf(s.root, sizeof s.root, "%s", root);
        std::snprintf(s.realm_dir, sizeof s.realm_dir, "%s/%s", root, realm);
        s.trusted_count = 0;
        s.trusted[s.trusted_count++] = geteuid();
        s.trusted[s.trusted_count++] = 0;
        for (std::uint32_t u = 0; u < options->trusted_uid_count; ++u)
            s.trusted[s.trusted_count++] = static_cast<uid_t>(options->trusted_uids[u]);
        s.group = options->group;
        s.flags = options->flags;
        s.dir_fd = -1;
        s.service_file_present = false;
        s.send_fd.store(fd);
        s.service_fd.store(-1);
        s.bind_claimed.store(false);
        s.stopped.store(false);
        s.refused.store(0);
        for (refusal_lines &l : s.lines) {
            l.last_ms.store(static_cast<std::uint32_t>(now_ms()) - kRefusalLineMs);  // the first line is due
            l.since_last.store(0);
        }
        s.bind_problem[0] = '\0';
        // A new generation: failures that threads keep of the slot's earlier handles are not this one's.
        s.generation.fetch_add(1, std::memory_order_relaxed);
        s.state.store(kOpen, std::memory_order_release);
        *handle = i + 1;
        return 0;
    }
    errno = EMFILE;
    return -1;
}

OVRA_EXPORT std::int32_t ovra_open(const char *realm, std::uint32_t *handle) {
    return ovra_open_with(realm, nullptr, handle);
}

OVRA_EXPORT std::int32_t ovra_close(std::uint32_t handle) {
    std::uint8_t expected = kOpen;
    if (handle == OVRA_INVALID_HANDLE || handle > OVRA_MAX_HANDLES ||
        !g_slots[handle - 1].state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
        errno = EBADF;
        return -1;
    }
    slot &s = g_slots[handle - 1];
    if (s.service_fd.load(std::memory_order_acquire) >= 0) remove_service_file(s);
    close_fd(s.send_fd);
    close_fd(s.service_fd);
    close_routes(s);
    if (s.dir_fd >= 0) close(s.dir_fd);
    s.dir_fd = -1;
    s.state.store(kFree, std::memory_order_release);
    return 0;
}

OVRA_EXPORT std::int32_t ovra_bind(std::uint32_t handle, const ovra_addr_t *addr) {
    slot *s = open_slot(handle);
    if (s == nullptr) return -1;
    if (addr == nullptr) return fail(*s, EINVAL);
    bool unclaimed = false;
    if (!s->bind_claimed.compare_exchange_strong(unclaimed, true)) return fail(*s, EINVAL);

    format_service_name(*addr, s->service_name);
    char path[OVRA_PATH_MAX];
    (void)format_service_path(*s, *addr, path, sizeof path);  // fits: ovra_open checked
    std::memcpy(s->service_path, path, sizeof path);
    s->bind_problem[0] = '\0';
    int error = prepare_root(*s);
    const int dir = error == 0 ? open_realm_dir(*s, error) : -1;
    int fd = -1;
    if (dir >= 0) {
        fd = new_socket();
        const int on = 1;
        // Credentials on every datagram from the first one on, and a socket file that is never
        // wider than its final mode, not even for a moment (Linux creates it with the mode of
        // the socket's inode, less the umask).
        if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 || fchmod(fd, kSocketMode) != 0) {
            error = errno;
        } else {
            realm_lock lock(dir);
            error = bind_service(*s, dir, fd);
        }
    }
    if (error != 0) {
        if (fd >= 0) close(fd);
        if (dir >= 0) close(dir);
        s->bind_claimed.store(false);
        return fail(*s, error);
    }
    s->dir_fd = dir;
    s->service_fd.store(fd, std::memory_order_release);
    return 0;
}

OVRA_EXPORT std::int32_t ovra_stop(std::uint32_t handle) {
    slot *s = open_slot(handle);
    if (s == nullptr) return -1;
    const int fd = s->service_fd.load(std::memory_order_acquire);
    if (fd < 0) return fail(*s, EINVAL);
    if (s->stopped.exchange(true)) return 0;
    // From this moment the kernel takes no datagram for the socket (it refuses each send), so
    // what is queued now is all there will be: ovra_recv drains it, then says ESHUTDOWN.
    if (shutdown(fd, SHUT_RD) != 0) return fail(*s, errno);
    remove_service_file(*s);
    return 0;
}

OVRA_EXPORT std::int32_t ovra_send(std::uint32_t handle, const ovra_addr_t *dest, std::uint32_t opcode,
                                   const void *payload, std::uint32_t length, std::uint32_t arg,
                                   std::uint32_t arg7, std::uint32_t arg8) {
    slot *s = open_slot(handle);
    if (s == nullptr) return -1;
    if (dest == nullptr || (payload == nullptr && length != 0)) return fail(*s, EINVAL);
    if (length > OVRA_MAX_PAYLOAD) return fail(*s, EMSGSIZE);

    unsigned char header[OVRA_FRAME_HEADER_BYTES];
    store_big<std::uint32_t>(header + kMagic, OVRA_FRAME_MAGIC);
    store_big<std::uint32_t>(header + kOpcode, opcode);
    store_big<std::uint32_t>(header + kArg, arg);
    store_big<std::uint32_t>(header + kArg7, arg7);
    store_big<std::uint32_t>(header + kArg8, arg8);
    store_big<std::uint32_t>(header + kLength, length);
    // Header and payload go out as one datagram, gathered from where they lie: no copy.
    iovec parts[2] = {{header, sizeof header}, {const_cast<void *>(payload), length}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = length != 0 ? 2 : 1;

    // Through the destination's own connected socket: checked once, then one system call a
    // message. Checked again only when the service there is gone, to reach its successor.
    ssize_t sent;
    route *r = find_route(*s, *dest);
    if (r != nullptr) {
        sent = send_datagram(r->fd, msg, nullptr, 0);
        if (sent < 0 && service_gone(errno)) {
            if (const int error = connect_route(*s, *dest, r->fd); error != 0) return fail(*s, error);
            sent = send_datagram(r->fd, msg, nullptr, 0);
        }
    } else if (int error = 0; (r = new_route(*s, *dest, error)) != nullptr) {
        sent = send_datagram(r->fd, msg, nullptr, 0);
    } else if (error != 0) {
        return fail(*s, error);
    } else {
        // Every route is taken by other destinations: checked and addressed by name each time.
        if (const int untrusted = check_realm(*s); untrusted != 0) return fail(*s, untrusted);
        char path[OVRA_PATH_MAX];
        (void)format_service_path(*s, *dest, path, sizeof path);  // fits: ovra_open checked
        sockaddr_un name;
        const socklen_t name_len = socket_address(path, name);
        sent = send_datagram(s->send_fd.load(), msg, &name, name_len);
    }
    if (sent < 0) {
        // No socket at the name, or one that has stopped taking messages: nothing serves there.
        return fail(*s, errno == ENOENT || service_gone(errno) ? ECONNREFUSED : errno);
    }
    // A datagram goes whole or not at all; anything else would be a broken transport.
    if (static_cast<std::size_t>(sent) != sizeof header + length) return fail(*s, EMSGSIZE);
    return 0;
}

OVRA_EXPORT std::int32_t ovra_recv(std::uint32_t handle, ovra_msg_info_t *info, void *payload,
                                   std::uint32_t capacity, std::int32_t timeout_ms) {
    slot *s = open_slot(handle);
    if (s == nullptr) return -1;
    const int fd = s->service_fd.load(std::memory_order_acquire);
    if (fd < 0 || info == nullptr || (payload == nullptr && capacity != 0)) return fail(*s, EINVAL);

    // One deadline for the whole call, however many refused datagrams come meanwhile: each
    // refusal is followed by a look at the clock. A datagram that is already there is read
    // at once, without a wait first; with no time to wait, the clock is read only once a
    // datagram has been refused.
    constexpr std::int64_t kNotYet = -2;
    std::int64_t deadline = timeout_ms < 0 ? -1 : timeout_ms == 0 ? kNotYet : now_ms() + timeout_ms;
    const auto past_deadline = [&deadline] {
        if (deadline == kNotYet) deadline = now_ms();
        return deadline >= 0 && now_ms() > deadline;
    };
    for (;;) {
        unsigned char header[OVRA_FRAME_HEADER_BYTES];
        iovec parts[2] = {{header, sizeof header}, {payload, capacity}};
        // Room for the credentials and nothing else: descriptors that a sender passes do not
        // fit, so the kernel closes them instead of installing them here, and says so.
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = capacity != 0 ? 2 : 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(*s, errno);
            // A stopped socket is always readable; once it is empty, it is done.
            if (s->stopped.load()) return fail(*s, ESHUTDOWN);
            if (timeout_ms == 0) return fail(*s, ETIMEDOUT);
            const int ready = wait_readable(fd, deadline);
            if (ready < 0) return fail(*s, errno);
            if (ready == 0) return fail(*s, ETIMEDOUT);
            continue;
        }
        const ucred *cred = credentials_of(msg);
        const refusal why = cred == nullptr                       ? no_credentials
                            : (msg.msg_flags & MSG_CTRUNC) != 0   ? other_control_data
                            : !trusts(*s, cred->uid)              ? untrusted_user
                                                                  : kRefusalKinds;
        if (why != kRefusalKinds) {
            refuse(*s, why, cred);
            if (past_deadline()) return fail(*s, ETIMEDOUT);
            continue;
        }

        const std::size_t n = static_cast<std::size_t>(got);
        if (n < sizeof header) {
            report_refusal(*s, not_a_message, cred, n, "shorter than the 24-byte header");
            return fail(*s, EBADMSG);
        }
        if (load_big<std::uint32_t>(header + kMagic) != OVRA_FRAME_MAGIC) {
            report_refusal(*s, not_a_message, cred, n, "it does not begin with the magic \"OVRA\"");
            return fail(*s, EBADMSG);
        }
        info->opcode = load_big<std::uint32_t>(header + kOpcode);
        info->arg = load_big<std::uint32_t>(header + kArg);
        info->arg7 = load_big<std::uint32_t>(header + kArg7);
        info->arg8 = load_big<std::uint32_t>(header + kArg8);
        info->length = load_big<std::uint32_t>(header + kLength);
        if ((msg.msg_flags & MSG_TRUNC) != 0 && info->length > capacity) return fail(*s, EMSGSIZE);
        if ((msg.msg_flags & MSG_TRUNC) != 0 || info->length != n - sizeof header) {
            char detail[96];
            format_into(detail, sizeof detail, "its header gives %lu payload bytes, it carries %s%zu",
                          static_cast<unsigned long>(info->length), (msg.msg_flags & MSG_TRUNC) != 0 ? "more than " : "",
                          n - sizeof header);
            report_refusal(*s, not_a_message, cred, n, detail);
            return fail(*s, EBADMSG);
        }
        return static_cast<std::int32_t>(info->length);
    }
}

OVRA_EXPORT std::int32_t ovra_errno_get(std::uint32_t handle) {
    slot *s = open_slot(handle);
    if (s == nullptr) return EBADF;
    const thread_failure &mine = t_failures[index_of(*s)];
    return mine.generation == s->generation.load(std::memory_order_relaxed) ? mine.error : 0;
}

OVRA_EXPORT const char *ovra_bind_problem(std::uint32_t handle) {
    slot *s = open_slot(handle);
    return s == nullptr ? "" : s->bind_problem;
}

OVRA_EXPORT std::uint32_t ovra_refused_count(std::uint32_t handle) {
    slot *s = open_slot(handle);
    return s == nullptr ? 0 : s->refused.load(std::memory_order_relaxed);
}

OVRA_EXPORT std::int32_t ovra_service_path(std::uint32_t handle, const ovra_addr_t *addr, char *path,
                                           std::uint32_t capacity) {
    slot *s = open_slot(handle);
    if (s == nullptr) return -1;
    if (addr == nullptr || path == nullptr) return fail(*s, EINVAL);
    return format_service_path(*s, *addr, path, capacity) ? 0 : fail(*s, ERANGE);
}

}  // extern "C"
