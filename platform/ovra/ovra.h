/* Messaging service: one-way messages between local processes, addressed by two 32-bit words.
 *
 * Our stand-in for the switch's messaging library. A process opens a handle, and with it
 * either sends messages (ovra_send) or serves an address and receives the messages sent to it
 * (ovra_bind, ovra_recv). There are no replies: a message is delivered whole or not at all.
 *
 * Realms. Every handle belongs to a realm, a name that the client picks when it opens the
 * handle; a message reaches only a service bound in the same realm. The switch's processes
 * all use OVRA_DEFAULT_REALM; a test or a demo picks a realm of its own (its pid in it, say),
 * so that several can run at once without meeting each other's services. A realm is 1 to
 * OVRA_REALM_MAX characters, each a letter (A-Z, a-z), a digit, '.', '_' or '-', and does not
 * begin with '.': it is always one directory name of its own, never "." or "..".
 *
 * Where services live. Each message is one datagram on a local AF_UNIX SOCK_DGRAM socket. The
 * service that serves address (word0, word1) in realm R is the socket with the path
 *
 *     <runtime root> "/" R "/" <word0 as 8 lower-case hex digits> "." <word1 as 8 hex digits>
 *
 * The runtime root is OVRA_DEFAULT_RUNTIME_DIR ("/run/ovra"), or, for development and tests,
 * the absolute path in the environment variable OVRA_RUNTIME_DIR (read by ovra_open; ignored,
 * as secure_getenv ignores it, in a set-user-ID or set-group-ID program). The whole path must
 * fit a socket address (OVRA_PATH_MAX bytes with its terminating zero): a root of at most 24
 * bytes admits every realm; under a longer one ovra_open refuses realms whose paths would not
 * fit (ENAMETOOLONG).
 *
 * Who may serve and who may send. A handle trusts its process's effective user, root, and the
 * users that its options name (ovra_open_with), and no one else:
 *  - The runtime root, and every directory above it, must belong to a trusted user and be
 *    writable by no one else, unless it has the sticky bit (as /tmp has: there others may add
 *    names of their own, but cannot remove or rename ours); a symbolic link on the way is
 *    followed only when a trusted user owns it. These are the checks that OpenSSH makes of the
 *    directories above its own files. A service creates the root when it is missing (its parent
 *    must exist), mode 0755 exactly, whatever the umask; ovra_bind_problem names the directory
 *    and what is wrong when one is refused.
 *  - A realm's directory is created by its first service, mode 0700 (0710 with the group of
 *    the handle's options, whose members may then reach its services but not add, remove or
 *    rename names in it). It must be a directory (not a symbolic link), belong to a trusted
 *    user and be writable by no one else; it keeps the permissions it was created with.
 *  - A service's socket is created mode 0600 (with a group: 0660, in that group).
 *  A service (ovra_bind) checks the root and the realm's directory before it uses them; a
 *  sender checks them when it first reaches a destination (see ovra_send). Either fails with
 *  EPERM when one is not trustworthy; the kernel refuses the rest (EACCES). So a process of
 *  another user can neither take a service's name first nor stand in for a service.
 *  - A service asks the kernel for the credentials of every datagram's sender (SO_PASSCRED,
 *    set before it binds) and takes a message only from a process whose user it trusts. It
 *    drops anything else: a datagram of another user (one that the group let through), one
 *    without credentials, or one that carries other control data (descriptors, say). A dropped
 *    datagram is never returned by ovra_recv; it is counted (ovra_refused_count) and, with
 *    OVRA_LOG_REFUSALS, reported in one line on standard error that names the service's path
 *    and the sender's uid and pid. With OVRA_LOG_REFUSALS a trusted sender's datagram that is
 *    not a message of this framing (EBADMSG) is reported too, with its size and what is wrong.
 *    Each kind of refusal (no credentials, other control data, an untrusted user, not a
 *    message) gets at most one line a second; a line that follows others' silence ends
 *    "(N such since the last line like this)", N counting it too. A flood of refusals thus
 *    costs a count each, never a write each.
 *
 * Stale names. A service that ends without ovra_close or ovra_stop (it crashed, or was killed)
 * leaves its socket behind. ovra_bind takes such a name over safely: under an exclusive lock on
 * the realm's directory it finds that no process serves the socket there (a connection to it is
 * refused), removes it and binds afresh. A socket that a live process serves is EADDRINUSE,
 * whosever it is; a name held by anything but a socket is EEXIST. ovra_bind removes nothing but
 * a dead socket in a trusted directory, and ovra_close and ovra_stop remove nothing but the
 * handle's own socket.
 *
 * Full queues and restarts. Sends never block. A service's socket holds a bounded queue (the
 * kernel's net.unix.max_dgram_qlen messages, and its receive buffer's bytes); a send to a full
 * queue fails at once with EAGAIN, and that message is not sent: whether to try again is the
 * sender's choice. A message for which ovra_send returned 0 is in the service's queue, and is
 * lost only if the service ends without ovra_stop: a service that stops with ovra_stop takes no
 * more messages from that moment (sends get ECONNREFUSED), frees its name for its successor at
 * once, and still receives every message that it had taken.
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
 * <errno.h>, as strerror describes) as the calling thread's last failure on that handle, which
 * ovra_errno_get reads in that thread; a call that succeeds leaves it as it was. What a handle
 * reports to one thread never changes because of another thread's calls, so a thread that
 * shares a handle reads the reason for its own failure. A handle that is not open records
 * nothing: ovra_errno_get of it is EBADF.
 *
 * Descriptors. Every descriptor that a handle opens is close-on-exec and never 0, 1 or 2 (one
 * that the system gives there, the standard streams being closed, is moved above them), so
 * that nothing the process writes to its standard streams reaches a socket of the handle.
 *
 * Threads. Every function may be called from any thread. Calls on distinct handles are
 * independent; concurrent sends on one handle are safe and take no lock, but closing a handle
 * while another thread uses it is the caller's error. No call allocates memory (each thread's
 * failures are a fixed table of its own, OVRA_MAX_HANDLES entries).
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

/* Who a handle trusts besides its process's effective user and root, and what its service
 * opens to a group. A null `ovra_options_t *` means all of these at their defaults. */
