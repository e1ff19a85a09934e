// The system log, as the tests under stress/ see it: linking syslog_capture.cc defines syslog
// (and __syslog_chk, should anything be built fortified) in the test executable, so that no line
// reaches the machine's system log and each thread's lines can be taken back.
#ifndef SPAN_TESTS_STRESS_SYSLOG_CAPTURE_H
#define SPAN_TESTS_STRESS_SYSLOG_CAPTURE_H

#include <string>
#include <vector>

namespace span_test_support {

struct syslog_line {
    int priority;
    std::string message;  // the argument of a "%s" format; any other format as "format <it>"
};

// The lines that the calling thread has sent since it last took them, in order. (A forked
// process starts with what its parent's forking thread had not taken.)
std::vector<syslog_line> take_syslog_lines();

}  // namespace span_test_support

#endif  // SPAN_TESTS_STRESS_SYSLOG_CAPTURE_H
