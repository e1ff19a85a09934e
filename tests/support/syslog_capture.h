// The system log, as tests see it: a sink of syslog's shape to hand the assertion record's test
// entry point (span::assert_record_write_to), so that no line reaches the machine's system log
// and each thread's lines can be taken back.
#ifndef SPAN_TESTS_SUPPORT_SYSLOG_CAPTURE_H
#define SPAN_TESTS_SUPPORT_SYSLOG_CAPTURE_H

#include <string>
#include <vector>

namespace span_test_support {

struct syslog_line {
    int priority;
    std::string message;  // the argument of a "%s" format; any other format as "format <it>"
};

// Keeps the line for the calling thread instead of sending it.
void capture_syslog(int priority, const char *format, ...);

// The lines that the calling thread has sent to capture_syslog since it last took them, in
// order. (A forked process starts with what its parent's forking thread had not taken.)
std::vector<syslog_line> take_syslog_lines();

}  // namespace span_test_support

#endif  // SPAN_TESTS_SUPPORT_SYSLOG_CAPTURE_H
