// The five descriptor tables, word by word, against a literal statement of what each must hold;
// on the 32-bit target also as raw memory: 16-byte header, 48-byte entries, terminator.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "span_utils.h"
#include "tlvu/tlvu.h"

namespace {

using word = std::uintptr_t;  // a table word, pointer words included, as the host holds it
using entry_words = std::array<word, 12>;

// Functions and objects alike, null included.
template <class T>
word address_of(T *pointer) {
    // Null becomes 0 here, so a null pointer in a table compares equal to kNone. Other values are
    // addresses in this process, so expected ones are taken at run time, never written as
    // literals.
    return reinterpret_cast<word>(pointer);
}

// One field entry as the tables are written down: the remaining words are 0 (4, 5, 6, 8) and
// all ones (10) in every entry.
struct row {
    // These four become words 0 to 3 of an entry; count_fn goes to word 7, total_size to word 9
    // and nested to word 11.
    std::uint32_t field_num, elem_size, offset, kind;
    word count_fn;
    std::uint32_t total_size;
    word nested;
};

// The order must match words_of, since the two arrays are compared position by position. The
// 32-bit values are zero-extended on a host with wider pointers, so all ones stays 0xFFFFFFFF
// there.
entry_words expected_words(const row &r) {
    return {r.field_num, r.elem_size, r.offset, r.kind, 0, 0, 0, r.count_fn, 0, r.total_size, 0xFFFFFFFFu, r.nested};
}

// Word 8 is all ones here but 0 in a field entry, while word 10 is all ones in both.
const entry_words kTerminator = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0,
                                 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};

// Read member by member, so the comparison also works where pointers are wider than 4 bytes and
// the raw offsets differ.
entry_words words_of(const tlvu_field_desc_t &e) {
    return {e.field_num,  e.elem_size, e.offset,           e.kind,       e.reserved4,        e.reserved5,
            e.reserved6, address_of(e.count_fn), e.reserved8, e.total_size, e.reserved10, address_of(e.nested)};
}

struct table_case {
    std::string name;
    const tlvu_table_t *table;
    std::uint32_t record_size;
    std::string type_name;
    word init;
    // Leaves the terminator out, so rows.size() is also the index at which the terminator must
    // stand.
    std::vector<row> rows;
};

const word kNone = 0;

