// syslog defined by the test executable (see syslog_capture.h). Built unfortified, so that
// <syslog.h> does not turn the definition into its fortified inline.
#include "syslog_capture.h"

#include <syslog.h>

#include <cstdarg>
#include <cstring>
#include <utility>

namespace {

thread_local std::vector<span_test_support::syslog_line> t_lines;

void record(int priority, const char *format, va_list args) {
    t_lines.push_back(
        {priority, std::strcmp(format, "%s") == 0 ? va_arg(args, const char *) : std::string("format ") + format});
}

}  // namespace

extern "C" void syslog(int priority, const char *format, ...) {
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

extern "C" void __syslog_chk(int priority, int, const char *format, ...) {
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

namespace span_test_support {

std::vector<syslog_line> take_syslog_lines() { return std::exchange(t_lines, {}); }

}  // namespace span_test_support
