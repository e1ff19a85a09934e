// The calling thread's system-log lines, kept (see syslog_capture.h).
#include "syslog_capture.h"

#include <cstdarg>
#include <cstring>
#include <utility>

namespace span_test_support {
namespace {

// Lines stay in thread-local storage until taken, so neither function needs a lock.
thread_local std::vector<syslog_line> t_lines;

}  // namespace

void capture_syslog(int priority, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The text is copied here; "%d" is kept as "format %d", its arguments unread.
    t_lines.push_back(
        {priority, std::strcmp(format, "%s") == 0 ? va_arg(args, const char *) : std::string("format ") + format});
    va_end(args);
}

std::vector<syslog_line> take_syslog_lines() { return std::exchange(t_lines, {}); }

}  // namespace span_test_support