std::vector<table_case> all_tables() {
    const word vsan_tbl = address_of(&span_vsan_bitset_tlvu_tbl);
    const word counters_tbl = address_of(&span_per_mod_hw_counters_tbl);
    const word count_cb = address_of(span_hw_counters_payload_get_sz);
    // Offsets and sizes can be checked against record_size: field 13 of ssn_if_hw_prg_info starts
    // at 28 and takes 516 bytes, ending at 544. In ssn_hw_prg_info the last field ends at 23 of
    // 103 bytes, so no entry describes the rest. Field 4 of hw_counters_payload starts at 12, the
    // record size itself: its elements follow the fixed part, so total_size is 0 and a count
    // callback is given.
    return {
        {"vsan_bitset", &span_vsan_bitset_tlvu_tbl, 516, "vsan_bitset_t", address_of(span_vsan_bitset_tlvu_init),
         {
             {1, 4, 0, 1, kNone, 4, kNone},
             {2, 1, 4, 3, kNone, 512, kNone},
         }},
        {"ssn_if_hw_prg_info", &span_ssn_if_hw_prg_info_tlvu_tbl, 544, "span_ssn_if_hw_prg_info_t",
         address_of(span_ssn_if_hw_prg_info_tlvu_init),
         {
             {1, 4, 0, 1, kNone, 4, kNone},
             {2, 4, 4, 1, kNone, 4, kNone},
             {3, 1, 8, 1, kNone, 1, kNone},
             {4, 1, 9, 1, kNone, 1, kNone},
             {5, 1, 10, 1, kNone, 1, kNone},
             {6, 1, 11, 1, kNone, 1, kNone},
             {7, 2, 12, 1, kNone, 2, kNone},
             {8, 2, 14, 1, kNone, 2, kNone},
             {9, 2, 16, 1, kNone, 2, kNone},
             {10, 2, 18, 1, kNone, 2, kNone},
             {11, 4, 20, 1, kNone, 4, kNone},
             {12, 4, 24, 1, kNone, 4, kNone},
             {13, 516, 28, 1, kNone, 516, vsan_tbl},
         }},
        {"ssn_hw_prg_info", &span_ssn_hw_prg_info_tlvu_tbl, 103, "span_ssn_hw_prg_info_t",
         address_of(span_ssn_hw_prg_info_tlvu_init),
         {
             {1, 4, 0, 1, kNone, 4, kNone},
             {2, 1, 4, 1, kNone, 1, kNone},
             {3, 1, 5, 1, kNone, 1, kNone},
             {4, 1, 6, 1, kNone, 1, kNone},
             {5, 1, 7, 1, kNone, 1, kNone},
             {6, 4, 8, 1, kNone, 4, kNone},
             {7, 4, 12, 1, kNone, 4, kNone},
             {8, 4, 16, 1, kNone, 4, kNone},
             {9, 1, 20, 1, kNone, 1, kNone},
             {10, 1, 21, 1, kNone, 1, kNone},
             {11, 1, 22, 1, kNone, 1, kNone},
         }},
        {"per_mod_hw_counters", &span_per_mod_hw_counters_tbl, 4, "span_per_mod_hw_counters_t", kNone,
         {
             {1, 4, 0, 1, kNone, 4, kNone},
         }},
        {"hw_counters_payload", &span_hw_counters_payload_tbl, 12, "span_hw_counters_payload_t", kNone,
         {
             {1, 4, 0, 1, kNone, 4, kNone},
             {2, 4, 4, 1, kNone, 4, kNone},
             {3, 4, 8, 1, kNone, 4, kNone},
             {4, 4, 12, 5, count_cb, 0, counters_tbl},
         }},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// table_case; otherwise a failure would print the parameter's raw bytes.
void PrintTo(const table_case &c, std::ostream *os) { *os << c.name; }

class DescriptorTable : public ::testing::TestWithParam<table_case> {};

TEST_P(DescriptorTable, HeaderWords) {
    const table_case &c = GetParam();
    const tlvu_table_header_t &h = c.table->header;
    EXPECT_EQ(h.record_size, c.record_size);
    // Fatal, because building a std::string from a null pointer on the next line would be
    // undefined.
    ASSERT_NE(h.type_name, nullptr);
    EXPECT_EQ(std::string(h.type_name), c.type_name);
    EXPECT_EQ(address_of(h.init), c.init);
    EXPECT_EQ(h.reserved3, 0u);
}

TEST_P(DescriptorTable, EveryEntryWordThenTheTerminator) {
    const table_case &c = GetParam();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(words_of(c.table->fields[i]), expected_words(c.rows[i]));
    }
    // Catches a table with more entries than the rows list, which the loop alone would pass.
    EXPECT_EQ(words_of(c.table->fields[c.rows.size()]), kTerminator);
}

// On the switch every word is 4 bytes: the header is 16 bytes and each entry 48, read here from
// the table's raw bytes rather than through the struct, so a layout change cannot hide.
TEST_P(DescriptorTable, RawLayoutOnThe32BitTarget) {
    if (sizeof(void *) != 4) GTEST_SKIP() << "the raw 48-byte layout is the 32-bit target's";
    const table_case &c = GetParam();
    const auto *base = reinterpret_cast<const unsigned char *>(c.table);
    auto raw = [&](std::size_t byte_offset) {
        std::uint32_t w;
        // Copied rather than read through a cast pointer, which keeps clear of the aliasing rules.
        std::memcpy(&w, base + byte_offset, sizeof w);
        return word{w};
    };
    EXPECT_EQ(raw(0), c.record_size);
    EXPECT_EQ(raw(4), address_of(c.table->header.type_name));
    EXPECT_EQ(raw(8), c.init);
    EXPECT_EQ(raw(12), 0u);
    // The bound is inclusive so that the last pass reads the terminator.
    for (std::size_t i = 0; i <= c.rows.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        entry_words got{};
        // Entry 3, word 7 lies at 16 + 144 + 28 = 188, which in hw_counters_payload holds the
        // count callback.
        for (std::size_t w = 0; w < got.size(); ++w) got[w] = raw(16 + 48 * i + 4 * w);
        EXPECT_EQ(got, i < c.rows.size() ? expected_words(c.rows[i]) : kTerminator);
    }
}

// The case names become test name suffixes, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AllFive, DescriptorTable, ::testing::ValuesIn(all_tables()),
                         [](const auto &param_info) { return param_info.param.name; });

