// The descriptor tables of the five TLV-encoded records, each generated from one description
// of its record, with the tables' do-nothing initialisers and the counters' count callback.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "span_utils.h"
#include "tlv_records.h"
#include "tlvu/tlvu.h"

namespace span {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// One field as its record's description states it. Its field number is the public header's; the
// numbers must run 1, 2, 3, ... in list order (checked below), so they cannot skip or repeat.
struct field_layout {
    std::uint32_t field_num;
    std::uint32_t elem_size;
    std::uint32_t offset;
    std::uint32_t kind;
    std::uint32_t total_size;
    tlvu_count_fn count_fn = nullptr;
    const tlvu_table_t *nested = nullptr;
    // For the checks: compilers that keep null-pointer checks (the sanitizer builds) do not
    // fold an address test in a constant expression, so the description says it outright.
    bool has_nested = false;
    std::uint32_t nested_record_size = 0;
};

template <std::size_t N>
struct record_layout {
    std::uint32_t record_size;
    tlvu_init_fn init;
    std::array<field_layout, N> fields;
};

template <class Record>
struct description;

[[nodiscard]] constexpr std::uint32_t u32(std::size_t value) { return static_cast<std::uint32_t>(value); }

// Offsets and sizes only ever come from the record itself.
#define SPAN_FIELD_PLACE(record, member) offsetof(record, member), sizeof(record::member)

[[nodiscard]] constexpr field_layout scalar(std::uint32_t num, std::size_t offset, std::size_t size) {
    return {num, u32(size), u32(offset), TLVU_KIND_SINGLE, u32(size)};
}

[[nodiscard]] constexpr field_layout byte_array(std::uint32_t num, std::size_t offset, std::size_t size) {
    return {num, 1, u32(offset), TLVU_KIND_ARRAY, u32(size)};
}

template <class Nested>
[[nodiscard]] constexpr field_layout record_field(std::uint32_t num, std::size_t offset, std::size_t size) {
    return {num,     u32(size), u32(offset), TLVU_KIND_SINGLE, u32(size), nullptr, &tlv_record<Nested>::descriptor,
            true,    description<Nested>::layout.record_size};
}

// The elements follow the record's head directly; their count is the callback's.
template <class Element>
[[nodiscard]] constexpr field_layout counted(std::uint32_t num, std::size_t offset, tlvu_count_fn count_fn) {
    return {num,      u32(sizeof(Element)), u32(offset), TLVU_KIND_COUNTED, 0,
            count_fn, &tlv_record<Element>::descriptor, true, description<Element>::layout.record_size};
}

template <>
struct description<vsan_bitset_t> {
    using R = vsan_bitset_t;
    static constexpr record_layout<2> layout{
        u32(sizeof(R)),
        span_vsan_bitset_tlvu_init,
        {{
            scalar(SPAN_VSAN_BITSET_TLV_SIZE, SPAN_FIELD_PLACE(R, size)),
            byte_array(SPAN_VSAN_BITSET_TLV_BITS, SPAN_FIELD_PLACE(R, bits)),
        }},
    };
};

template <>
struct description<span_ssn_if_hw_prg_info_t> {
    using R = span_ssn_if_hw_prg_info_t;
    static constexpr record_layout<13> layout{
        u32(sizeof(R)),
        span_ssn_if_hw_prg_info_tlvu_init,
        {{
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F1_IF_INDEX, SPAN_FIELD_PLACE(R, f1_if_index)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F2_IF_INDEX, SPAN_FIELD_PLACE(R, f2_if_index)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F3_U8, SPAN_FIELD_PLACE(R, f3_u8)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F4_U8, SPAN_FIELD_PLACE(R, f4_u8)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F5_U8, SPAN_FIELD_PLACE(R, f5_u8)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F6_U8, SPAN_FIELD_PLACE(R, f6_u8)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F7_U16, SPAN_FIELD_PLACE(R, f7_u16)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F8_U16, SPAN_FIELD_PLACE(R, f8_u16)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F9_U16, SPAN_FIELD_PLACE(R, f9_u16)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F10_U16, SPAN_FIELD_PLACE(R, f10_u16)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F11_U32, SPAN_FIELD_PLACE(R, f11_u32)),
            scalar(SPAN_SSN_IF_HW_PRG_INFO_TLV_F12_IF_INDEX, SPAN_FIELD_PLACE(R, f12_if_index)),
            record_field<vsan_bitset_t>(SPAN_SSN_IF_HW_PRG_INFO_TLV_F13_VSANS, SPAN_FIELD_PLACE(R, f13_vsans)),
        }},
    };
};

