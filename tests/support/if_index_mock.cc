// hton_if_index and ntoh_if_index, forwarded to the test's if_index_mock.
#include <atomic>
#include <cstdint>

#include "if_index/if_index.h"
#include "mocks.h"

namespace span_test_support {
namespace {
std::atomic<if_index_mock *> g_mock{nullptr};
}  // namespace

if_index_mock::if_index_mock() { g_mock = this; }
if_index_mock::~if_index_mock() { g_mock = nullptr; }

}  // namespace span_test_support

using span_test_support::mock_for;

extern "C" std::uint32_t hton_if_index(std::uint32_t if_index) {
    if (auto *mock = mock_for(span_test_support::g_mock.load(), "hton_if_index")) return mock->hton(if_index);
    return if_index;
}

extern "C" std::uint32_t ntoh_if_index(std::uint32_t if_index) {
    if (auto *mock = mock_for(span_test_support::g_mock.load(), "ntoh_if_index")) return mock->ntoh(if_index);
    return if_index;
}
