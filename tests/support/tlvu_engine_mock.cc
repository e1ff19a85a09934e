// The TLV engine's seven operations, forwarded to the test's tlvu_engine_mock. A call without
// one fails the test and hands back TLVU_ERR_TABLE.
#include <cstdint>

#include "mocks.h"
#include "tlvu/tlvu.h"

using span_test_support::tlvu_engine_mock;

// Stands in for the TLV engine at link time, so that the library's calls reach expectations set by
// a test. Constructing the mock publishes it in a shared slot, and destroying it empties the slot,
// so the object must outlive the calls it is to answer. Each engine function looks the mock up by
// way of one helper, then passes its arguments on unchanged and returns the mock's result.
tlvu_engine_mock::tlvu_engine_mock() { span_test_support::current_mock<tlvu_engine_mock> = this; }
// Empties the slot instead of restoring an earlier mock, so a test should keep just one engine
// mock alive at a time.
tlvu_engine_mock::~tlvu_engine_mock() { span_test_support::current_mock<tlvu_engine_mock> = nullptr; }

namespace {
// The result can be null, which is why each function below tests it before forwarding.
tlvu_engine_mock *engine(const char *function) { return span_test_support::mock_for<tlvu_engine_mock>(function); }
}  // namespace

extern "C" {

std::uint32_t tlvu_table_convert_tlv_to_struct(void **record_ref, const std::uint8_t *tlv, std::uint32_t tlv_len,
                                               const tlvu_table_t *table, std::uint32_t flags) {
    auto *mock = engine("tlvu_table_convert_tlv_to_struct");
    return mock ? mock->tlv_to_struct(record_ref, tlv, tlv_len, table, flags) : TLVU_ERR_TABLE;
}
// Arguments keep the engine's order, with the buffer first and the record after the table. The
// per-record to_tlv operations take the record first.
std::uint32_t tlvu_table_convert_struct_to_tlv(std::uint8_t *buf, std::uint32_t buf_cap, const tlvu_table_t *table,
                                               const void *record, std::uint32_t record_len,
                                               std::uint32_t *written, std::uint32_t flags) {
    auto *mock = engine("tlvu_table_convert_struct_to_tlv");
    return mock ? mock->struct_to_tlv(buf, buf_cap, table, record, record_len, written, flags) : TLVU_ERR_TABLE;
}
// This returns a size and not an error code, so the answer without a mock is 0.
std::uint32_t tlvu_table_size(const tlvu_table_t *table, const void *record) {
    auto *mock = engine("tlvu_table_size");
    return mock ? mock->table_size(table, record) : 0;
}
// The size travels through the pointer; without a mock it is left unwritten and just the code
// comes back.
std::uint32_t tlvu_table_get_struct_size_from_tlv(std::uint32_t *size, const std::uint8_t *tlv,
                                                  std::uint32_t tlv_len, const tlvu_table_t *table) {
    auto *mock = engine("tlvu_table_get_struct_size_from_tlv");
    return mock ? mock->struct_size_from_tlv(size, tlv, tlv_len, table) : TLVU_ERR_TABLE;
}
std::uint32_t tlvu_get_field(const std::uint8_t *tlv, std::uint32_t tlv_len, std::uint32_t field_num, void *out,
                             std::uint32_t *out_len, const tlvu_table_t *table) {
    auto *mock = engine("tlvu_get_field");
    return mock ? mock->get_field(tlv, tlv_len, field_num, out, out_len, table) : TLVU_ERR_TABLE;
}
std::uint32_t tlvu_field_itr_init(tlvu_field_itr_t *itr, const std::uint8_t *tlv, std::uint32_t tlv_len,
                                  const tlvu_table_t *table, std::uint32_t field_min, std::uint32_t field_max) {
    auto *mock = engine("tlvu_field_itr_init");
    return mock ? mock->itr_init(itr, tlv, tlv_len, table, field_min, field_max) : TLVU_ERR_TABLE;
}
std::uint32_t tlvu_field_itr_get_next(tlvu_field_itr_t *itr, tlvu_field_t *field) {
    auto *mock = engine("tlvu_field_itr_get_next");
    return mock ? mock->itr_get_next(itr, field) : TLVU_ERR_TABLE;
}

}  // extern "C"
