// The engine against tables of its own: initialisers run outermost first and only with the
// flag, the table rules it refuses (integer widths, counted arrays out of place, nested records
// of no bytes), and elements with gaps packed field by field.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tlv_test_support.h"
#include "tlvu/tlvu.h"

namespace {

using span_test::bytes;
using span_test::guarded_record;
using span_test::hex;
using span_test::set_host_u32;

std::vector<std::string> g_inits;
std::uint32_t g_init_result = 0;

std::uint32_t outer_init(void *) {
    g_inits.emplace_back("outer");
    return g_init_result;
}
std::uint32_t inner_init(void *record) {
    g_inits.emplace_back("inner");
    static_cast<std::uint8_t *>(record)[0] = 0x42;
    return 0;
}

template <std::size_t N>
struct test_table {
    tlvu_table_header_t header;
    tlvu_field_desc_t fields[N];
    const tlvu_table_t *get() const { return reinterpret_cast<const tlvu_table_t *>(this); }
};

constexpr tlvu_field_desc_t entry(std::uint32_t num, std::uint32_t elem, std::uint32_t offset, std::uint32_t kind,
                                  std::uint32_t total, const tlvu_table_t *nested = nullptr,
                                  tlvu_count_fn count = nullptr) {
    return {num, elem, offset, kind, 0, 0, 0, count, 0, total, 0xFFFFFFFFu, nested};
}
constexpr tlvu_field_desc_t kEnd = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0,           0,           0,
                                    0,           nullptr,     0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr};

const test_table<2> kInner = {{2, "inner", inner_init, 0}, {entry(1, 1, 1, TLVU_KIND_SINGLE, 1), kEnd}};
const test_table<3> kOuter = {
    {3, "outer", outer_init, 0},
    {entry(1, 1, 0, TLVU_KIND_SINGLE, 1), entry(2, 2, 1, TLVU_KIND_SINGLE, 2, kInner.get()), kEnd}};

class Initialisers : public ::testing::Test {
  protected:
    void SetUp() override {
        g_inits.clear();
        g_init_result = 0;
    }
    const bytes encoding_ = hex("54 56 01 00 00 00 00 09 00 00 00 01 00 00 00 01 07");  // field 1 alone
};

TEST_F(Initialisers, RunOutermostFirstBeforeTheFieldsAndOnlyWithTheFlag) {
    guarded_record decoded(3, 0x00);
    ASSERT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), encoding_.data(), 17, kOuter.get(), TLVU_DECODE_INIT),
              0u);
    EXPECT_THAT(g_inits, ::testing::ElementsAre("outer", "inner"));
    EXPECT_EQ(decoded.record(), (bytes{0x07, 0x42, 0x00}));  // the inner record starts at byte 1
    g_inits.clear();
    guarded_record plain(3, 0x00);
    ASSERT_EQ(tlvu_table_convert_tlv_to_struct(&plain.ref(), encoding_.data(), 17, kOuter.get(), 0), 0u);
    EXPECT_THAT(g_inits, ::testing::IsEmpty());
}

TEST_F(Initialisers, FailingInitialiserStopsTheDecodeAndARefusedHeaderRunsNone) {
    g_init_result = 9;
    guarded_record decoded(3, 0x00);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), encoding_.data(), 17, kOuter.get(), TLVU_DECODE_INIT),
              TLVU_ERR_INIT);
    EXPECT_EQ(decoded.record()[0], 0x00);
    g_inits.clear();
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), encoding_.data(), 16, kOuter.get(), TLVU_DECODE_INIT),
              TLVU_ERR_TRUNCATED);
    EXPECT_THAT(g_inits, ::testing::IsEmpty());
}

// Tables are trusted, but what the engine cannot encode it refuses rather than guesses at.
TEST(UnsupportedTables, IntegerWidthsOtherThan124AndCountedArraysOutOfPlaceAreRefused) {
    const test_table<2> three_bytes = {{3, "odd", nullptr, 0}, {entry(1, 3, 0, TLVU_KIND_SINGLE, 3), kEnd}};
    const test_table<2> unknown_kind = {{4, "kind", nullptr, 0}, {entry(1, 4, 0, 2, 4), kEnd}};
    bytes record(8, 0), buf(64);
    std::uint32_t written = 0;
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(buf.data(), 64, three_bytes.get(), record.data(), 8, &written, 0),
              TLVU_ERR_TABLE);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(buf.data(), 64, unknown_kind.get(), record.data(), 8, &written, 0),
              TLVU_ERR_TABLE);
    EXPECT_EQ(tlvu_table_size(three_bytes.get(), record.data()), 0u);
    EXPECT_EQ(tlvu_table_size(unknown_kind.get(), record.data()), 0u);
    const bytes field_1 = hex("54 56 01 00 00 00 00 0b 00 00 00 01 00 00 00 03 01 02 03");
    guarded_record decoded(3);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), field_1.data(), 19, three_bytes.get(), 0),
              TLVU_ERR_TABLE);
    EXPECT_TRUE(decoded.guard_intact());
}

