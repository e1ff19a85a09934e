// The assertion record: a trace of a misuse, appended to the shared, size-capped
// assertion log in one write, then one debug line in the system log. Fixed buffers only:
// nothing here allocates (the C library's first time-zone load aside, see span_utils.h).
#include "span_assert.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <link.h>
#include <sys/uio.h>
#include <climits>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "assert_log_format.h"
#include "span_utils.h"

namespace span {
namespace {

// Write-only, created if missing, every write at the end: the flags word 0x441 on Linux.
constexpr int kAppendFlags = O_WRONLY | O_CREAT | O_APPEND;
static_assert(kAppendFlags == 0x441);
// The log lives in a directory that, on a misconfigured switch or a development host, others
// may write in, so the open is also the standard safe one. A symbolic link at the path fails
// the open instead of sending the record where it points (or creating that file); a FIFO
// without a reader fails it instead of blocking the caller, and a device or a FIFO that does
// open is refused after it (see log_is_ours); the descriptor never reaches a program that
// another thread forks and executes meanwhile; and a terminal never becomes the process's
// controlling terminal.
constexpr int kLogFlags = kAppendFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Permission bits of a log that the open creates (the umask still applies). The owner (the
// switch's control processes) reads and appends; its group (support and diagnostic tools)
// reads; others get nothing. Nobody else may write, so no one outside can forge, fill (and so
// silence, through the cap) or truncate the trace; and the records carry return addresses,
// which give away the address-space layout of the processes that wrote them, so they are not
// readable by everyone either.
constexpr mode_t kLogCreateMode = S_IRUSR | S_IWUSR | S_IRGRP;  // 0640
static_assert(kLogCreateMode == 0640);

using assert_log_format::kBacktraceHeading;
using assert_log_format::kHeaderFormat;
using assert_log_format::kSeparator;
using assert_log_format::kSourcePath;
using assert_log_format::kTextBufferBytes;
using assert_log_format::kTimeBufferBytes;
// Pieces 1 and 3 are constant: written straight from assert_log_format.h, their terminating
// zero included, they are byte for byte what formatting them into the text buffer first would
// write.

// Whether the opened log is one to append to: a regular file (a device or a FIFO is not a log,
// and has no size for the cap to test), with one name (a second one could be a link that
// someone made there to a file of this process's user, which the record would corrupt), owned
// by this process's effective user or root (anyone else's file would collect the records,
// whose return addresses give away this process's layout, and its owner could read, truncate
// or replace them). Its permission bits are its owner's choice and are not judged: a log that
// the switch's users share with a group, or with everyone, is theirs to share, and refusing it
// would stop no one. Logs that earlier versions created (0640, their creator's: root's on the
// switch) pass.
bool log_is_ours(const struct stat &st) noexcept {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_uid == ::geteuid() || st.st_uid == 0);
}

// Closed standard streams (0, 1, 2), held on /dev/null while the log is opened, so that the
// log never takes one of their numbers, not even for the moment in which another thread
// writes there: a record would collect whatever the process prints. One poll tells, so a
// process with its streams open pays one system call.
class standard_streams_held {
  public:
    standard_streams_held() noexcept {
        pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        if (::poll(streams, 3, 0) <= 0) return;  // none closed (POLLNVAL), or no telling
        for (int fd; count_ < 3 && (fd = ::open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY)) >= 0;) {
            if (fd > 2) {
                ::close(fd);
                break;
            }
            held_[count_++] = fd;
        }
    }
    ~standard_streams_held() {
        for (int i = 0; i < count_; ++i) ::close(held_[i]);
    }
    standard_streams_held(const standard_streams_held &) = delete;
    standard_streams_held &operator=(const standard_streams_held &) = delete;

