// ovra_send and ovra_errno_get, forwarded to the test's ovra_mock.
#include <cerrno>
#include <cstdint>
#include <vector>

#include "mocks.h"
#include "ovra/ovra.h"

using span_test_support::mock_for;
using span_test_support::ovra_mock;

// Routes sends and error queries to the registered mock, copying the payload into a vector so that
// expectations can compare its bytes.
ovra_mock::ovra_mock() { span_test_support::current_mock<ovra_mock> = this; }
ovra_mock::~ovra_mock() { span_test_support::current_mock<ovra_mock> = nullptr; }

extern "C" std::int32_t ovra_send(std::uint32_t handle, const ovra_addr_t *dest, std::uint32_t opcode,
                                  const void *payload, std::uint32_t length, std::uint32_t arg, std::uint32_t arg7,
                                  std::uint32_t arg8) {
    auto *mock = mock_for<ovra_mock>("ovra_send");
    if (mock == nullptr) return -1;
    std::vector<std::uint8_t> bytes;
    // A null payload leaves the vector empty while length is still passed on as given: null with
    // length 8 arrives as no bytes and 8.
    if (payload != nullptr) {
        const auto *first = static_cast<const std::uint8_t *>(payload);
        bytes.assign(first, first + length);
    }
    return mock->send(handle, dest, opcode, bytes, length, arg, arg7, arg8);
}

extern "C" std::int32_t ovra_errno_get(std::uint32_t handle) {
    if (auto *mock = mock_for<ovra_mock>("ovra_errno_get")) return mock->errno_get(handle);
    // With no mock to ask, the caller still gets a nonzero error code.
    return EINVAL;
}
