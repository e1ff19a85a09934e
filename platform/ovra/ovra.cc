// Messaging service over AF_UNIX datagram sockets with path names (the header documents the
// paths, who is trusted, and the framing).
//
// State: one fixed table of handles for the process. A slot moves free -> busy -> open under
// compare-and-swap, so opening and closing from several threads never hand out one slot twice;
// what ovra_open settles (realm, paths, trusted users) is written while the slot is busy and
// published by the release store of `open`. What ovra_bind settles is written by the one bind
// that claimed the slot and published by the release store of `service_fd`.
#include "ovra/ovra.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

struct slot {
    std::atomic<std::uint8_t> state{kFree};
    std::atomic<int> send_fd{-1};
    std::atomic<int> service_fd{-1};
    std::atomic<bool> bind_claimed{false};
    std::atomic<bool> stopped{false};
    std::atomic<std::int32_t> error{0};
    std::atomic<std::uint32_t> refused{0};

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
};

slot g_slots[OVRA_MAX_HANDLES];

// Handles are slot index + 1, so that 0 (OVRA_INVALID_HANDLE) is never one.
slot *open_slot(std::uint32_t handle) {
    if (handle == OVRA_INVALID_HANDLE || handle > OVRA_MAX_HANDLES) return nullptr;
    slot &s = g_slots[handle - 1];
    return s.state.load(std::memory_order_acquire) == kOpen ? &s : nullptr;
}

std::int32_t fail(slot &s, int error) {
    s.error.store(error, std::memory_order_relaxed);
    return -1;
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
    std::snprintf(out, sizeof out, "%08x.%08x", static_cast<unsigned>(addr.word0), static_cast<unsigned>(addr.word1));
}