typedef struct ovra_options {
    const uint32_t *trusted_uids; /* users trusted as senders and as owners of directories */
    uint32_t trusted_uid_count;   /* 0 to OVRA_MAX_TRUSTED_UIDS; trusted_uids may be null if 0 */
    uint32_t group;               /* OVRA_NO_GROUP, or the group that may reach the service */
    uint32_t flags;               /* 0 or OVRA_LOG_REFUSALS */
} ovra_options_t;

#define OVRA_DEFAULT_REALM "default"
/* Longest realm name (see the header's opening for what a realm may hold). */
#define OVRA_REALM_MAX 64u
/* The runtime root, and the environment variable that moves it. */
#define OVRA_DEFAULT_RUNTIME_DIR "/run/ovra"
#define OVRA_RUNTIME_DIR_ENV "OVRA_RUNTIME_DIR"
/* Bytes of a service's path with its terminating zero, at most: a Linux socket address. */
#define OVRA_PATH_MAX 108u
/* Handles open at once in one process. */
#define OVRA_MAX_HANDLES 64u
/* Never a handle that ovra_open gives. */
#define OVRA_INVALID_HANDLE 0u
/* Most users that one handle's options may name. */
#define OVRA_MAX_TRUSTED_UIDS 8u
/* ovra_options_t.group when the service opens to no group. */
#define OVRA_NO_GROUP 0xFFFFFFFFu
/* ovra_options_t.flags: report refused datagrams on standard error (see the opening). */
#define OVRA_LOG_REFUSALS 0x1u
/* Destinations per handle that a send reaches through a socket connected to them. */
#define OVRA_SEND_ROUTES 4u
/* Longest payload of one message. */
#define OVRA_MAX_PAYLOAD 65536u
#define OVRA_FRAME_MAGIC 0x4F565241u /* "OVRA" */
#define OVRA_FRAME_HEADER_BYTES 24u

/* Opens a handle in `realm` (null or "" for OVRA_DEFAULT_REALM) with default options, and stores
 * it in *handle: ovra_open_with(realm, NULL, handle). */
int32_t ovra_open(const char *realm, uint32_t *handle);

/* Opens a handle in `realm` (null or "" for OVRA_DEFAULT_REALM) with `options` (null for the
 * defaults) under the runtime root of this moment, and stores it in *handle. Returns 0, or -1
 * with errno set (there is no handle yet to record it): EINVAL for a null `handle`, a malformed
 * realm, options out of range or a runtime root that is not an absolute path; ENAMETOOLONG when
 * the realm's paths would not fit under the runtime root; EMFILE when OVRA_MAX_HANDLES are
 * open; or the socket's error. */
int32_t ovra_open_with(const char *realm, const ovra_options_t *options, uint32_t *handle);

/* Closes a handle: its sending socket and, if bound, its service, which stops serving at once
 * (messages still queued are lost; see ovra_stop) and whose socket is removed. 0, or -1 with
 * errno EBADF when the handle is not open. A closed handle's number may be given again by a
 * later ovra_open. */
int32_t ovra_close(uint32_t handle);