  private:
    int held_[3] = {-1, -1, -1};
    int count_ = 0;
};

// The log opened on a descriptor above the standard streams (close-on-exec kept), or -1. When
// /dev/null could not hold a stream (a bare chroot), a descriptor that the open put there is
// moved above them before anything is written.
int open_log(const char *log_path) noexcept {
    int fd;
    {
        const standard_streams_held held;
        fd = ::open(log_path, kLogFlags, kLogCreateMode);
    }
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Lower-case hex digits of `value` without leading zeros, ending at `end`: where they begin.
char *hex_digits(std::uintptr_t value, char *end) noexcept {
    char *p = end;
    do {
        *--p = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    return p;
}

// The most pieces of one frame line: file "(" symbol "+0x" offset ")" "[0x" address "]\n".
constexpr std::size_t kFrameParts = 9;
constexpr std::size_t kHexBytes = 2 * sizeof(std::uintptr_t);

static_assert(3 + SPAN_ASSERT_BT_FRAMES * kFrameParts <= IOV_MAX, "one record, one writev");

// Room for a whole record as one gathered write: its three text pieces and every frame line.
struct record_parts {
    iovec parts[3 + SPAN_ASSERT_BT_FRAMES * kFrameParts];
    std::size_t count = 0;
    char hex[SPAN_ASSERT_BT_FRAMES][2][kHexBytes];

    void add(const void *data, std::size_t bytes) noexcept {
        parts[count++] = {const_cast<void *>(data), bytes};
    }
    void add(const char *text) noexcept { add(text, std::strlen(text)); }
    void add_hex(std::uintptr_t value, char (&room)[kHexBytes]) noexcept {
        char *end = room + kHexBytes;
        char *begin = hex_digits(value, end);
        add(begin, static_cast<std::size_t>(end - begin));
    }
};

// The frame line of `address` exactly as backtrace_symbols_fd writes it, "file(symbol+0xoff)
// [0xaddress]\n" and its shorter forms, gathered from the loader's own strings: the same bytes,
// without a write of its own per line.
void add_frame_line(record_parts &out, void *address, char (&hex)[2][kHexBytes]) noexcept {
    Dl_info info{};
    link_map *map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) != 0 &&
        info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        out.add(info.dli_fname);
        if (info.dli_sname != nullptr || (map != nullptr && map->l_addr != 0)) {
            out.add("(", 1);
            // Without a symbol, the offset is from the file's load address.
            const std::uintptr_t base = info.dli_sname != nullptr ? reinterpret_cast<std::uintptr_t>(info.dli_saddr)
                                                                  : static_cast<std::uintptr_t>(map->l_addr);
            if (info.dli_sname != nullptr) out.add(info.dli_sname);
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
            out.add(at >= base ? "+0x" : "-0x", 3);
            out.add_hex(at >= base ? at - base : base - at, hex[1]);
            out.add(")", 1);
        }
    }
    out.add("[0x", 3);
    out.add_hex(reinterpret_cast<std::uintptr_t>(address), hex[0]);
    out.add("]\n", 2);
}

void add_frame_lines(record_parts &out, void *const *frames, int count) noexcept {
    for (int i = 0; i < count && i < SPAN_ASSERT_BT_FRAMES; ++i) add_frame_line(out, frames[i], out.hex[i]);
}

}  // namespace

void assert_record_write_to(const char *log_path, system_log_sink system_log, const char *function,
                            std::int32_t line) noexcept {
    // 1. The frames first, before anything else changes the stack.
    void *frames[SPAN_ASSERT_BT_FRAMES];
    const int frame_count = ::backtrace(frames, SPAN_ASSERT_BT_FRAMES);

    if (function == nullptr) function = "(null)";  // callers always name themselves

    // 2. The log's descriptor is never one of the standard streams, even when they are closed.
    const int fd = open_log(log_path);
    if (fd < 0) return;

    // 3. A log that is not ours is handled as one that would not open. The cap: a log of at
    // most SPAN_ASSERT_LOG_MAX_BYTES takes the whole record.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !log_is_ours(st) || st.st_size > SPAN_ASSERT_LOG_MAX_BYTES) {
        ::close(fd);
        return;
    }

    // 4. The local time, whole seconds, as "%F %T" (19 characters).
    struct timeval now = {};
    ::gettimeofday(&now, nullptr);
    const std::time_t seconds = now.tv_sec;
    struct tm local = {};
    char time_text[kTimeBufferBytes];
    if (::localtime_r(&seconds, &local) == nullptr ||
        std::strftime(time_text, sizeof time_text, assert_log_format::kTimeFormat, &local) == 0) {
        time_text[0] = '\0';
    }

    // 5.-8. The separator, the header line (snprintf cuts it to 499 characters, its zero byte
    // follows), the backtrace heading and the frame lines, gathered into one write in append
    // mode: on a regular file the whole record lands at once, never among another writer's.
    // Its result is not examined: a short write (a full disk) leaves the record cut there.
    record_parts parts;
    char text[kTextBufferBytes];
    std::snprintf(text, sizeof text, kHeaderFormat, time_text, kSourcePath,
                  function, static_cast<int>(line), static_cast<int>(::getpid()));
    parts.add(kSeparator, sizeof kSeparator);
    parts.add(text, std::strlen(text) + 1);
    parts.add(kBacktraceHeading, sizeof kBacktraceHeading);
    add_frame_lines(parts, frames, frame_count);
    if (::writev(fd, parts.parts, static_cast<int>(parts.count)) < 0) {
        // ignored, as a short write is: the record is a trace, never a failure of the caller
    }
    // 9.
    ::close(fd);

    // 10. The system-log line, after the close, handed over as data and never as a format.
    std::snprintf(text, sizeof text, "Exception at: %s/%d", function, static_cast<int>(line));
    system_log(LOG_DEBUG, "%s", text);
}

}  // namespace span

void span::write_frame_lines(int fd, void *const *frames, int count) noexcept {
    record_parts parts;
    add_frame_lines(parts, frames, count);
    if (::writev(fd, parts.parts, static_cast<int>(parts.count)) < 0) {
        // the caller compares what arrived
    }
}

const char *span::assert_log_path() noexcept {
    // Ignored by set-user-ID and set-group-ID programs, whose environment is their caller's.
    const char *path = ::secure_getenv(kAssertLogPathEnv);
    return path != nullptr && path[0] != '\0' ? path : kAssertLogPath;
}

extern "C" void span_assert_record_write(const char *function, int32_t line) {
    span::assert_record_write_to(span::assert_log_path(), ::syslog, function, line);
}