// `tail` has no entry: it never enters an encoding.
template <>
struct description<span_ssn_hw_prg_info_t> {
    using R = span_ssn_hw_prg_info_t;
    static constexpr record_layout<11> layout{
        u32(sizeof(R)),
        span_ssn_hw_prg_info_tlvu_init,
        {{
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F1_U32, SPAN_FIELD_PLACE(R, f1_u32)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F2_U8, SPAN_FIELD_PLACE(R, f2_u8)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F3_U8, SPAN_FIELD_PLACE(R, f3_u8)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F4_U8, SPAN_FIELD_PLACE(R, f4_u8)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F5_U8, SPAN_FIELD_PLACE(R, f5_u8)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F6_U32, SPAN_FIELD_PLACE(R, f6_u32)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F7_U32, SPAN_FIELD_PLACE(R, f7_u32)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F8_U32, SPAN_FIELD_PLACE(R, f8_u32)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F9_U8, SPAN_FIELD_PLACE(R, f9_u8)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F10_U8, SPAN_FIELD_PLACE(R, f10_u8)),
            scalar(SPAN_SSN_HW_PRG_INFO_TLV_F11_U8, SPAN_FIELD_PLACE(R, f11_u8)),
        }},
    };
};

template <>
struct description<span_per_mod_hw_counters_t> {
    using R = span_per_mod_hw_counters_t;
    static constexpr record_layout<1> layout{
        u32(sizeof(R)),
        nullptr,
        {{
            scalar(SPAN_PER_MOD_HW_COUNTERS_TLV_F1_COUNTER, SPAN_FIELD_PLACE(R, f1_counter)),
        }},
    };
};

// The record size is the head's alone: the counted array starts right behind it.
template <>
struct description<span_hw_counters_payload_t> {
    using R = span_hw_counters_payload_t;
    static constexpr record_layout<4> layout{
        u32(sizeof(R)),
        nullptr,
        {{
            scalar(SPAN_HW_COUNTERS_PAYLOAD_TLV_F1_U32, SPAN_FIELD_PLACE(R, f1_u32)),
            scalar(SPAN_HW_COUNTERS_PAYLOAD_TLV_F2_U32, SPAN_FIELD_PLACE(R, f2_u32)),
            scalar(SPAN_HW_COUNTERS_PAYLOAD_TLV_F3_COUNT, SPAN_FIELD_PLACE(R, f3_count)),
            counted<span_per_mod_hw_counters_t>(SPAN_HW_COUNTERS_PAYLOAD_TLV_F4_ENTRIES, offsetof(R, f4_entries),
                                                span_hw_counters_payload_get_sz),
        }},
    };
};

#undef SPAN_FIELD_PLACE

