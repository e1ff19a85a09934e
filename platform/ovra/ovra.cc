// Messaging service over AF_UNIX datagram sockets (the header documents names and framing).
//
// State: one fixed table of handles for the process. A slot moves free -> busy -> open under
// compare-and-swap, so opening and closing from several threads never hand out one slot twice;
// the realm is written while the slot is busy and published by the release store of `open`.
#include "ovra/ovra.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#define OVRA_EXPORT __attribute__((visibility("default")))

namespace {

enum slot_state : std::uint8_t { kFree, kBusy, kOpen };

struct slot {
    std::atomic<std::uint8_t> state{kFree};
    std::atomic<int> send_fd{-1};
    std::atomic<int> service_fd{-1};
    std::atomic<std::int32_t> error{0};
    char realm[OVRA_REALM_MAX + 1] = {};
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
    if (n == 0 || n > OVRA_REALM_MAX) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = realm[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// The socket name of a service (see the header): abstract namespace, trailing zero included.
socklen_t service_name(const char *realm, const ovra_addr_t &addr, sockaddr_un &out) {
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    // Longest text: 5 + OVRA_REALM_MAX + 1 + 8 + 1 + 8 = 87 characters, well inside sun_path.
    static_assert(1 + 5 + OVRA_REALM_MAX + 1 + 8 + 1 + 8 + 1 <= sizeof out.sun_path);
    const int n = std::snprintf(out.sun_path + 1, sizeof out.sun_path - 1, "ovra:%s:%08x.%08x", realm,
                                static_cast<unsigned>(addr.word0), static_cast<unsigned>(addr.word1));
    // The leading zero byte, the text and its terminating zero byte.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n) + 1);
}

void store_be32(unsigned char *at, std::uint32_t v) {
    at[0] = static_cast<unsigned char>(v >> 24);
    at[1] = static_cast<unsigned char>(v >> 16);
    at[2] = static_cast<unsigned char>(v >> 8);
    at[3] = static_cast<unsigned char>(v);
}

std::uint32_t load_be32(const unsigned char *at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

enum frame_offset : std::size_t { kMagic = 0, kOpcode = 4, kArg = 8, kArg7 = 12, kArg8 = 16, kLength = 20 };
static_assert(kLength + 4 == OVRA_FRAME_HEADER_BYTES);

std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Waits until `fd` is readable: 1, 0 on timeout, -1 with errno.
int wait_readable(int fd, std::int32_t timeout_ms) {
    const std::int64_t deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
    for (;;) {
        int wait = -1;
        if (timeout_ms >= 0) {
            const std::int64_t left = deadline - now_ms();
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

}  // namespace

extern "C" {

OVRA_EXPORT std::int32_t ovra_open(const char *realm, std::uint32_t *handle) {
    if (realm == nullptr || realm[0] == '\0') realm = OVRA_DEFAULT_REALM;
    if (handle == nullptr || !valid_realm(realm)) {
        errno = EINVAL;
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
        std::memcpy(s.realm, realm, std::strlen(realm) + 1);
        s.send_fd.store(fd);
        s.service_fd.store(-1);
        s.error.store(0);
        s.state.store(kOpen, std::memory_order_release);
        *handle = i + 1;
        return 0;
    }
    errno = EMFILE;
    return -1;
}

OVRA_EXPORT std::int32_t ovra_close(std::uint32_t handle) {
    std::uint8_t expected = kOpen;
    if (handle == OVRA_INVALID_HANDLE || handle > OVRA_MAX_HANDLES ||
        !g_slots[handle - 1].state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
        errno = EBADF;
        return -1;
    }
    slot &s = g_slots[handle - 1];
    close_fd(s.send_fd);
    close_fd(s.service_fd);
    s.error.store(0);
    s.state.store(kFree, std::memory_order_release);
    return 0;
}

OVRA_EXPORT std::int32_t ovra_bind(std::uint32_t handle, const ovra_addr_t *addr) {
    slot *s = open_slot(handle);
    if (s == nullptr) return -1;
    if (addr == nullptr || s->service_fd.load() >= 0) return fail(*s, EINVAL);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(*s, errno);
    sockaddr_un name;
    const socklen_t len = service_name(s->realm, *addr, name);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&name), len) != 0) {
        const int saved = errno;
        close(fd);
        return fail(*s, saved);
    }
    int none = -1;
    if (!s->service_fd.compare_exchange_strong(none, fd)) {  // another thread bound it first
        close(fd);
        return fail(*s, EINVAL);
    }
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
    store_be32(header + kMagic, OVRA_FRAME_MAGIC);
    store_be32(header + kOpcode, opcode);
    store_be32(header + kArg, arg);
    store_be32(header + kArg7, arg7);
    store_be32(header + kArg8, arg8);
    store_be32(header + kLength, length);

    sockaddr_un name;
    const socklen_t name_len = service_name(s->realm, *dest, name);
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
    if (sent < 0) return fail(*s, errno);
    // A datagram goes whole or not at all; anything else would be a broken transport.
    if (static_cast<std::size_t>(sent) != sizeof header + length) return fail(*s, EMSGSIZE);
    return 0;
}

OVRA_EXPORT std::int32_t ovra_recv(std::uint32_t handle, ovra_msg_info_t *info, void *payload,
                                   std::uint32_t capacity, std::int32_t timeout_ms) {
    slot *s = open_slot(handle);
    if (s == nullptr) return -1;
    const int fd = s->service_fd.load();
    if (fd < 0 || info == nullptr || (payload == nullptr && capacity != 0)) return fail(*s, EINVAL);

    for (;;) {
        const int ready = wait_readable(fd, timeout_ms);
        if (ready < 0) return fail(*s, errno);
        if (ready == 0) return fail(*s, ETIMEDOUT);

        unsigned char header[OVRA_FRAME_HEADER_BYTES];
        iovec parts[2] = {{header, sizeof header}, {payload, capacity}};
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = capacity != 0 ? 2 : 1;
        const ssize_t got = recvmsg(fd, &msg, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return fail(*s, errno);
        }
        const std::size_t n = static_cast<std::size_t>(got);
        if (n < sizeof header || load_be32(header + kMagic) != OVRA_FRAME_MAGIC) return fail(*s, EBADMSG);
        info->opcode = load_be32(header + kOpcode);
        info->arg = load_be32(header + kArg);
        info->arg7 = load_be32(header + kArg7);
        info->arg8 = load_be32(header + kArg8);
        info->length = load_be32(header + kLength);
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

}  // extern "C"
