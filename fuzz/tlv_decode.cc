// Fuzz target of the TLV engine's readers: the size query, the decoder (with and without
// initialisation), the field walk and single fields, over the library's five tables. Every
// buffer is allocated to its exact size, so a read or write past one is a sanitizer report.
// Input: one byte that picks the table, then the encoding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_tables.h"

namespace {

struct decoded {
    std::uint32_t rc;
    std::vector<std::uint8_t> record;
};

decoded decode(const std::uint8_t *tlv, std::uint32_t len, const tlvu_table_t *table, std::uint32_t record_bytes,
               std::uint32_t flags) {
    decoded d{0, std::vector<std::uint8_t>(record_bytes, 0)};
    void *record = d.record.data();
    d.rc = tlvu_table_convert_tlv_to_struct(&record, tlv, len, table, flags);
    SPAN_FUZZ_REQUIRE(record == d.record.data());  // the engine never changes the reference
    return d;
}

// A record that decodes encodes again, and that encoding decodes to the same record.
void re_encode(const decoded &d, const tlvu_table_t *table, std::uint32_t flags) {
    const std::uint32_t size = tlvu_table_size(table, d.record.data());
    SPAN_FUZZ_REQUIRE(size != 0);
    std::vector<std::uint8_t> encoding(size);
    std::uint32_t written = 0;
    SPAN_FUZZ_REQUIRE(tlvu_table_convert_struct_to_tlv(encoding.data(), size, table, d.record.data(),
                                             static_cast<std::uint32_t>(d.record.size()), &written, 0) == 0);
    SPAN_FUZZ_REQUIRE(written == size);
    std::uint32_t again_bytes = 0;
    SPAN_FUZZ_REQUIRE(tlvu_table_get_struct_size_from_tlv(&again_bytes, encoding.data(), size, table) == 0);
    SPAN_FUZZ_REQUIRE(again_bytes == d.record.size());
    const decoded again = decode(encoding.data(), size, table, again_bytes, flags);
    SPAN_FUZZ_REQUIRE(again.rc == 0 && again.record == d.record);
}

// Every field that the walk yields can be fetched alone, into exactly the room it asks for.
void walk(const std::uint8_t *tlv, std::uint32_t len, const tlvu_table_t *table) {
    tlvu_field_itr_t itr;
    if (tlvu_field_itr_init(&itr, tlv, len, table, 1, 0) != 0) return;
    tlvu_field_t field;
    std::uint32_t rc;
    while ((rc = tlvu_field_itr_get_next(&itr, &field)) == 0) {
        const auto offset = static_cast<std::size_t>(field.value - tlv);
        SPAN_FUZZ_REQUIRE(field.value >= tlv && field.value_len <= len && offset <= len - field.value_len);
        if (field.desc == nullptr) continue;
        std::uint8_t probe = 0;
        std::uint32_t need = 0;
        const std::uint32_t first = tlvu_get_field(tlv, len, field.field_num, &probe, &need, table);
        if (first != TLVU_ERR_NO_SPACE) continue;  // a field of no bytes, or a fault in a nested record
        std::vector<std::uint8_t> out(need);
        std::uint32_t out_len = need;
        const std::uint32_t second = tlvu_get_field(tlv, len, field.field_num, out.data(), &out_len, table);
        SPAN_FUZZ_REQUIRE(second != TLVU_ERR_NO_SPACE);
        if (second == 0) SPAN_FUZZ_REQUIRE(out_len == need);
    }
    SPAN_FUZZ_REQUIRE(rc != 0);
    SPAN_FUZZ_REQUIRE(tlvu_field_itr_get_next(&itr, &field) == rc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size - 1 > UINT32_MAX) return 0;
    const tlvu_table_t *table = span_fuzz::kTables[data[0] % span_fuzz::kTableCount];
    // The encoding in an allocation of its own exact size.
    std::vector<std::uint8_t> owned(data + 1, data + size);
    const std::uint8_t *tlv = owned.data();
    const auto len = static_cast<std::uint32_t>(owned.size());

    std::uint32_t record_bytes = 0;
    const std::uint32_t size_rc = len == 0 ? TLVU_ERR_TRUNCATED
                                           : tlvu_table_get_struct_size_from_tlv(&record_bytes, tlv, len, table);
    // With length 0 the header is the bound: where it keeps inside the input, both agree.
    if (len >= 8) {
        const std::uint32_t claimed = std::uint32_t{tlv[4]} << 24 | std::uint32_t{tlv[5]} << 16 |
                                      std::uint32_t{tlv[6]} << 8 | tlv[7];
        if (claimed <= len - 8) {
            std::uint32_t self_bounded = 0;
            const std::uint32_t rc = tlvu_table_get_struct_size_from_tlv(&self_bounded, tlv, 0, table);
            SPAN_FUZZ_REQUIRE(rc == size_rc && (rc != 0 || self_bounded == record_bytes));
        }
    }
    walk(tlv, len, table);
    if (size_rc != 0) return 0;

    SPAN_FUZZ_REQUIRE(record_bytes >= table->header.record_size);
    for (const std::uint32_t flags : {0u, TLVU_DECODE_INIT}) {
        const decoded d = decode(tlv, len, table, record_bytes, flags);
        if (d.rc == 0) re_encode(d, table, flags);
    }
    return 0;
}