// What the TLV engine may rely on in every table: fields lie inside the record without
// overlapping, in rising offsets; a single holds one element, a fixed array whole elements; a
// nested table's record is exactly one element; a counted array comes last, right behind the
// record's head.
template <std::size_t N>
[[nodiscard]] constexpr bool well_formed(const record_layout<N> &layout) {
    std::uint64_t end_of_previous = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const field_layout &f = layout.fields[i];
        if (f.elem_size == 0 || f.offset < end_of_previous) return false;
        if (f.has_nested && f.nested_record_size != f.elem_size) return false;
        switch (f.kind) {
        case TLVU_KIND_SINGLE:
            if (f.total_size != f.elem_size) return false;
            break;
        case TLVU_KIND_ARRAY:
            if (f.has_nested || f.total_size % f.elem_size != 0) return false;
            break;
        case TLVU_KIND_COUNTED:
            if (!f.has_nested || f.total_size != 0 || f.offset != layout.record_size || i + 1 != N) return false;
            break;
        default:
            return false;
        }
        end_of_previous = std::uint64_t{f.offset} + f.total_size;
        if (end_of_previous > layout.record_size) return false;
    }
    return true;
}

template <std::size_t N>
struct table_storage {
    tlvu_table_header_t header;
    tlvu_field_desc_t fields[N];
};
// The storage stands in for tlvu_table_t, whose entries are an open-ended array.
static_assert(offsetof(table_storage<2>, fields) == offsetof(tlvu_table_t, fields));
static_assert(offsetof(table_storage<2>, header) == offsetof(tlvu_table_t, header));

template <class Record>
[[nodiscard]] constexpr auto build_table() {
    constexpr const auto &layout = description<Record>::layout;
    constexpr std::size_t n = layout.fields.size();
    table_storage<n + 1> table{};
    table.header = {layout.record_size, tlv_record<Record>::type_name, layout.init, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const field_layout &f = layout.fields[i];
        table.fields[i] = {f.field_num, f.elem_size, f.offset, f.kind,     0, 0,
                           0,           f.count_fn,  0,        f.total_size, kAllOnes, f.nested};
    }
    table.fields[n] = {TLVU_FIELD_END, kAllOnes, kAllOnes, 0, 0, 0, 0, nullptr, kAllOnes, kAllOnes, kAllOnes, nullptr};
    return table;
}

// Numbers 1, 2, 3, ... (the header's, in the description's order) and exactly one terminator,
// at the end.
template <std::size_t N>
[[nodiscard]] constexpr bool numbered(const table_storage<N> &table) {
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (table.fields[i].field_num != i + 1) return false;
    return table.fields[N - 1].field_num == TLVU_FIELD_END;
}

#define SPAN_TLV_CHECK_TABLE(prefix, type, table)                               \
    static_assert(well_formed(description<type>::layout), #table " is malformed"); \
    static_assert(numbered(build_table<type>()), #table " is misnumbered");
SPAN_TLV_RECORDS(SPAN_TLV_CHECK_TABLE)
#undef SPAN_TLV_CHECK_TABLE

}  // namespace span

// C++ cannot initialise a flexible array member, so each table is defined as storage of its
// full length and takes the header's name through an asm label. The ELF symbol thereby has the
// table's whole size, which a client that references the table from non-PIC code needs: its
// copy relocation copies exactly that many bytes.
#define SPAN_TLV_DEFINE_TABLE(prefix, type, table)                                                       \
    extern "C" SPAN_EXPORT constinit const decltype(span::build_table<type>()) table##_storage __asm__( \
        #table) = span::build_table<type>();
SPAN_TLV_RECORDS(SPAN_TLV_DEFINE_TABLE)
#undef SPAN_TLV_DEFINE_TABLE

extern "C" {

// These two records have no defaults of their own: a decode that asks for initialisation leaves
// them as the caller prepared them (the session-interface adapters reset theirs first).
uint32_t span_vsan_bitset_tlvu_init(void *) { return 0; }
uint32_t span_ssn_if_hw_prg_info_tlvu_init(void *) { return 0; }

uint32_t span_hw_counters_payload_get_sz(const void *payload) {
    // Read byte-wise: the engine hands over whatever address its caller gave it.
    std::uint32_t count;
    std::memcpy(&count, static_cast<const unsigned char *>(payload) + offsetof(span_hw_counters_payload_t, f3_count),
                sizeof count);
    return count;
}

}  // extern "C"