// One entry puts the terminator at 16 + 48 = 64, thirteen put it at 16 + 13 * 48 = 640, and the
// entry before that, at 592, is field 13. These literals do not depend on the rows above.
TEST(DescriptorTableLayout, TerminatorsAt64And640BytesOnThe32BitTarget) {
    if (sizeof(void *) != 4) GTEST_SKIP() << "byte offsets of the 32-bit target";
    auto field_num_at = [](const tlvu_table_t *t, std::size_t byte_offset) {
        std::uint32_t w;
        std::memcpy(&w, reinterpret_cast<const unsigned char *>(t) + byte_offset, sizeof w);
        return w;
    };
    EXPECT_EQ(field_num_at(&span_per_mod_hw_counters_tbl, 64), 0xFFFFFFFFu);
    EXPECT_EQ(field_num_at(&span_ssn_if_hw_prg_info_tlvu_tbl, 640), 0xFFFFFFFFu);
    EXPECT_EQ(field_num_at(&span_ssn_if_hw_prg_info_tlvu_tbl, 640 - 48), 13u);
}

TEST(DescriptorTableFunctions, DoNothingInitialisersLeaveTheRecord) {
    span_ssn_if_hw_prg_info_t info;
    // A nonzero fill makes an initialiser that clears the record show up in the memcmp below.
    std::memset(&info, 0xA7, sizeof info);
    vsan_bitset_t set;
    std::memset(&set, 0x3E, sizeof set);
    const auto info_before = info;
    const auto set_before = set;
    EXPECT_EQ(span_ssn_if_hw_prg_info_tlvu_init(&info), 0u);
    EXPECT_EQ(span_vsan_bitset_tlvu_init(&set), 0u);
    EXPECT_EQ(std::memcmp(&info, &info_before, sizeof info), 0);
    EXPECT_EQ(std::memcmp(&set, &set_before, sizeof set), 0);
    // Null must be accepted too, with the same result of 0.
    EXPECT_EQ(span_vsan_bitset_tlvu_init(nullptr), 0u);
    EXPECT_EQ(span_ssn_if_hw_prg_info_tlvu_init(nullptr), 0u);
}

TEST(DescriptorTableFunctions, CountCallbackReturnsTheCountWhateverTheEntries) {
    // Aligned for the 32-bit fields reached through the cast below, with room for seven entries.
    alignas(4) unsigned char payload[SPAN_HW_COUNTERS_PAYLOAD_BYTES(7)];
    std::memset(payload, 0xFF, sizeof payload);
    auto *p = reinterpret_cast<span_hw_counters_payload_t *>(payload);
    p->f3_count = 0;
    EXPECT_EQ(span_hw_counters_payload_get_sz(p), 0u);
    p->f3_count = 7;
    EXPECT_EQ(span_hw_counters_payload_get_sz(p), 7u);
    // Far more entries than the buffer holds, with the top bit set: the count must come back
    // unclamped and without the entries being walked. Scaled by 4 bytes an entry, it would wrap to
    // 4 in 32 bits.
    p->f3_count = 0x80000001u;
    EXPECT_EQ(span_hw_counters_payload_get_sz(p), 0x80000001u);
}

}  // namespace
