// glibc's name and description of each error number that Linux defines, exactly as
// strerrorname_np and strerrordesc_np give them, aliases (EWOULDBLOCK) under the name that glibc
// gives their number; internal, not installed. The values are the target's, from <errno.h>.
// They are kept here rather than asked of glibc at run time because span_strerror hands out one
// constant string per code, name and text joined, which glibc's two strings cannot make without
// a buffer; the tests compare every line with glibc's own, on every target.
#ifndef SPAN_UTILS_ERRNO_NAMES_H
#define SPAN_UTILS_ERRNO_NAMES_H

#include <cerrno>

// Applies the caller's macro X to each pair of error constant and text, with no separator, so X
// must supply its own comma, colon or semicolon. X can use the first argument as a number, or
// stringize it directly and join the literals, giving "EAGAIN: Resource temporarily unavailable";
// passed through a further macro first, the name would expand to its number. List each number
// once: an alias such as EWOULDBLOCK beside EAGAIN would make duplicate labels in a switch. Zero
// has no entry. Every line but the last needs its trailing backslash.
#define SPAN_ERRNO_RESULTS(X)                                                   \
    X(EPERM, "Operation not permitted")                                         \
    X(ENOENT, "No such file or directory")                                      \
    X(ESRCH, "No such process")                                                 \
    X(EINTR, "Interrupted system call")                                         \
    X(EIO, "Input/output error")                                                \
    X(ENXIO, "No such device or address")                                       \
    X(E2BIG, "Argument list too long")                                          \
    X(ENOEXEC, "Exec format error")                                             \
    X(EBADF, "Bad file descriptor")                                             \
    X(ECHILD, "No child processes")                                             \
    X(EAGAIN, "Resource temporarily unavailable")                               \
    X(ENOMEM, "Cannot allocate memory")                                         \
    X(EACCES, "Permission denied")                                              \
    X(EFAULT, "Bad address")                                                    \
    X(ENOTBLK, "Block device required")                                         \
    X(EBUSY, "Device or resource busy")                                         \
    X(EEXIST, "File exists")                                                    \
    X(EXDEV, "Invalid cross-device link")                                       \
    X(ENODEV, "No such device")                                                 \
    X(ENOTDIR, "Not a directory")                                               \
    X(EISDIR, "Is a directory")                                                 \
    X(EINVAL, "Invalid argument")                                               \
    X(ENFILE, "Too many open files in system")                                  \
    X(EMFILE, "Too many open files")                                            \
    X(ENOTTY, "Inappropriate ioctl for device")                                 \
    X(ETXTBSY, "Text file busy")                                                \
    X(EFBIG, "File too large")                                                  \
    X(ENOSPC, "No space left on device")                                        \
    X(ESPIPE, "Illegal seek")                                                   \
    X(EROFS, "Read-only file system")                                           \
    X(EMLINK, "Too many links")                                                 \
    X(EPIPE, "Broken pipe")                                                     \
    X(EDOM, "Numerical argument out of domain")                                 \
    X(ERANGE, "Numerical result out of range")                                  \
    X(EDEADLK, "Resource deadlock avoided")                                     \
    X(ENAMETOOLONG, "File name too long")                                       \
    X(ENOLCK, "No locks available")                                             \
    X(ENOSYS, "Function not implemented")                                       \
    X(ENOTEMPTY, "Directory not empty")                                         \
    X(ELOOP, "Too many levels of symbolic links")                               \
    X(ENOMSG, "No message of desired type")                                     \
    X(EIDRM, "Identifier removed")                                              \
    X(ECHRNG, "Channel number out of range")                                    \
    X(EL2NSYNC, "Level 2 not synchronized")                                     \
    X(EL3HLT, "Level 3 halted")                                                 \
    X(EL3RST, "Level 3 reset")                                                  \
    X(ELNRNG, "Link number out of range")                                       \
    X(EUNATCH, "Protocol driver not attached")                                  \
    X(ENOCSI, "No CSI structure available")                                     \
    X(EL2HLT, "Level 2 halted")                                                 \
    X(EBADE, "Invalid exchange")                                                \
    X(EBADR, "Invalid request descriptor")                                      \
    X(EXFULL, "Exchange full")                                                  \
    X(ENOANO, "No anode")                                                       \
    X(EBADRQC, "Invalid request code")                                          \
    X(EBADSLT, "Invalid slot")                                                  \
    X(EBFONT, "Bad font file format")                                           \
    X(ENOSTR, "Device not a stream")                                            \
    X(ENODATA, "No data available")                                             \
    X(ETIME, "Timer expired")                                                   \
    X(ENOSR, "Out of streams resources")                                        \
    X(ENONET, "Machine is not on the network")                                  \
    X(ENOPKG, "Package not installed")                                          \
    X(EREMOTE, "Object is remote")                                              \
    X(ENOLINK, "Link has been severed")                                         \
    X(EADV, "Advertise error")                                                  \
    X(ESRMNT, "Srmount error")                                                  \
    X(ECOMM, "Communication error on send")                                     \
    X(EPROTO, "Protocol error")                                                 \
    X(EMULTIHOP, "Multihop attempted")                                          \
    X(EDOTDOT, "RFS specific error")                                            \
    X(EBADMSG, "Bad message")                                                   \
    X(EOVERFLOW, "Value too large for defined data type")                       \
    X(ENOTUNIQ, "Name not unique on network")                                   \
    X(EBADFD, "File descriptor in bad state")                                   \
    X(EREMCHG, "Remote address changed")                                        \
    X(ELIBACC, "Can not access a needed shared library")                        \
    X(ELIBBAD, "Accessing a corrupted shared library")                          \
    X(ELIBSCN, ".lib section in a.out corrupted")                               \
    X(ELIBMAX, "Attempting to link in too many shared libraries")               \
    X(ELIBEXEC, "Cannot exec a shared library directly")                        \
    X(EILSEQ, "Invalid or incomplete multibyte or wide character")              \
    X(ERESTART, "Interrupted system call should be restarted")                  \
    X(ESTRPIPE, "Streams pipe error")                                           \
    X(EUSERS, "Too many users")                                                 \
    X(ENOTSOCK, "Socket operation on non-socket")                               \
    X(EDESTADDRREQ, "Destination address required")                             \
    X(EMSGSIZE, "Message too long")                                             \
    X(EPROTOTYPE, "Protocol wrong type for socket")                             \
    X(ENOPROTOOPT, "Protocol not available")                                    \
    X(EPROTONOSUPPORT, "Protocol not supported")                                \
    X(ESOCKTNOSUPPORT, "Socket type not supported")                             \
    X(EOPNOTSUPP, "Operation not supported")                                    \
    X(EPFNOSUPPORT, "Protocol family not supported")                            \
    X(EAFNOSUPPORT, "Address family not supported by protocol")                 \
    X(EADDRINUSE, "Address already in use")                                     \
    X(EADDRNOTAVAIL, "Cannot assign requested address")                         \
    X(ENETDOWN, "Network is down")                                              \
    X(ENETUNREACH, "Network is unreachable")                                    \
    X(ENETRESET, "Network dropped connection on reset")                         \
    X(ECONNABORTED, "Software caused connection abort")                         \
    X(ECONNRESET, "Connection reset by peer")                                   \
    X(ENOBUFS, "No buffer space available")                                     \
    X(EISCONN, "Transport endpoint is already connected")                       \
    X(ENOTCONN, "Transport endpoint is not connected")                          \
    X(ESHUTDOWN, "Cannot send after transport endpoint shutdown")               \
    X(ETOOMANYREFS, "Too many references: cannot splice")                       \
    X(ETIMEDOUT, "Connection timed out")                                        \
    X(ECONNREFUSED, "Connection refused")                                       \
    X(EHOSTDOWN, "Host is down")                                                \
    X(EHOSTUNREACH, "No route to host")                                         \
    X(EALREADY, "Operation already in progress")                                \
    X(EINPROGRESS, "Operation now in progress")                                 \
    X(ESTALE, "Stale file handle")                                              \
    X(EUCLEAN, "Structure needs cleaning")                                      \
    X(ENOTNAM, "Not a XENIX named type file")                                   \
    X(ENAVAIL, "No XENIX semaphores available")                                 \
    X(EISNAM, "Is a named type file")                                           \
    X(EREMOTEIO, "Remote I/O error")                                            \
    X(EDQUOT, "Disk quota exceeded")                                            \
    X(ENOMEDIUM, "No medium found")                                             \
    X(EMEDIUMTYPE, "Wrong medium type")                                         \
    X(ECANCELED, "Operation canceled")                                          \
    X(ENOKEY, "Required key not available")                                     \
    X(EKEYEXPIRED, "Key has expired")                                           \
    X(EKEYREVOKED, "Key has been revoked")                                      \
    X(EKEYREJECTED, "Key was rejected by service")                              \
    X(EOWNERDEAD, "Owner died")                                                 \
    X(ENOTRECOVERABLE, "State not recoverable")                                 \
    X(ERFKILL, "Operation not possible due to RF-kill")                         \
    X(EHWPOISON, "Memory page has hardware error")

#endif  // SPAN_UTILS_ERRNO_NAMES_H