// The path of the service at `addr` in the slot's realm; false if it does not fit `cap` bytes.
bool format_service_path(const slot &s, const ovra_addr_t &addr, char *out, std::size_t cap) {
    char name[kServiceNameBytes];
    format_service_name(addr, name);
    const int n = std::snprintf(out, cap, "%s/%s", s.realm_dir, name);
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

// What a sender checks before it sends: 0, ECONNREFUSED when the realm has no directory (no
// service was ever there), EPERM when the root or the realm's directory is not trustworthy.
int check_realm(const slot &s) {
    struct stat st;
    if (::stat(s.root, &st) != 0) return errno == ENOENT ? ECONNREFUSED : errno;
    if (!trusted_dir(s, st, others_may_write::if_sticky)) return EPERM;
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
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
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

// The runtime root, created if it is missing, and checked.
int prepare_root(const slot &s) {
    if (::mkdir(s.root, kRootMode) != 0 && errno != EEXIST) return errno;
    struct stat st;
    if (::stat(s.root, &st) != 0) return errno;
    return trusted_dir(s, st, others_may_write::if_sticky) ? 0 : EPERM;
}

// The realm's directory, created if it is missing, checked, and opened: its descriptor, or -1
// with the error in `error`.
int open_realm_dir(const slot &s, int &error) {
    const bool created = ::mkdir(s.realm_dir, kRealmDirMode) == 0;
    if (!created && errno != EEXIST) {
        error = errno;
        return -1;
    }
    const int dir = ::open(s.realm_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        error = errno == ELOOP || errno == ENOTDIR ? EPERM : errno;
        return -1;
    }
    struct stat st;
    error = 0;
    if (::fstat(dir, &st) != 0) {
        error = errno;
    } else if (!trusted_dir(s, st, others_may_write::never)) {
        error = EPERM;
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

enum class refusal { no_credentials, other_control_data, untrusted_user };

void refuse(slot &s, refusal why, const ucred *cred) {
    s.refused.fetch_add(1, std::memory_order_relaxed);
    if ((s.flags & OVRA_LOG_REFUSALS) == 0) return;
    // One write of a line formatted on the stack: no allocation, and lines of several threads
    // never mix.
    char line[OVRA_PATH_MAX + 160];
    switch (why) {
        case refusal::no_credentials:
            std::snprintf(line, sizeof line, "ovra: %s: refused a message without sender credentials\n",
                          s.service_path);
            break;
        case refusal::other_control_data:
            std::snprintf(line, sizeof line,
                          "ovra: %s: refused a message from uid %u (pid %d) that carried other control data\n",
                          s.service_path, static_cast<unsigned>(cred->uid), static_cast<int>(cred->pid));
            break;
        case refusal::untrusted_user:
            std::snprintf(line, sizeof line,
                          "ovra: %s: refused a message from uid %u (pid %d), a user this service does not trust\n",
                          s.service_path, static_cast<unsigned>(cred->uid), static_cast<int>(cred->pid));
            break;
    }
    if (::write(2, line, std::strlen(line)) < 0) {
        // nothing more to do: the refusal is counted either way
    }
}

// The sender's credentials among a received datagram's control messages, or null.
const ucred *credentials_of(msghdr &msg) {
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred)))
            return reinterpret_cast<const ucred *>(CMSG_DATA(c));
    }
    return nullptr;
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
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
        s.error.store(0);
        s.refused.store(0);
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
    if (s.dir_fd >= 0) close(s.dir_fd);
    s.dir_fd = -1;
    s.error.store(0);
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
    int error = prepare_root(*s);
    const int dir = error == 0 ? open_realm_dir(*s, error) : -1;
    int fd = -1;
    if (dir >= 0) {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    if (const int untrusted = check_realm(*s); untrusted != 0) return fail(*s, untrusted);

    unsigned char header[OVRA_FRAME_HEADER_BYTES];
    store_big<std::uint32_t>(header + kMagic, OVRA_FRAME_MAGIC);
    store_big<std::uint32_t>(header + kOpcode, opcode);
    store_big<std::uint32_t>(header + kArg, arg);
    store_big<std::uint32_t>(header + kArg7, arg7);
    store_big<std::uint32_t>(header + kArg8, arg8);
    store_big<std::uint32_t>(header + kLength, length);

    char path[OVRA_PATH_MAX];
    (void)format_service_path(*s, *dest, path, sizeof path);  // fits: ovra_open checked
    sockaddr_un name;
    const socklen_t name_len = socket_address(path, name);
    // Header and payload go out as one datagram, gathered from where they lie: no copy.
    iovec parts[2] = {{header, sizeof header}, {const_cast<void *>(payload), length}};
    msghdr msg{};
    msg.msg_name = &name;
    msg.msg_namelen = name_len;
    msg.msg_iov = parts;
    msg.msg_iovlen = length != 0 ? 2 : 1;
    ssize_t sent;
    do {
        sent = sendmsg(s->send_fd.load(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // No socket at the name, or one that has stopped taking messages: nothing serves there.
        return fail(*s, errno == ENOENT || errno == EPIPE ? ECONNREFUSED : errno);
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

    // One deadline for the whole call, however many refused datagrams come meanwhile.
    const std::int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    for (;;) {
        const int ready = wait_readable(fd, deadline);
        if (ready < 0) return fail(*s, errno);
        if (ready == 0) return fail(*s, ETIMEDOUT);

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
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A stopped socket is always readable; once it is empty, it is done.
                if (s->stopped.load()) return fail(*s, ESHUTDOWN);
                continue;
            }
            if (errno == EINTR) continue;
            return fail(*s, errno);
        }
        const ucred *cred = credentials_of(msg);
        if (cred == nullptr) {
            refuse(*s, refusal::no_credentials, nullptr);
            continue;
        }
        if ((msg.msg_flags & MSG_CTRUNC) != 0) {
            refuse(*s, refusal::other_control_data, cred);
            continue;
        }
        if (!trusts(*s, cred->uid)) {
            refuse(*s, refusal::untrusted_user, cred);
            continue;
        }

        const std::size_t n = static_cast<std::size_t>(got);
        if (n < sizeof header || load_big<std::uint32_t>(header + kMagic) != OVRA_FRAME_MAGIC) return fail(*s, EBADMSG);
        info->opcode = load_big<std::uint32_t>(header + kOpcode);
        info->arg = load_big<std::uint32_t>(header + kArg);
        info->arg7 = load_big<std::uint32_t>(header + kArg7);
        info->arg8 = load_big<std::uint32_t>(header + kArg8);
        info->length = load_big<std::uint32_t>(header + kLength);
        if ((msg.msg_flags & MSG_TRUNC) != 0) {
            return fail(*s, info->length > capacity ? EMSGSIZE : EBADMSG);
        }
        if (info->length != n - sizeof header) return fail(*s, EBADMSG);
        return static_cast<std::int32_t>(info->length);
    }
}

OVRA_EXPORT std::int32_t ovra_errno_get(std::uint32_t handle) {
    slot *s = open_slot(handle);
    return s == nullptr ? EBADF : s->error.load(std::memory_order_relaxed);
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
