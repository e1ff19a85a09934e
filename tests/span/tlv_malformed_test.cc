// Untrusted encodings and the engine's bounds: every prefix of a valid encoding, literal
// malformed encodings refused with their documented codes, nothing written past the record,
// nothing read past the input, and an encoder held to its capacity and to record_len.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "span_utils.h"
#include "tlv_families.h"
#include "tlv_test_support.h"
#include "tlvu/tlvu.h"

namespace {

using span_test::bytes;
using span_test::exact_copy;
using span_test::family;
using span_test::guarded_record;
using span_test::hex;
using span_test::set_big_u32;
using span_test::set_host_u32;

bytes encode(const family &ops, const bytes &record) {
    const std::uint32_t size = ops.get_tlv_sz(record.data());
    bytes out(size);
    std::uint32_t written = 0;
    EXPECT_EQ(ops.to_tlv(record.data(), out.data(), size, static_cast<std::uint32_t>(record.size()), &written, 0), 0u);
    EXPECT_EQ(written, size);
    return out;
}

struct valid_case {
    std::string name;
    family ops;
    bytes record;
};

void PrintTo(const valid_case &c, std::ostream *os) { *os << c.name; }

bytes payload_of(std::uint32_t n) {
    bytes r(SPAN_HW_COUNTERS_PAYLOAD_BYTES(n), 0x31);
    set_host_u32(&r[8], n);
    return r;
}

std::vector<valid_case> valid_cases() {
    return {
        {"vsan_bitset", span_test::kVsanBitset, bytes(516, 0x21)},
        {"ssn_if_hw_prg_info", span_test::kSsnIfHwPrgInfo, bytes(544, 0x22)},
        {"ssn_hw_prg_info", span_test::kSsnHwPrgInfo, bytes(103, 0x23)},
        {"per_mod_hw_counters", span_test::kPerModHwCounters, bytes(4, 0x24)},
        {"hw_counters_payload_3", span_test::kHwCountersPayload, payload_of(3)},
    };
}

class Prefix : public ::testing::TestWithParam<valid_case> {};

// Every proper prefix is refused as truncated before anything is written, by the decoder, the
// size query and the walk alike.
TEST_P(Prefix, EveryProperPrefixIsTruncatedAndLeavesTheRecord) {
    const valid_case &c = GetParam();
    const bytes full = encode(c.ops, c.record);
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
        const auto prefix = exact_copy(full, n);
        const auto len = static_cast<std::uint32_t>(n);
        guarded_record decoded(c.record.size(), 0x5C);
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), prefix.get(), len, c.ops.table, TLVU_DECODE_INIT),
                  TLVU_ERR_TRUNCATED);
        ASSERT_EQ(decoded.record(), bytes(c.record.size(), 0x5C));
        ASSERT_TRUE(decoded.guard_intact());
        if (n != 0) {  // 0 lets the encoding's own header bound it
            std::uint32_t size = 0xDEAD;
            EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, prefix.get(), len, c.ops.table), TLVU_ERR_TRUNCATED);
            EXPECT_EQ(size, 0xDEADu);
        }
        EXPECT_EQ(c.ops.get_struct_sz_len(prefix.get(), len), -1);  // 0 included: no encoding fits
        tlvu_field_itr_t itr;
        EXPECT_EQ(tlvu_field_itr_init(&itr, prefix.get(), len, c.ops.table, 1, 0), TLVU_ERR_TRUNCATED);
    }
}

// The size query has only the encoding's address: its header is the bound, and nothing past
// the encoding is read. The bounded one agrees on the whole encoding.
TEST_P(Prefix, SizeQueryReadsNoFurtherThanTheHeaderSays) {
    const valid_case &c = GetParam();
    const bytes full = encode(c.ops, c.record);
    const auto exact = exact_copy(full, full.size());
    EXPECT_EQ(c.ops.get_struct_sz(exact.get()), static_cast<std::int32_t>(c.record.size()));
    EXPECT_EQ(c.ops.get_struct_sz_len(exact.get(), static_cast<std::uint32_t>(full.size())),
              static_cast<std::int32_t>(c.record.size()));
    std::uint32_t size = 0;
    EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, exact.get(), 0, c.ops.table), 0u);
    EXPECT_EQ(size, c.record.size());
}

