// hton_if_index and ntoh_if_index, forwarded to the test's if_index_mock.
#include <cstdint>

#include "if_index/if_index.h"
#include "mocks.h"

using span_test_support::if_index_mock;
using span_test_support::mock_for;

// Both conversions look up the mock registered here on each call, so it must exist before the
// library converts an index.
if_index_mock::if_index_mock() { span_test_support::current_mock<if_index_mock> = this; }
if_index_mock::~if_index_mock() { span_test_support::current_mock<if_index_mock> = nullptr; }

extern "C" std::uint32_t hton_if_index(std::uint32_t if_index) {
    if (auto *mock = mock_for<if_index_mock>("hton_if_index")) return mock->hton(if_index);
    // mock_for has already failed the test; the index passes through unchanged, 5 staying 5.
    return if_index;
}

extern "C" std::uint32_t ntoh_if_index(std::uint32_t if_index) {
    if (auto *mock = mock_for<if_index_mock>("ntoh_if_index")) return mock->ntoh(if_index);
    return if_index;
}
