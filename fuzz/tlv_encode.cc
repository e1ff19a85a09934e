// Fuzz target of the TLV engine's encoder over the library's five tables: arbitrary record
// bytes at any alignment, with an arbitrary record_len and output capacity. The encoder must
// keep to both (the buffers are allocated to their exact sizes), agree with the size query,
// and produce what decodes back to the record's described bytes.
// Input: one byte that picks the table, four bytes of capacity (big-endian), then the record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_tables.h"

namespace {

constexpr std::uint32_t kMaxCapacity = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 5 || size - 5 > UINT32_MAX) return 0;
    const tlvu_table_t *table = span_fuzz::kTables[data[0] % span_fuzz::kTableCount];
    const std::uint32_t capacity =
        (std::uint32_t{data[1]} << 24 | std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 8 | data[4]) %
        kMaxCapacity;
    // The record one byte into its allocation, so that it is never aligned for its integers.
    std::vector<std::uint8_t> owned(size - 4);
    std::memcpy(owned.data() + 1, data + 5, size - 5);
    const std::uint8_t *record = owned.data() + 1;
    const auto record_len = static_cast<std::uint32_t>(size - 5);

    // Exactly `capacity` bytes, and an address even for none (a vector of none may have null).
    const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
    std::uint32_t written = 0xDEADBEEF;
    const std::uint32_t rc =
        tlvu_table_convert_struct_to_tlv(out.get(), capacity, table, record, record_len, &written, 0);
    if (record_len < table->header.record_size) {
        SPAN_FUZZ_REQUIRE(rc == TLVU_ERR_RECORD_SHORT);
        return 0;
    }
    const std::uint32_t size_of = tlvu_table_size(table, record);
    if (rc != 0) {
        SPAN_FUZZ_REQUIRE(written == 0);
        SPAN_FUZZ_REQUIRE(rc == TLVU_ERR_RECORD_SHORT || rc == TLVU_ERR_NO_SPACE || rc == TLVU_ERR_TOO_BIG);
        if (rc == TLVU_ERR_NO_SPACE) SPAN_FUZZ_REQUIRE(size_of > capacity || size_of == 0);
        // A record that no room would make the encoder take has no size either.
        if (rc == TLVU_ERR_TOO_BIG) SPAN_FUZZ_REQUIRE(size_of == 0);
        return 0;
    }
    SPAN_FUZZ_REQUIRE(written == size_of && written <= capacity);

    std::uint32_t record_bytes = 0;
    SPAN_FUZZ_REQUIRE(tlvu_table_get_struct_size_from_tlv(&record_bytes, out.get(), written, table) == 0);
    SPAN_FUZZ_REQUIRE(record_bytes <= record_len);
    std::vector<std::uint8_t> back(record_bytes, 0);
    void *ref = back.data();
    SPAN_FUZZ_REQUIRE(tlvu_table_convert_tlv_to_struct(&ref, out.get(), written, table, 0) == 0);
    // What came back encodes to the same bytes.
    std::vector<std::uint8_t> again(written);
    std::uint32_t again_written = 0;
    SPAN_FUZZ_REQUIRE(tlvu_table_convert_struct_to_tlv(again.data(), written, table, back.data(), record_bytes,
                                                       &again_written, 0) == 0);
    SPAN_FUZZ_REQUIRE(again_written == written && std::memcmp(again.data(), out.get(), written) == 0);
    return 0;
}