INSTANTIATE_TEST_SUITE_P(AllFive, Prefix, ::testing::ValuesIn(valid_cases()),
                         [](const auto &p) { return p.param.name; });

// A header that claims less than the fields hold: decoding stops exactly where it says. At a
// field boundary what came before decodes; inside a field the input is truncated.
TEST(ShortenedHeader, DecodesUpToFieldBoundariesAndRefusesCutsInsideFields) {
    bytes record(103, 0x44);
    const bytes full = encode(span_test::kSsnHwPrgInfo, record);
    const std::uint32_t widths[] = {4, 1, 1, 1, 1, 4, 4, 4, 1, 1, 1};
    std::vector<std::uint32_t> boundaries = {0};
    for (std::uint32_t w : widths) boundaries.push_back(boundaries.back() + 8 + w);
    ASSERT_EQ(boundaries.back(), full.size() - 8);
    for (std::uint32_t claimed = 0; claimed < boundaries.back(); ++claimed) {
        SCOPED_TRACE("fields length " + std::to_string(claimed));
        bytes cut = full;
        set_big_u32(&cut[4], claimed);
        guarded_record decoded(103, 0x00);
        const bool at_boundary = std::find(boundaries.begin(), boundaries.end(), claimed) != boundaries.end();
        EXPECT_EQ(span_ssn_hw_prg_info_to_struct(&decoded.ref(), cut.data(), static_cast<std::uint32_t>(cut.size()), 0),
                  at_boundary ? 0u : TLVU_ERR_TRUNCATED);
        EXPECT_TRUE(decoded.guard_intact());
    }
}

// ---- Literal malformed encodings ------------------------------------------------------------

struct malformed_case {
    std::string name;
    const tlvu_table_t *table;
    std::size_t record_bytes;
    std::string encoding;
    std::uint32_t code;
    // The fault lies in the count that the record itself holds, which only the decoder checks: a
    // field walk passes over it to the end.
    bool in_the_records_count = false;
};

void PrintTo(const malformed_case &c, std::ostream *os) { *os << c.name; }

