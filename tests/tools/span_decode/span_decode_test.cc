// The tools' field-by-field decoding (tools/span_decode) against the library and the platform:
// the name that a table gives a TLV field number is the field that the record's descriptor
// table places there, and the VSAN numbers listed are those that the bit-set library sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitset/bitset.h"
#include "span_decode/field_table.h"
#include "span_decode/layouts.h"
#include "span_utils.h"
#include "tlvu/tlvu.h"

namespace {

struct described {
    const span_decode::layout *layout;
    const tlvu_table_t *table;
};

class LayoutAgreesWithTable : public ::testing::TestWithParam<described> {};

// Every field number of the descriptor table names the layout's field at the same offset and
// of the same size, and the layout names no number that the table lacks.
TEST_P(LayoutAgreesWithTable, FieldByFieldNumber) {
    const span_decode::layout &l = *GetParam().layout;
    const tlvu_table_t &t = *GetParam().table;
    EXPECT_EQ(l.size, t.header.record_size);
    std::size_t numbered = 0;
    for (const span_decode::field &f : l.fields) numbered += f.tlv_field != 0 ? 1 : 0;
    std::size_t entries = 0;
    for (const tlvu_field_desc_t *e = t.fields; e->field_num != TLVU_FIELD_END; ++e, ++entries) {
        const span_decode::field *named = nullptr;
        for (const span_decode::field &f : l.fields)
            if (f.tlv_field == e->field_num) named = &f;
        ASSERT_NE(named, nullptr) << l.type_name << " field " << e->field_num;
        EXPECT_EQ(named->offset, e->offset) << named->name;
        // A fixed array's layout field is the whole array; a counted one's is one element.
        EXPECT_EQ(named->size, e->kind == TLVU_KIND_ARRAY ? e->total_size : e->elem_size) << named->name;
        EXPECT_EQ(named->nested != nullptr, e->nested != nullptr)
            << named->name;
    }
    EXPECT_EQ(entries, numbered) << l.type_name;
}

INSTANTIATE_TEST_SUITE_P(
    Records, LayoutAgreesWithTable,
    ::testing::Values(described{&span_decode::vsan_bitset, &span_vsan_bitset_tlvu_tbl},
                      described{&span_decode::ssn_if_hw_prg_info, &span_ssn_if_hw_prg_info_tlvu_tbl},
                      described{&span_decode::ssn_hw_prg_info, &span_ssn_hw_prg_info_tlvu_tbl},
                      described{&span_decode::per_mod_hw_counters, &span_per_mod_hw_counters_tbl},
                      described{&span_decode::hw_counters_payload, &span_hw_counters_payload_tbl}));

// A set prepared by the bit-set library lists exactly the VSANs that were set, whichever bit
// of whichever byte the library uses for each.
TEST(VsanListing, MatchesTheBitSetLibrary) {
    const std::vector<std::uint32_t> vsans{0, 1, 7, 8, 9, 10, 255, 256, 2048, 4094, 4095};
    vsan_bitset_t set;
    set.size = SPAN_VSAN_BITSET_BYTES;
    bitset_clear(&set);
    for (std::uint32_t v : vsans) bitset_set_bit(&set, v);
    EXPECT_EQ(span_decode::vsans_in(set.bits), vsans);
    EXPECT_EQ(span_decode::describe_vsans(set.bits), "11 VSANs: 0-1, 7-10, 255-256, 2048, 4094-4095");
}

TEST(VsanListing, EmptyAndFullSets) {
    vsan_bitset_t set;
    set.size = SPAN_VSAN_BITSET_BYTES;
    bitset_clear(&set);
    EXPECT_EQ(span_decode::describe_vsans(set.bits), "no VSAN");
    for (std::uint32_t v = 0; v < 4096; ++v) bitset_set_bit(&set, v);
    EXPECT_EQ(span_decode::describe_vsans(set.bits), "4096 VSANs: 0-4095");
}

// The field that an offset falls in, as the errors name it.
TEST(FieldAt, NamesTheInnermostField) {
    struct place {
        std::uint32_t offset;
        const char *name;
        std::uint32_t start;
    };
    for (const place &p : {place{0, "f1_if_index", 0}, place{3, "f1_if_index", 0}, place{12, "f7_u16", 12},
                           place{30, "f13_vsans.size", 28}, place{543, "f13_vsans.bits", 32}}) {
        const span_decode::located_field f = span_decode::field_at(span_decode::ssn_if_hw_prg_info, p.offset);
        EXPECT_EQ(f.name, p.name) << p.offset;
        EXPECT_EQ(f.offset, p.start) << p.offset;
    }
    EXPECT_EQ(span_decode::field_at(span_decode::ssn_if_hw_prg_info, 544).desc, nullptr);
    const span_decode::located_field element = span_decode::field_at(span_decode::hw_counters_payload, 21);
    EXPECT_EQ(element.name, "f4_entries[2].f1_counter");
    EXPECT_EQ(element.offset, 20u);
}

}  // namespace
