// The assertion record: a trace of a misuse, appended to the shared, size-capped
// assertion log, then one debug line in the system log. Fixed buffers only: nothing here
// allocates, and the frames go straight from backtrace_symbols_fd to the log's descriptor.
#include "span_assert.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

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

constexpr std::size_t kTimeBufferBytes = 100;
constexpr std::size_t kTextBufferBytes = 500;

// Pieces 1 and 3 are constant: written straight from here, their terminating zero included,
// they are byte for byte what formatting them into the text buffer first would write.
constexpr char kSeparator[] = "\n\n---------------------------------------------------------------\n";
constexpr char kBacktraceHeading[] = "\nBacktrace:\n";
static_assert(sizeof kSeparator == 67, "two line feeds, 63 hyphens, a line feed, a zero byte");
static_assert(sizeof kBacktraceHeading == 13, "the heading and its zero byte");

// The source path that every header line names.
constexpr char kSourcePath[] = "../feature/span/utils/span_utils";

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

// Writes `bytes` bytes; the result is not examined (a failed or short write does not stop the
// record).
void append(int fd, const void *data, std::size_t bytes) noexcept {
    if (::write(fd, data, bytes) < 0) {
        // ignored: a record that is cut short still gets its remaining pieces and its close
    }
}

// A zero-terminated text and its terminating zero byte.
void append_text(int fd, const char *text) noexcept { append(fd, text, std::strlen(text) + 1); }

}  // namespace

void assert_record_write_to(const char *log_path, system_log_sink system_log, const char *function,
                            std::int32_t line) noexcept {
    // 1. The frames first, before anything else changes the stack.
    void *frames[SPAN_ASSERT_BT_FRAMES];
    const int frame_count = ::backtrace(frames, SPAN_ASSERT_BT_FRAMES);

    if (function == nullptr) function = "(null)";  // callers always name themselves

    // 2. Only a descriptor above 0 counts as an open log. A 0 (standard input was closed) is a
    // failed open as well, but it is still a descriptor of the log: close it, do not leak it.
    const int fd = ::open(log_path, kLogFlags, kLogCreateMode);
    if (fd <= 0) {
        if (fd == 0) ::close(fd);
        return;
    }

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
    if (::localtime_r(&seconds, &local) == nullptr || std::strftime(time_text, sizeof time_text, "%F %T", &local) == 0) {
        time_text[0] = '\0';
    }

    char text[kTextBufferBytes];
    // 5. The separator.
    append(fd, kSeparator, sizeof kSeparator);
    // 6. The header line; snprintf truncates it to 499 characters, strlen measures what it kept.
    std::snprintf(text, sizeof text, "ASSERT: %s: file %s, function %s, line %d, pid: %d \n", time_text, kSourcePath,
                  function, static_cast<int>(line), static_cast<int>(::getpid()));
    append_text(fd, text);
    // 7. The backtrace heading.
    append(fd, kBacktraceHeading, sizeof kBacktraceHeading);
    // 8. The frames, one line each, written by the system library itself.
    ::backtrace_symbols_fd(frames, frame_count, fd);
    // 9.
    ::close(fd);

    // 10. The system-log line, after the close, handed over as data and never as a format.
    std::snprintf(text, sizeof text, "Exception at: %s/%d", function, static_cast<int>(line));
    system_log(LOG_DEBUG, "%s", text);
}

}  // namespace span

extern "C" void span_assert_record_write(const char *function, int32_t line) {
    span::assert_record_write_to(span::kAssertLogPath, ::syslog, function, line);
}