// One 4-byte counter (field 1): header, then field header and value.
const malformed_case kCounterCases[] = {
    {"valid", &span_per_mod_hw_counters_tbl, 4, "54 56 01 00 00 00 00 0c 00 00 00 01 00 00 00 04 0a 0b 0c 0d", 0},
    {"empty_record", &span_per_mod_hw_counters_tbl, 4, "54 56 01 00 00 00 00 00", 0},
    {"bad_magic", &span_per_mod_hw_counters_tbl, 4, "54 57 01 00 00 00 00 0c 00 00 00 01 00 00 00 04 0a 0b 0c 0d",
     TLVU_ERR_BAD_HEADER},
    {"version_2", &span_per_mod_hw_counters_tbl, 4, "54 56 02 00 00 00 00 0c 00 00 00 01 00 00 00 04 0a 0b 0c 0d",
     TLVU_ERR_BAD_HEADER},
    {"spare_byte_set", &span_per_mod_hw_counters_tbl, 4, "54 56 01 80 00 00 00 0c 00 00 00 01 00 00 00 04 0a 0b 0c 0d",
     TLVU_ERR_BAD_HEADER},
    {"fields_length_one_over", &span_per_mod_hw_counters_tbl, 4,
     "54 56 01 00 00 00 00 0d 00 00 00 01 00 00 00 04 0a 0b 0c 0d", TLVU_ERR_TRUNCATED},
    {"fields_length_all_ones", &span_per_mod_hw_counters_tbl, 4,
     "54 56 01 00 ff ff ff ff 00 00 00 01 00 00 00 04 0a 0b 0c 0d", TLVU_ERR_TRUNCATED},
    {"field_header_cut", &span_per_mod_hw_counters_tbl, 4, "54 56 01 00 00 00 00 04 00 00 00 01", TLVU_ERR_TRUNCATED},
    {"value_past_the_fields", &span_per_mod_hw_counters_tbl, 4,
     "54 56 01 00 00 00 00 0c 00 00 00 01 00 00 00 05 0a 0b 0c 0d ee", TLVU_ERR_TRUNCATED},
    {"value_length_all_ones", &span_per_mod_hw_counters_tbl, 4,
     "54 56 01 00 00 00 00 0c 00 00 00 01 ff ff ff ff 0a 0b 0c 0d", TLVU_ERR_TRUNCATED},
    {"integer_one_short", &span_per_mod_hw_counters_tbl, 4, "54 56 01 00 00 00 00 0b 00 00 00 01 00 00 00 03 0a 0b 0c",
     TLVU_ERR_FIELD_LENGTH},
    {"integer_one_over", &span_per_mod_hw_counters_tbl, 4,
     "54 56 01 00 00 00 00 0d 00 00 00 01 00 00 00 05 0a 0b 0c 0d 0e", TLVU_ERR_FIELD_LENGTH},
    {"field_number_0", &span_per_mod_hw_counters_tbl, 4, "54 56 01 00 00 00 00 0c 00 00 00 00 00 00 00 04 0a 0b 0c 0d",
     TLVU_ERR_FIELD_NUMBER},
    {"field_repeated", &span_per_mod_hw_counters_tbl, 4,
     "54 56 01 00 00 00 00 18 00 00 00 01 00 00 00 04 0a 0b 0c 0d 00 00 00 01 00 00 00 04 0a 0b 0c 0d",
     TLVU_ERR_FIELD_NUMBER},
    {"unknown_then_lower", &span_per_mod_hw_counters_tbl, 4,
     "54 56 01 00 00 00 00 15 00 00 00 07 00 00 00 01 ee 00 00 00 01 00 00 00 04 0a 0b 0c 0d", TLVU_ERR_FIELD_NUMBER},
    {"unknown_after_is_skipped", &span_per_mod_hw_counters_tbl, 4,
     "54 56 01 00 00 00 00 17 00 00 00 01 00 00 00 04 0a 0b 0c 0d 00 00 00 07 00 00 00 03 ee ee ee", 0},
    {"unknown_terminator_number_is_skipped", &span_per_mod_hw_counters_tbl, 4,
     "54 56 01 00 00 00 00 14 00 00 00 01 00 00 00 04 0a 0b 0c 0d ff ff ff ff 00 00 00 00", 0},
};

// The counters payload: head of three u32 (fields 1 to 3), then the counted array (field 4).
#define PAYLOAD_HEAD(count) \
    "00 00 00 01 00 00 00 04 11 11 11 11 00 00 00 02 00 00 00 04 22 22 22 22 00 00 00 03 00 00 00 04 " count
const malformed_case kPayloadCases[] = {
    {"three_counters", &span_hw_counters_payload_tbl, 24,
     "54 56 01 00 00 00 00 3c " PAYLOAD_HEAD("00 00 00 03") " 00 00 00 04 00 00 00 10 00 00 00 03 a1*4 a2*4 a3*4", 0},
    {"no_counters", &span_hw_counters_payload_tbl, 12,
     "54 56 01 00 00 00 00 30 " PAYLOAD_HEAD("00 00 00 00") " 00 00 00 04 00 00 00 04 00 00 00 00", 0},
    {"count_over_the_elements", &span_hw_counters_payload_tbl, 24,
     "54 56 01 00 00 00 00 3c " PAYLOAD_HEAD("00 00 00 03") " 00 00 00 04 00 00 00 10 00 00 00 04 a1*4 a2*4 a3*4",
     TLVU_ERR_COUNT},
    {"count_under_the_elements", &span_hw_counters_payload_tbl, 24,
     "54 56 01 00 00 00 00 3c " PAYLOAD_HEAD("00 00 00 03") " 00 00 00 04 00 00 00 10 00 00 00 02 a1*4 a2*4 a3*4",
     TLVU_ERR_COUNT},
    {"count_all_ones", &span_hw_counters_payload_tbl, 24,
     "54 56 01 00 00 00 00 3c " PAYLOAD_HEAD("00 00 00 03") " 00 00 00 04 00 00 00 10 ff ff ff ff a1*4 a2*4 a3*4",
     TLVU_ERR_COUNT},
    {"elements_not_whole", &span_hw_counters_payload_tbl, 24,
     "54 56 01 00 00 00 00 3b " PAYLOAD_HEAD("00 00 00 03") " 00 00 00 04 00 00 00 0f 00 00 00 03 a1*4 a2*4 a3*3",
     TLVU_ERR_COUNT},
    {"counted_value_without_count", &span_hw_counters_payload_tbl, 24,
     "54 56 01 00 00 00 00 2e " PAYLOAD_HEAD("00 00 00 03") " 00 00 00 04 00 00 00 02 00 00", TLVU_ERR_FIELD_LENGTH},
    {"record_count_over_the_array", &span_hw_counters_payload_tbl, 24,
     "54 56 01 00 00 00 00 3c " PAYLOAD_HEAD("00 00 00 04") " 00 00 00 04 00 00 00 10 00 00 00 03 a1*4 a2*4 a3*4",
     TLVU_ERR_COUNT, true},
    {"record_count_without_array", &span_hw_counters_payload_tbl, 12,
     "54 56 01 00 00 00 00 24 " PAYLOAD_HEAD("00 00 00 02"), TLVU_ERR_COUNT, true},
    // Found by the fuzzer: a field numbered past the table's last entry once hid the array's
    // absence from the final count check.
    {"record_count_with_only_a_higher_unknown_field", &span_hw_counters_payload_tbl, 12,
     "54 56 01 00 00 00 00 38 " PAYLOAD_HEAD(
         "00 00 00 02") " 00 04 00 00 00 00 00 0c 00 00 00 02 a0 a1 a2 a3 b0 b1 b2 b3",
     TLVU_ERR_COUNT, true},
};
class Malformed : public ::testing::TestWithParam<malformed_case> {};