/* Makes the handle the service at `addr` in its realm; at most one address per handle. Creates
 * the runtime root and the realm's directory when they are missing. 0, or -1 with the error
 * recorded: EADDRINUSE when a live process serves the address; EEXIST when something that is not
 * a socket holds its name; EPERM when the runtime root or the realm's directory is not
 * trustworthy (see the header's opening), or the options' group is not one that this process
 * may give its files; EACCES when this user may not create or use them; EINVAL for a null
 * `addr` or a handle already bound. */
int32_t ovra_bind(uint32_t handle, const ovra_addr_t *addr);

/* Stops the handle's service without losing a message: from now on sends to it fail with
 * ECONNREFUSED, and its name is free for another service at once; ovra_recv still returns every
 * message that it had taken, then fails with ESHUTDOWN. 0 (also when already stopped), or -1
 * with the error recorded: EINVAL when the handle serves nothing. */
int32_t ovra_stop(uint32_t handle);

/* Sends one message to the service at `dest` in the handle's realm. Never blocks. The first
 * send to a destination checks the runtime root, the directories above it and the realm's
 * directory, and connects a socket of the handle's own to the service's socket; later sends
 * there are one system call each, and go to that service even if its name is changed or
 * replaced meanwhile. Only when that service is gone (it ended or stopped) is the destination
 * checked and reached again, so that a restarted service is found. A handle keeps such a
 * socket for its first OVRA_SEND_ROUTES destinations; a send to any further one is checked and
 * addressed by name each time. Returns 0
 * once the service's socket holds the whole message, or -1 with the error recorded:
 * ECONNREFUSED when no service serves `dest` in the realm (or it has stopped); EAGAIN when its
 * queue is full; EPERM when the runtime root or the realm's directory is not trustworthy, so
 * that nothing was sent; EACCES when this user may not reach the service; EMSGSIZE for a
 * payload longer than OVRA_MAX_PAYLOAD; EINVAL for a null `dest` or a null `payload` with a
 * non-zero length. `dest` and `payload` are not used after the call. */
int32_t ovra_send(uint32_t handle, const ovra_addr_t *dest, uint32_t opcode, const void *payload,
                  uint32_t length, uint32_t arg, uint32_t arg7, uint32_t arg8);

/* Receives the next message sent to the handle's service by a trusted sender, waiting at most
 * `timeout_ms` milliseconds (negative: no limit; 0: only what is already there); datagrams
 * that it refuses meanwhile are counted and dropped, and however many arrive, the call returns
 * by its deadline, late by one datagram's handling at most. A message that is already there is
 * read without a wait (one system call). Fills *info, copies up to `capacity`
 * payload bytes to `payload`, and returns the payload length; or -1 with the error recorded:
 * ETIMEDOUT when nothing came in time; ESHUTDOWN when the service has stopped and every message
 * that it took has been returned; EINVAL when the handle serves nothing or `info` is null;
 * EMSGSIZE when the payload was longer than `capacity` (the message is consumed; *info and the
 * first `capacity` bytes are filled); EBADMSG when a datagram that is not a message of this
 * framing arrived from a trusted sender (it is consumed). */
int32_t ovra_recv(uint32_t handle, ovra_msg_info_t *info, void *payload, uint32_t capacity,
                  int32_t timeout_ms);

/* The error number of the calling thread's last failure on the handle (0 if it has none); EBADF
 * for a handle that is not open. */
int32_t ovra_errno_get(uint32_t handle);

/* What the handle's last failed ovra_bind found wrong on the way to its socket, in one line
 * that names the path ("/run/x: is a symbolic link owned by uid 1000, a user this handle does
 * not trust", "/run/x: No such file or directory"); "" when no bind failed so, or for a handle
 * that is not open. Valid until the handle's next ovra_bind or ovra_close. */
const char *ovra_bind_problem(uint32_t handle);

/* How many datagrams the handle's service has refused since it was bound (see the header's
 * opening); 0 for a handle that is not open or serves nothing. */
uint32_t ovra_refused_count(uint32_t handle);

/* Writes the path of the service at `addr` in the handle's realm, with its terminating zero,
 * to `path` (OVRA_PATH_MAX bytes always suffice). 0, or -1 with the error recorded: EINVAL for
 * a null `addr` or `path`, ERANGE when `capacity` is too small. */
int32_t ovra_service_path(uint32_t handle, const ovra_addr_t *addr, char *path, uint32_t capacity);

/* The runtime root that ovra_open would use now: OVRA_RUNTIME_DIR's value when it is set and
 * not empty (and the program is not set-user-ID or set-group-ID), else
 * OVRA_DEFAULT_RUNTIME_DIR. The text is the environment's, valid until it changes. */
const char *ovra_runtime_dir(void);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_OVRA_H */