std::uint32_t count_at_0(const void *record) {
    std::uint32_t n;
    std::memcpy(&n, record, sizeof n);
    return n;
}

// A counted array anywhere but last, and a nested record of no bytes, break the table rules:
// the encoder refuses them, the size query reports 0, and a decoder that meets their field
// refuses it too.
const test_table<2> kCounter = {{4, "counter", nullptr, 0}, {entry(1, 4, 0, TLVU_KIND_SINGLE, 4), kEnd}};
const test_table<4> kCountedNotLast = {
    {4, "counted first", nullptr, 0},
    {entry(1, 4, 0, TLVU_KIND_SINGLE, 4), entry(2, 4, 4, TLVU_KIND_COUNTED, 0, kCounter.get(), count_at_0),
     entry(3, 1, 4, TLVU_KIND_SINGLE, 1), kEnd}};
const test_table<2> kEmptyNested = {{4, "empty nested", nullptr, 0},
                                    {entry(1, 0, 0, TLVU_KIND_SINGLE, 0, kCounter.get()), kEnd}};

TEST(UnsupportedTables, CountedArrayBeforeTheLastEntryAndNestedRecordOfNoBytesAreRefused) {
    const struct {
        const char *name;
        const tlvu_table_t *table;
        std::string encoding;  // carries the entry that breaks the rules
    } cases[] = {
        {"counted array not last", kCountedNotLast.get(), "54 56 01 00 00 00 00 0c 00 00 00 02 00 00 00 04 00 00 00 00"},
        {"nested record of no bytes", kEmptyNested.get(), "54 56 01 00 00 00 00 08 00 00 00 01 00 00 00 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes record(16, 0), buf(64);
        std::uint32_t written = 0;
        EXPECT_EQ(tlvu_table_convert_struct_to_tlv(buf.data(), 64, c.table, record.data(), 16, &written, 0),
                  TLVU_ERR_TABLE);
        EXPECT_EQ(tlvu_table_size(c.table, record.data()), 0u);
        const bytes encoding = hex(c.encoding);
        guarded_record decoded(4);
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), encoding.data(),
                                                   static_cast<std::uint32_t>(encoding.size()), c.table, 0),
                  TLVU_ERR_TABLE);
        EXPECT_TRUE(decoded.guard_intact());
    }
}

// Elements that are not one run of integers (a byte, a gap, a 16-bit integer) are packed field
// by field: 3 bytes each on the wire, 4 in the record, whose gap the decoder leaves alone.
const test_table<3> kGappedElement = {
    {4, "gapped", nullptr, 0}, {entry(1, 1, 0, TLVU_KIND_SINGLE, 1), entry(2, 2, 2, TLVU_KIND_SINGLE, 2), kEnd}};
const test_table<3> kGappedHolder = {
    {4, "holder", nullptr, 0},
    {entry(1, 4, 0, TLVU_KIND_SINGLE, 4), entry(2, 4, 4, TLVU_KIND_COUNTED, 0, kGappedElement.get(), count_at_0),
     kEnd}};

TEST(PackedElements, ElementsWithGapsArePackedFieldByField) {
    bytes record(12, 0x00);
    set_host_u32(&record[0], 2);
    record[4] = 0x11;
    span_test::set_host_u16(&record[6], 0x2233);
    record[8] = 0x44;
    span_test::set_host_u16(&record[10], 0x5566);
    const bytes want = hex("54 56 01 00 00 00 00 1e  00 00 00 01 00 00 00 04 00 00 00 02"
                           " 00 00 00 02 00 00 00 0a 00 00 00 02 11 22 33 44 55 66");
    bytes out(64);
    std::uint32_t written = 0;
    ASSERT_EQ(tlvu_table_convert_struct_to_tlv(out.data(), 64, kGappedHolder.get(), record.data(), 12, &written, 0), 0u);
    out.resize(written);
    EXPECT_EQ(out, want);
    guarded_record decoded(12, 0x00);
    ASSERT_EQ(tlvu_table_convert_tlv_to_struct(&decoded.ref(), want.data(), static_cast<std::uint32_t>(want.size()),
                                               kGappedHolder.get(), 0),
              0u);
    EXPECT_EQ(decoded.record(), record);
    EXPECT_TRUE(decoded.guard_intact());
}


}  // namespace