TEST_P(Malformed, DecoderReturnsTheDocumentedCodeAndKeepsToTheRecord) {
    const malformed_case &c = GetParam();
    const bytes encoding = hex(c.encoding);
    const auto exact = exact_copy(encoding, encoding.size());
    guarded_record decoded(c.record_bytes, 0xEE);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), exact.get(), static_cast<std::uint32_t>(encoding.size()),
                                               c.table, 0),
              c.code);
    EXPECT_TRUE(decoded.guard_intact());
}

// A field walk passes over the same faults as the decoder, with the same codes; the count that
// a record holds is the decoder's own check.
TEST_P(Malformed, FieldWalkAgreesWithTheDecoder) {
    const malformed_case &c = GetParam();
    const bytes encoding = hex(c.encoding);
    tlvu_field_itr_t itr;
    std::uint32_t rc =
        tlvu_field_itr_init(&itr, encoding.data(), static_cast<std::uint32_t>(encoding.size()), c.table, 1, 0);
    tlvu_field_t field;
    while (rc == 0) rc = tlvu_field_itr_get_next(&itr, &field);
    EXPECT_EQ(rc, c.code == 0 || c.in_the_records_count ? TLVU_ITR_END : c.code);
}

INSTANTIATE_TEST_SUITE_P(Counter, Malformed, ::testing::ValuesIn(kCounterCases),
                         [](const auto &p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(Payload, Malformed, ::testing::ValuesIn(kPayloadCases),
                         [](const auto &p) { return p.param.name; });

// Where the walk stands after a refusal: at the refused header, whichever check refused it, so
// that a reader of the iterator takes the offset from it; the steps after keep it there.
struct refusal_case {
    std::string name;
    const tlvu_table_t *table;
    std::string encoding;
    std::uint32_t code;
    std::size_t at;  // the refused header's offset
};

void PrintTo(const refusal_case &c, std::ostream *os) { *os << c.name; }

const refusal_case kRefusalCases[] = {
    {"record_header_cut", &span_per_mod_hw_counters_tbl, "54 56 01 00 00 00", TLVU_ERR_TRUNCATED, 0},
    {"bad_magic", &span_per_mod_hw_counters_tbl, "54 57 01 00 00 00 00 0c 00 00 00 01 00 00 00 04 0a 0b 0c 0d",
     TLVU_ERR_BAD_HEADER, 0},
    {"fields_length_one_over", &span_per_mod_hw_counters_tbl,
     "54 56 01 00 00 00 00 0d 00 00 00 01 00 00 00 04 0a 0b 0c 0d", TLVU_ERR_TRUNCATED, 0},
    {"field_header_cut", &span_per_mod_hw_counters_tbl, "54 56 01 00 00 00 00 04 00 00 00 01", TLVU_ERR_TRUNCATED, 8},
    {"value_past_the_fields", &span_per_mod_hw_counters_tbl,
     "54 56 01 00 00 00 00 0c 00 00 00 01 00 00 00 05 0a 0b 0c 0d ee", TLVU_ERR_TRUNCATED, 8},
    {"integer_one_short", &span_per_mod_hw_counters_tbl, "54 56 01 00 00 00 00 0b 00 00 00 01 00 00 00 03 0a 0b 0c",
     TLVU_ERR_FIELD_LENGTH, 8},
    {"field_repeated", &span_per_mod_hw_counters_tbl,
     "54 56 01 00 00 00 00 18 00 00 00 01 00 00 00 04 0a 0b 0c 0d 00 00 00 01 00 00 00 04 0a 0b 0c 0d",
     TLVU_ERR_FIELD_NUMBER, 20},
    {"unknown_then_lower", &span_per_mod_hw_counters_tbl,
     "54 56 01 00 00 00 00 15 00 00 00 07 00 00 00 01 ee 00 00 00 01 00 00 00 04 0a 0b 0c 0d", TLVU_ERR_FIELD_NUMBER,
     17},
    {"count_over_the_elements", &span_hw_counters_payload_tbl,
     "54 56 01 00 00 00 00 3c " PAYLOAD_HEAD("00 00 00 03") " 00 00 00 04 00 00 00 10 00 00 00 04 a1*4 a2*4 a3*4",
     TLVU_ERR_COUNT, 44},
    {"array_without_count", &span_hw_counters_payload_tbl,
     "54 56 01 00 00 00 00 2e " PAYLOAD_HEAD("00 00 00 03") " 00 00 00 04 00 00 00 02 00 00", TLVU_ERR_FIELD_LENGTH,
     44},
};

class Refusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(Refusal, WalkStopsAtTheRefusedHeader) {
    const refusal_case &c = GetParam();
    const bytes encoding = hex(c.encoding);
    const auto exact = exact_copy(encoding, encoding.size());
    const auto len = static_cast<std::uint32_t>(encoding.size());
    tlvu_field_itr_t itr;
    std::uint32_t rc = tlvu_field_itr_init(&itr, exact.get(), len, c.table, 1, 0);
    tlvu_field_t field;
    while (rc == 0) rc = tlvu_field_itr_get_next(&itr, &field);
    ASSERT_EQ(rc, c.code);
    EXPECT_EQ(static_cast<std::size_t>(itr.next - exact.get()), c.at);
    EXPECT_EQ(tlvu_field_itr_get_next(&itr, &field), c.code);
    EXPECT_EQ(static_cast<std::size_t>(itr.next - exact.get()), c.at);
}

#undef PAYLOAD_HEAD

INSTANTIATE_TEST_SUITE_P(Walk, Refusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto &p) { return p.param.name; });

TEST(MalformedCounter, AValidDecodeWritesTheHostValue) {
    const bytes encoding = hex(kCounterCases[0].encoding);
    span_per_mod_hw_counters_t counter{0};
    void *ref = &counter;
    ASSERT_EQ(span_per_mod_hw_counters_to_struct(&ref, encoding.data(), 20, 0), 0u);
    EXPECT_EQ(counter.f1_counter, 0x0A0B0C0Du);
}

// A decoded payload never claims more counters than were written behind its head.
class MalformedPayload : public span_test::printed_lines, public ::testing::Test {};

TEST_F(MalformedPayload, CountThatDisagreesWritesNoMoreThanTheSizeQueryReported) {
    expect_printed({"span_hw_counters_payload_to_struct: ERR 0x544c0007\n"});
    const bytes encoding = hex(kPayloadCases[7].encoding);  // record count 4, array of 3
    std::uint32_t size = 0;
    ASSERT_EQ(tlvu_table_get_struct_size_from_tlv(&size, encoding.data(), 0, &span_hw_counters_payload_tbl), 0u);
    EXPECT_EQ(size, 24u);
    guarded_record decoded(size);
    EXPECT_EQ(span_hw_counters_payload_to_struct(&decoded.ref(), encoding.data(),
                                                 static_cast<std::uint32_t>(encoding.size()), 0),
              TLVU_ERR_COUNT);
    EXPECT_TRUE(decoded.guard_intact());
}

// A count whose record would pass 2^31 - 1 bytes is refused from the count alone: the size
// query reads the 24 bytes here and stops, though the header claims 2 GiB.
TEST_F(MalformedPayload, CountBeyondWhatARecordCanHoldIsTooBig) {
    const bytes encoding = hex("54 56 01 00 80 00 00 0c 00 00 00 04 80 00 00 04 20 00 00 00");
    const auto exact = exact_copy(encoding, encoding.size());
    std::uint32_t size = 0;
    EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, exact.get(), 0, &span_hw_counters_payload_tbl),
              TLVU_ERR_TOO_BIG);
}

