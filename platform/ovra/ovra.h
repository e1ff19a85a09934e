/* Messaging service: one-way messages between local processes, addressed by two 32-bit words.
 *
 * Our stand-in for the switch's messaging library. A process opens a handle, and with it
 * either sends messages (ovra_send) or serves an address and receives the messages sent to it
 * (ovra_bind, ovra_recv). There are no replies: a message is delivered whole or not at all.
 *
 * Realms. Every handle belongs to a realm, a name that the client picks when it opens the
 * handle; a message reaches only a service bound in the same realm. The switch's processes
 * all use OVRA_DEFAULT_REALM; a test or a demo picks a realm of its own (its pid in it, say),
 * so that several can run at once without meeting each other's services.
 *
 * Transport. Each message is one datagram on a local AF_UNIX SOCK_DGRAM socket. The service
 * that serves address (word0, word1) in realm R is the socket bound to the Linux
 * abstract-namespace name
 *
 *     "\0" "ovra:" R ":" <word0 as 8 lower-case hex digits> "." <word1 as 8 hex digits> "\0"
 *
 * (the leading zero byte marks the abstract namespace; the trailing zero byte is part of the
 * name, so that the name's length never depends on how a sockaddr's length is rounded).
 * Abstract names need no file and vanish with the socket, so a service that exits leaves
 * nothing stale behind. Like any abstract name it is open to every process of the machine's
 * network namespace: the messaging service authenticates nobody.
 *
 * Framing. A datagram is a 24-byte header, every word big-endian on every host, then the
 * payload bytes exactly as the sender gave them:
 *
 *     offset  0  u32  OVRA_FRAME_MAGIC ("OVRA")
 *     offset  4  u32  opcode
 *     offset  8  u32  arg   (the sender's sixth argument)
 *     offset 12  u32  arg7  (its seventh)
 *     offset 16  u32  arg8  (its eighth)
 *     offset 20  u32  payload length in bytes
 *     offset 24       payload
 *
 * Errors. A call that fails on an open handle returns -1 and records an error number (one of
 * <errno.h>, as strerror describes) as the handle's last failure, which ovra_errno_get reads; a
 * call that succeeds leaves it as it was. A handle that is not open records nothing:
 * ovra_errno_get of it is EBADF.
 *
 * Threads. Every function may be called from any thread. Calls on distinct handles are
 * independent; concurrent sends on one handle are safe (each is one system call), but closing
 * a handle while another thread uses it is the caller's error. No call allocates memory.
 *
 * This header is C99 or later and C++11 or later, clean under -pedantic.
 */
#ifndef PLATFORM_OVRA_H
#define PLATFORM_OVRA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A destination: the two words that name a service. */
typedef struct ovra_addr {
    uint32_t word0;
    uint32_t word1;
} ovra_addr_t;

/* What a received message carried besides its payload. */
typedef struct ovra_msg_info {
    uint32_t opcode;
    uint32_t arg;
    uint32_t arg7;
    uint32_t arg8;
    uint32_t length; /* payload bytes sent, even when they did not fit the receiver's buffer */
} ovra_msg_info_t;

#define OVRA_DEFAULT_REALM "default"
/* Longest realm name; a realm is 1 to OVRA_REALM_MAX characters of [A-Za-z0-9._-]. */
#define OVRA_REALM_MAX 64u
/* Handles open at once in one process. */
#define OVRA_MAX_HANDLES 64u
/* Never a handle that ovra_open gives. */
#define OVRA_INVALID_HANDLE 0u
/* Longest payload of one message. */
#define OVRA_MAX_PAYLOAD 65536u
#define OVRA_FRAME_MAGIC 0x4F565241u /* "OVRA" */
#define OVRA_FRAME_HEADER_BYTES 24u

/* Opens a handle in `realm` (null or "" for OVRA_DEFAULT_REALM) and stores it in *handle.
 * Returns 0, or -1 with errno set (there is no handle yet to record it): EINVAL for a null
 * `handle` or a malformed realm, EMFILE when OVRA_MAX_HANDLES are open, or the socket's error. */
int32_t ovra_open(const char *realm, uint32_t *handle);

/* Closes a handle: its sending socket and, if bound, its service, which stops serving at once.
 * 0, or -1 with errno EBADF when the handle is not open. A closed handle's number may be given
 * again by a later ovra_open. */
int32_t ovra_close(uint32_t handle);

/* Makes the handle the service at `addr` in its realm; at most one address per handle.
 * 0, or -1 with the error recorded: EADDRINUSE when another handle of any process serves it,
 * EINVAL for a null `addr` or a handle already bound. */
int32_t ovra_bind(uint32_t handle, const ovra_addr_t *addr);

/* Sends one message to the service at `dest` in the handle's realm. Never blocks. Returns 0
 * once the service's socket holds the whole message, or -1 with the error recorded:
 * ECONNREFUSED when no service serves `dest` in the realm, EAGAIN when its queue is full,
 * EMSGSIZE for a payload longer than OVRA_MAX_PAYLOAD, EINVAL for a null `dest` or a null
 * `payload` with a non-zero length. `dest` and `payload` are not used after the call. */
int32_t ovra_send(uint32_t handle, const ovra_addr_t *dest, uint32_t opcode, const void *payload,
                  uint32_t length, uint32_t arg, uint32_t arg7, uint32_t arg8);

/* Receives the next message sent to the handle's service, waiting at most `timeout_ms`
 * milliseconds (negative: no limit; 0: only what is already there). Fills *info, copies up to
 * `capacity` payload bytes to `payload`, and returns the payload length; or -1 with the error
 * recorded: ETIMEDOUT when nothing came in time, EINVAL when the handle serves nothing or
 * `info` is null, EMSGSIZE when the payload was longer than `capacity` (the message is consumed;
 * *info and the first `capacity` bytes are filled), EBADMSG when a datagram that is not a
 * message of this framing arrived (it is consumed). */
int32_t ovra_recv(uint32_t handle, ovra_msg_info_t *info, void *payload, uint32_t capacity,
                  int32_t timeout_ms);

/* The error number of the handle's last failure (0 if it has none); EBADF for a handle that
 * is not open. */
int32_t ovra_errno_get(uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_OVRA_H */
