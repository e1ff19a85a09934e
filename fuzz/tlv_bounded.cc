// Fuzz target of the operations meant for peer bytes: <prefix>_get_struct_sz_len over the five
// records and span_hw_counters_payload_to_struct_cap. The encoding lies in an allocation of its
// own exact size and each record in one of exactly its capacity, so a read or write past either
// is a sanitizer report. The bounded size query gives what the engine gives for the same length
// (-1 where it refuses); the capped decode refuses, writing nothing, every capacity short of
// that size, and with room enough decodes exactly what the engine decodes.
// Input: one byte that picks the record (its quotient by the record count is a capacity, in
// counters, for the payload), then the encoding.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz_tables.h"
#include "tlv_families.h"

namespace {

constexpr std::uint8_t kUnwritten = 0x5C;

bool unwritten(const std::uint8_t *bytes, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i)
        if (bytes[i] != kUnwritten) return false;
    return true;
}

// The capped decode into exactly record_cap bytes, against the engine's own size query
// (size_rc, needed) and decode.
void decode_capped(const std::uint8_t *tlv, std::uint32_t len, std::uint32_t record_cap, std::uint32_t size_rc,
                   std::uint32_t needed) {
    const std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[record_cap]);
    std::memset(record.get(), kUnwritten, record_cap);
    void *ref = record.get();
    const std::uint32_t rc = span_hw_counters_payload_to_struct_cap(&ref, tlv, len, record_cap, TLVU_DECODE_INIT);
    if (size_rc != 0 || needed > record_cap) {
        SPAN_FUZZ_REQUIRE(rc == (size_rc != 0 ? size_rc : SPAN_ERR_RECORD_TOO_SMALL));
        SPAN_FUZZ_REQUIRE(unwritten(record.get(), record_cap));
        return;
    }
    std::vector<std::uint8_t> reference(needed, kUnwritten);
    void *reference_ref = reference.data();
    SPAN_FUZZ_REQUIRE(rc == tlvu_table_convert_tlv_to_struct(&reference_ref, tlv, len, &span_hw_counters_payload_tbl,
                                                             TLVU_DECODE_INIT));
    SPAN_FUZZ_REQUIRE(std::memcmp(record.get(), reference.data(), needed) == 0);
    SPAN_FUZZ_REQUIRE(unwritten(record.get() + needed, record_cap - needed));
}

}  // namespace

// Refused encodings are what a fuzzer mostly feeds: the line each operation prints for one
// would drown its report, so this definition interposes the engine's.
extern "C" __attribute__((visibility("default"))) int tlvu_error_print(const char *, ...) { return 0; }

static_assert(std::size(span_test::kAllFamilies) == span_fuzz::kTableCount);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size - 1 > UINT32_MAX) return 0;
    const span_test::family &f = *span_test::kAllFamilies[data[0] % span_fuzz::kTableCount];
    const std::uint32_t room_in_counters = data[0] / span_fuzz::kTableCount;
    const auto len = static_cast<std::uint32_t>(size - 1);
    const std::unique_ptr<std::uint8_t[]> owned(new std::uint8_t[len]);
    std::memcpy(owned.get(), data + 1, len);
    const std::uint8_t *tlv = owned.get();

    // A length of 0 is no bound to the engine; to the bounded forms it is an empty input.
    std::uint32_t needed = 0;
    const std::uint32_t size_rc =
        len == 0 ? SPAN_ERR_MSG_TOO_SHORT : tlvu_table_get_struct_size_from_tlv(&needed, tlv, len, f.table);
    SPAN_FUZZ_REQUIRE(f.get_struct_sz_len(tlv, len) == (size_rc == 0 ? static_cast<std::int32_t>(needed) : -1));
    if (f.table != &span_hw_counters_payload_tbl) return 0;

    // The room the input names, exactly the room needed, and one byte short of it.
    decode_capped(tlv, len, SPAN_HW_COUNTERS_PAYLOAD_BYTES(room_in_counters), size_rc, needed);
    if (size_rc != 0) return 0;
    decode_capped(tlv, len, needed, size_rc, needed);
    decode_capped(tlv, len, needed - 1, size_rc, needed);  // needed holds at least the head
    return 0;
}