// A value of a nested record is a cursor of its own: a nested field may not run past it.
TEST(MalformedNested, InnerFieldCannotRunPastItsRecordValue) {
    bytes record(544, 0x00);
    set_host_u32(&record[28], 512);
    const bytes full = encode(span_test::kSsnIfHwPrgInfo, record);
    // Field 13's value starts at 140: the bit set's `size` field (12 bytes), then its bits field,
    // whose value length stands at 156.
    ASSERT_EQ(bytes(full.begin() + 152, full.begin() + 160), hex("00 00 00 02 00 00 02 00"));
    for (const auto &[length, code] : {std::pair{513u, TLVU_ERR_TRUNCATED}, std::pair{511u, TLVU_ERR_FIELD_LENGTH}}) {
        SCOPED_TRACE("bits of " + std::to_string(length) + " bytes");
        bytes bad = full;
        set_big_u32(&bad[156], length);
        guarded_record decoded(544);
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), bad.data(), static_cast<std::uint32_t>(bad.size()),
                                                   &span_ssn_if_hw_prg_info_tlvu_tbl, 0),
                  code);
        EXPECT_TRUE(decoded.guard_intact());
    }
}

// ---- The encoder's bounds --------------------------------------------------------------------

TEST(EncoderBounds, EveryCapacityShortOfTheEncodingIsRefusedWithoutWritingPastIt) {
    bytes record(103, 0x66);
    const std::uint32_t size =
        span_ssn_hw_prg_info_get_tlv_sz(reinterpret_cast<span_ssn_hw_prg_info_t *>(record.data()));
    ASSERT_EQ(size, 119u);
    for (std::uint32_t cap = 0; cap < size; ++cap) {
        SCOPED_TRACE("capacity " + std::to_string(cap));
        auto buf = std::make_unique<std::uint8_t[]>(cap + 1);  // one guard byte behind the capacity
        buf[cap] = 0xA5;
        std::uint32_t written = 0xDEAD;
        EXPECT_EQ(tlvu_table_convert_struct_to_tlv(buf.get(), cap, &span_ssn_hw_prg_info_tlvu_tbl, record.data(), 103,
                                                   &written, 0),
                  TLVU_ERR_NO_SPACE);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(buf[cap], 0xA5);
    }
}

