// GoogleMock stand-ins for what the library calls outside itself: the interface-index, messaging
// and TLV engine layers, and the exported assertion record (which the library reaches through
// the PLT, so an executable's own definition wins). A test links a mock's stand-in (the object
// library span_<kind>_mock), whose C functions then interpose on the library's calls and hand
// each call to the mock that the test holds; one mock of a kind at a time. A call while no mock
// of its kind exists fails the running test, except the engine's error printer, whose lines
// are then dropped (tests of the real engine look at them only where they say so).
#ifndef SPAN_TESTS_SUPPORT_MOCKS_H
#define SPAN_TESTS_SUPPORT_MOCKS_H

#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ovra/ovra.h"
#include "tlvu/tlvu.h"

namespace span_test_support {

// hton_if_index and ntoh_if_index.
class if_index_mock {
  public:
    if_index_mock();
    ~if_index_mock();
    if_index_mock(const if_index_mock &) = delete;
    if_index_mock &operator=(const if_index_mock &) = delete;

    MOCK_METHOD(std::uint32_t, hton, (std::uint32_t if_index));
    MOCK_METHOD(std::uint32_t, ntoh, (std::uint32_t if_index));
};

// ovra_send and ovra_errno_get. The payload reaches the mock as the `length` bytes at the
// pointer (none for a null pointer), beside the length itself.
class ovra_mock {
  public:
    ovra_mock();
    ~ovra_mock();
    ovra_mock(const ovra_mock &) = delete;
    ovra_mock &operator=(const ovra_mock &) = delete;

    MOCK_METHOD(std::int32_t, send,
                (std::uint32_t handle, const ovra_addr_t *dest, std::uint32_t opcode,
                 const std::vector<std::uint8_t> &payload, std::uint32_t length, std::uint32_t arg,
                 std::uint32_t arg7, std::uint32_t arg8));
    MOCK_METHOD(std::int32_t, errno_get, (std::uint32_t handle));
};

// The TLV engine's seven operations (tlvu_table_convert_tlv_to_struct, ..._struct_to_tlv,
// tlvu_table_size, tlvu_table_get_struct_size_from_tlv, tlvu_get_field, tlvu_field_itr_init,
// tlvu_field_itr_get_next), for tests that link no engine.
class tlvu_engine_mock {
  public:
    tlvu_engine_mock();
    ~tlvu_engine_mock();
    tlvu_engine_mock(const tlvu_engine_mock &) = delete;
    tlvu_engine_mock &operator=(const tlvu_engine_mock &) = delete;

    MOCK_METHOD(std::uint32_t, tlv_to_struct,
                (void **record_ref, const std::uint8_t *tlv, std::uint32_t tlv_len, const tlvu_table_t *table,
                 std::uint32_t flags));
    MOCK_METHOD(std::uint32_t, struct_to_tlv,
                (std::uint8_t * buf, std::uint32_t buf_cap, const tlvu_table_t *table, const void *record,
                 std::uint32_t record_len, std::uint32_t *written, std::uint32_t flags));
    MOCK_METHOD(std::uint32_t, table_size, (const tlvu_table_t *table, const void *record));
    MOCK_METHOD(std::uint32_t, struct_size_from_tlv,
                (std::uint32_t * size, const std::uint8_t *tlv, std::uint32_t tlv_len, const tlvu_table_t *table));
    MOCK_METHOD(std::uint32_t, get_field,
                (const std::uint8_t *tlv, std::uint32_t tlv_len, std::uint32_t field_num, void *out,
                 std::uint32_t *out_len, const tlvu_table_t *table));
    MOCK_METHOD(std::uint32_t, itr_init,
                (tlvu_field_itr_t * itr, const std::uint8_t *tlv, std::uint32_t tlv_len, const tlvu_table_t *table,
                 std::uint32_t field_min, std::uint32_t field_max));
    MOCK_METHOD(std::uint32_t, itr_get_next, (tlvu_field_itr_t * itr, tlvu_field_t *field));
};

// tlvu_error_print, the engine's error printer, with or without the real engine: the format
// as passed, and the line it makes (what the real printer would print).
class tlvu_print_mock {
  public:
    tlvu_print_mock();
    ~tlvu_print_mock();
    tlvu_print_mock(const tlvu_print_mock &) = delete;
    tlvu_print_mock &operator=(const tlvu_print_mock &) = delete;

    MOCK_METHOD(void, error_print, (const std::string &format, const std::string &line));
};

// span_assert_record_write, for tests of the library's misuse checks that need no record
// written. A null function name reaches the mock as "(null)".
class assert_record_mock {
  public:
    assert_record_mock();
    ~assert_record_mock();
    assert_record_mock(const assert_record_mock &) = delete;
    assert_record_mock &operator=(const assert_record_mock &) = delete;

    MOCK_METHOD(void, write, (const std::string &function, std::int32_t line));
};

// The mock of its kind that exists now, or null: each mock's constructor sets it, and its
// destructor clears it.
template <class Mock>
inline std::atomic<Mock *> current_mock{nullptr};

// For the stand-ins: the mock of their kind, or a failure of the running test that names
// `function` (and null).
template <class Mock>
Mock *mock_for(const char *function) {
    Mock *current = current_mock<Mock>.load();
    if (current == nullptr) ADD_FAILURE() << function << " was called while the test had no mock of it";
    return current;
}

}  // namespace span_test_support

#endif  // SPAN_TESTS_SUPPORT_MOCKS_H
