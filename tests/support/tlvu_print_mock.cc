// tlvu_error_print, forwarded to the test's tlvu_print_mock; with none, the line is dropped.
#include <cstdarg>
#include <cstdio>

#include "mocks.h"
#include "tlvu/tlvu.h"

using span_test_support::tlvu_print_mock;

// The mock registers itself for its lifetime, and the replacement printer hands it both the raw
// format and the finished line.
tlvu_print_mock::tlvu_print_mock() { span_test_support::current_mock<tlvu_print_mock> = this; }
tlvu_print_mock::~tlvu_print_mock() { span_test_support::current_mock<tlvu_print_mock> = nullptr; }

extern "C" int tlvu_error_print(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off for the mock, but n still counts the full length.
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (auto *mock = span_test_support::current_mock<tlvu_print_mock>.load()) mock->error_print(format, line);
    return n;
}