TEST(EncoderBounds, RecordLenShortOfWhatTheEncoderReadsIsRefused) {
    bytes record(103, 0x66);
    bytes buf(200);
    std::uint32_t written = 0;
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(buf.data(), 200, &span_ssn_hw_prg_info_tlvu_tbl, record.data(), 102,
                                               &written, 0),
              TLVU_ERR_RECORD_SHORT);
    // A payload head that claims 65536 counters, handed over as its 12 bytes alone: the encoder
    // must not read a counter.
    auto head = std::make_unique<std::uint8_t[]>(12);
    std::memset(head.get(), 0, 12);
    set_host_u32(head.get() + 8, 65536);
    bytes big(56 + 4 * 65536);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(big.data(), static_cast<std::uint32_t>(big.size()),
                                               &span_hw_counters_payload_tbl, head.get(), 12, &written, 0),
              TLVU_ERR_RECORD_SHORT);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(big.data(), static_cast<std::uint32_t>(big.size()),
                                               &span_hw_counters_payload_tbl, head.get(), 12 + 4 * 65535, &written, 0),
              TLVU_ERR_RECORD_SHORT);
}

// The size query reports 0 for exactly the records that the encoder refuses whatever room it is
// given: here a payload head whose count puts the record past 2^31 - 1 bytes (12 + 4 n). Only the
// head is handed over, so a record the encoder accepts stops at the count's elements instead.
struct counted_size_case {
    std::uint32_t count;
    std::uint32_t size;     // what tlvu_table_size reports
    std::uint32_t encoder;  // what the encoder returns for the 12-byte head
};

