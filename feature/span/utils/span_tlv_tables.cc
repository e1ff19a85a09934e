// The descriptor tables of the five TLV-encoded records, each derived from its record's one
// description (record_fields.h), with the tables' do-nothing initialisers and the counters'
// count callback.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record_fields.h"
#include "span_utils.h"
#include "tlv_records.h"
#include "tlvu/tlvu.h"

namespace span {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// One field entry as the table states it.
struct field_layout {
    std::uint32_t field_num;
    std::uint32_t elem_size;
    std::uint32_t offset;
    std::uint32_t kind;
    std::uint32_t total_size;
    tlvu_count_fn count_fn = nullptr;
    const tlvu_table_t *nested = nullptr;
    // For the checks: compilers that keep null-pointer checks (the sanitizer builds) do not
    // fold an address test in a constant expression, so the entry says it outright.
    bool has_nested = false;
    std::uint32_t nested_record_size = 0;
};

template <std::size_t N>
struct record_layout {
    std::uint32_t record_size;
    tlvu_init_fn init;
    std::array<field_layout, N> fields;
};

[[nodiscard]] constexpr std::uint32_t u32(std::size_t value) { return static_cast<std::uint32_t>(value); }

// The initialiser each table names: the defaults of the session record, ones that do nothing
// for the two records that have none, and none for the counters.
template <class Record>
constexpr tlvu_init_fn initialiser = nullptr;
template <>
constexpr tlvu_init_fn initialiser<vsan_bitset_t> = span_vsan_bitset_tlvu_init;
template <>
constexpr tlvu_init_fn initialiser<span_ssn_if_hw_prg_info_t> = span_ssn_if_hw_prg_info_tlvu_init;
template <>
constexpr tlvu_init_fn initialiser<span_ssn_hw_prg_info_t> = span_ssn_hw_prg_info_tlvu_init;

// The entry of a member that has a field number. Integers and interface indexes alike are
// single elements of their width; bit storage and opaque bytes are arrays of bytes; a VSAN set
// is a nested record; counted elements lie behind the record's head, each a nested record.
template <class Field>
[[nodiscard]] constexpr field_layout entry_of(const Field &member) {
    using M = typename Field::member_type;
    constexpr wire_kind kind = Field::kind;
    if constexpr (kind == wire_kind::vsan_set) {
        return {member.tlv_field, member.size, member.offset, TLVU_KIND_SINGLE,
                member.size,      nullptr,     &tlv_record<M>::descriptor, true, u32(sizeof(M))};
    } else if constexpr (kind == wire_kind::counted) {
        return {member.tlv_field, member.size,  member.offset, TLVU_KIND_COUNTED,
                0,                member.count, &tlv_record<M>::descriptor, true, u32(sizeof(M))};
    } else if constexpr (kind == wire_kind::vsan_bits || kind == wire_kind::bytes) {
        return {member.tlv_field, 1, member.offset, TLVU_KIND_ARRAY, member.size};
    } else {
        static_assert(kind == wire_kind::integer || kind == wire_kind::if_index, "padding has no field number");
        return {member.tlv_field, member.size, member.offset, TLVU_KIND_SINGLE, member.size};
    }
}

// The members that have a field number, in the description's order.
template <class Record>
[[nodiscard]] constexpr auto tlv_layout_of() {
    record_layout<tlv_field_count<Record>()> layout{u32(sizeof(Record)), initialiser<Record>, {}};
    std::size_t i = 0;
    for_each_field<Record>([&](const auto &member) {
        if constexpr (kind_of<decltype(member)> != wire_kind::pad)
            if (member.tlv_field != unnumbered) layout.fields[i++] = entry_of(member);
    });
    return layout;
}

template <class Record>
constexpr auto tlv_layout = tlv_layout_of<Record>();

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
    constexpr const auto &layout = tlv_layout<Record>;
    constexpr std::size_t n = layout.fields.size();
    table_storage<n + 1> table{};
    table.header = {layout.record_size, record_fields<Record>::type_name, layout.init, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const field_layout &f = layout.fields[i];
        table.fields[i] = {f.field_num, f.elem_size, f.offset, f.kind,     0, 0,
                           0,           f.count_fn,  0,        f.total_size, kAllOnes, f.nested};
    }
    table.fields[n] = {TLVU_FIELD_END, kAllOnes, kAllOnes, 0, 0, 0, 0, nullptr, kAllOnes, kAllOnes, kAllOnes, nullptr};
    return table;
}

#define SPAN_TLV_CHECK_TABLE(prefix, type, table) static_assert(well_formed(tlv_layout<type>), #table " is malformed");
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
