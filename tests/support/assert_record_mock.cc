// span_assert_record_write, forwarded to the test's assert_record_mock.
#include <cstdint>

#include "mocks.h"
#include "span_utils.h"

using span_test_support::assert_record_mock;

// Constructing a mock publishes it in the shared current_mock slot that span_assert_record_write
// reads, and destroying it clears the slot.
assert_record_mock::assert_record_mock() { span_test_support::current_mock<assert_record_mock> = this; }
assert_record_mock::~assert_record_mock() { span_test_support::current_mock<assert_record_mock> = nullptr; }

extern "C" void span_assert_record_write(const char *function, std::int32_t line) {
    // A null name is replaced because a std::string must not be built from a null pointer.
    if (auto *mock = span_test_support::mock_for<assert_record_mock>("span_assert_record_write"))
        mock->write(function != nullptr ? function : "(null)", line);
}