TEST(TableSizeAgreesWithTheEncoder, ZeroForTheCountsThatMakeTheRecordTooBig) {
    const counted_size_case cases[] = {
        {536870908, 56 + 4 * 536870908u, TLVU_ERR_RECORD_SHORT},  // 2^31 - 4 bytes of record
        {536870909, 0, TLVU_ERR_TOO_BIG},                          // 2^31
        {0x20000000, 0, TLVU_ERR_TOO_BIG},                         // once sized as 2147483704
        {0xFFFFFFFF, 0, TLVU_ERR_TOO_BIG},
    };
    for (const counted_size_case &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count));
        bytes head(12, 0);
        set_host_u32(&head[8], c.count);
        EXPECT_EQ(tlvu_table_size(&span_hw_counters_payload_tbl, head.data()), c.size);
        bytes buf(64);
        std::uint32_t written = 0xDEAD;
        EXPECT_EQ(tlvu_table_convert_struct_to_tlv(buf.data(), 64, &span_hw_counters_payload_tbl, head.data(), 12,
                                                   &written, 0),
                  c.encoder);
        EXPECT_EQ(written, 0u);
    }
}

TEST(EncoderBounds, NullArgumentsAndUnknownFlags) {
    bytes record(4, 0), buf(64);
    std::uint32_t written = 7;
    EXPECT_EQ(
        tlvu_table_convert_struct_to_tlv(nullptr, 64, &span_per_mod_hw_counters_tbl, record.data(), 4, &written, 0),
        TLVU_ERR_NULL_ARG);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(buf.data(), 64, &span_per_mod_hw_counters_tbl, nullptr, 4, &written, 0),
              TLVU_ERR_NULL_ARG);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(buf.data(), 64, nullptr, record.data(), 4, &written, 0),
              TLVU_ERR_NULL_ARG);
    EXPECT_EQ(
        tlvu_table_convert_struct_to_tlv(buf.data(), 64, &span_per_mod_hw_counters_tbl, record.data(), 4, &written, 1),
        TLVU_ERR_FLAGS);
    EXPECT_EQ(
        tlvu_table_convert_struct_to_tlv(buf.data(), 64, &span_per_mod_hw_counters_tbl, record.data(), 4, nullptr, 0),
        0u);
    EXPECT_EQ(tlvu_table_size(&span_per_mod_hw_counters_tbl, nullptr), 0u);
    EXPECT_EQ(tlvu_table_size(nullptr, record.data()), 0u);
}

TEST(DecoderArguments, NullArgumentsAndUnknownFlagsWriteNothing) {
    const bytes encoding = hex(kCounterCases[0].encoding);
    guarded_record decoded(4, 0x77);
    void *null_record = nullptr;
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(nullptr, encoding.data(), 20, &span_per_mod_hw_counters_tbl, 0),
              TLVU_ERR_NULL_ARG);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&null_record, encoding.data(), 20, &span_per_mod_hw_counters_tbl, 0),
              TLVU_ERR_NULL_ARG);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), nullptr, 20, &span_per_mod_hw_counters_tbl, 0),
              TLVU_ERR_NULL_ARG);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), encoding.data(), 20, nullptr, 0), TLVU_ERR_NULL_ARG);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), encoding.data(), 20, &span_per_mod_hw_counters_tbl, 2),
              TLVU_ERR_FLAGS);
    EXPECT_EQ(decoded.record(), bytes(4, 0x77));
    std::uint32_t size = 0;
    EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(nullptr, encoding.data(), 20, &span_per_mod_hw_counters_tbl),
              TLVU_ERR_NULL_ARG);
    EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, nullptr, 20, &span_per_mod_hw_counters_tbl),
              TLVU_ERR_NULL_ARG);
}

}  // namespace
