// span_assert_record_write, forwarded to the test's assert_record_mock.
#include <atomic>
#include <cstdint>

#include "mocks.h"
#include "span_utils.h"

namespace span_test_support {
namespace {
std::atomic<assert_record_mock *> g_mock{nullptr};
}  // namespace

assert_record_mock::assert_record_mock() { g_mock = this; }
assert_record_mock::~assert_record_mock() { g_mock = nullptr; }

}  // namespace span_test_support

extern "C" void span_assert_record_write(const char *function, std::int32_t line) {
    if (auto *mock = span_test_support::mock_for(span_test_support::g_mock.load(), "span_assert_record_write"))
        mock->write(function != nullptr ? function : "(null)", line);
}
