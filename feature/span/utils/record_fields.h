// Each record's members, once: name, wire kind and TLV field number, in offset order
// (internal, not installed). The host/network conversions, the descriptor tables and the
// debugging tools' field tables are all derived from these lists, so a member that changes kind
// (becomes an interface index, say) changes one line here. A field number is named by its
// constant in span_utils.h, the clients' copy of it, and is never written here as a figure.
// Offsets and sizes come from the records themselves, and each list is checked below to tile its
// record exactly.
#ifndef SPAN_UTILS_RECORD_FIELDS_H
#define SPAN_UTILS_RECORD_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "span_utils.h"

namespace span {

// How a member's bytes travel between processes.
enum class wire_kind : std::uint8_t {
    if_index,   // a u32 interface index: through hton_if_index/ntoh_if_index in network form
    integer,    // an unsigned integer of 1, 2 or 4 bytes: big-endian in network form
    vsan_set,   // a whole vsan_bitset_t, described by its own list; a nested record in TLV
    vsan_bits,  // a VSAN set's bit storage, byte for byte, in the bit-set library's numbering
    bytes,      // opaque bytes, byte for byte
    pad,        // never read or written
    counted,    // the elements behind the record's head, as many as `count` says
};

// The tlv_field of a member that never enters a TLV encoding.
inline constexpr std::uint32_t unnumbered = 0;

// What a member line names for such a member, in place of a field-number constant.
struct no_tlv_field_t {};
inline constexpr no_tlv_field_t no_tlv_field{};

// The numbering of a record that has no TLV encoding, and so no constants in span_utils.h.
enum class no_tlv_numbers {};

// The field number of a member line's constant, which must be one of `Numbers`, the record's own
// enum in span_utils.h: a constant of another record's enum, or a bare figure, does not compile.
template <class Numbers>
[[nodiscard]] consteval std::uint32_t tlv_number(Numbers constant) {
    return static_cast<std::uint32_t>(constant);
}
template <class Numbers>
[[nodiscard]] consteval std::uint32_t tlv_number(no_tlv_field_t) {
    return unnumbered;
}

// One member of `Record`, of type `Member` (for `counted`, the type of one element: the
// flexible array has no member pointer, so `member` is null).
template <wire_kind Kind, class Record, class Member>
struct member_field {
    static constexpr wire_kind kind = Kind;
    using member_type = Member;
    std::string_view name;
    Member Record::*member;
    std::uint32_t offset;
    std::uint32_t size;  // bytes; of one element for `counted`
    std::uint32_t tlv_field;
    std::uint32_t (*count)(const void *record) = nullptr;  // `counted` only
};

template <class Field>
inline constexpr wire_kind kind_of = std::remove_cvref_t<Field>::kind;

// record_fields<R>: `type_name`, `numbers` (the enum of its field numbers in span_utils.h), and
// `list`, its members in offset order.
template <class Record>
struct record_fields;

// The macros spell each member once; R is the record of the list they stand in, `numbers` its
// enum of field numbers.
#define SPAN_RECORD_MEMBER(member, kind, tlv_field)                                                  \
    ::span::member_field<::span::wire_kind::kind, R, decltype(R::member)> {                          \
        #member, &R::member, static_cast<std::uint32_t>(offsetof(R, member)),                        \
            static_cast<std::uint32_t>(sizeof(R::member)), ::span::tlv_number<numbers>(tlv_field)    \
    }
#define SPAN_RECORD_COUNTED(member, element, count_fn, tlv_field)                                    \
    ::span::member_field<::span::wire_kind::counted, R, element> {                                   \
        #member, nullptr, static_cast<std::uint32_t>(offsetof(R, member)),                           \
            static_cast<std::uint32_t>(sizeof(element)), ::span::tlv_number<numbers>(tlv_field),      \
            count_fn                                                                                 \
    }

template <>
struct record_fields<vsan_bitset_t> {
    using R = vsan_bitset_t;
    using numbers = span_vsan_bitset_tlv_field;
    static constexpr const char type_name[] = "vsan_bitset_t";
    static constexpr std::tuple list{
        SPAN_RECORD_MEMBER(size, integer, SPAN_VSAN_BITSET_TLV_SIZE),
        SPAN_RECORD_MEMBER(bits, vsan_bits, SPAN_VSAN_BITSET_TLV_BITS),
    };
};

// Network form only: no descriptor table. In network form it is also the v1 record.
template <>
struct record_fields<span_src_port_cfg_t> {
    using R = span_src_port_cfg_t;
    using numbers = no_tlv_numbers;
    static constexpr const char type_name[] = "span_src_port_cfg_t";
    static constexpr std::tuple list{
        SPAN_RECORD_MEMBER(byte0, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(byte1, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(byte2, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(pad, pad, no_tlv_field),
        SPAN_RECORD_MEMBER(if_index_a, if_index, no_tlv_field),
        SPAN_RECORD_MEMBER(if_index_b, if_index, no_tlv_field),
        SPAN_RECORD_MEMBER(word, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(vsans, vsan_set, no_tlv_field),
    };
};

template <>
struct record_fields<span_ssn_if_hw_prg_info_t> {
    using R = span_ssn_if_hw_prg_info_t;
    using numbers = span_ssn_if_hw_prg_info_tlv_field;
    static constexpr const char type_name[] = "span_ssn_if_hw_prg_info_t";
    static constexpr std::tuple list{
        SPAN_RECORD_MEMBER(f1_if_index, if_index, SPAN_SSN_IF_HW_PRG_INFO_TLV_F1_IF_INDEX),
        SPAN_RECORD_MEMBER(f2_if_index, if_index, SPAN_SSN_IF_HW_PRG_INFO_TLV_F2_IF_INDEX),
        SPAN_RECORD_MEMBER(f3_u8, integer, SPAN_SSN_IF_HW_PRG_INFO_TLV_F3_U8),
        SPAN_RECORD_MEMBER(f4_u8, integer, SPAN_SSN_IF_HW_PRG_INFO_TLV_F4_U8),
        SPAN_RECORD_MEMBER(f5_u8, integer, SPAN_SSN_IF_HW_PRG_INFO_TLV_F5_U8),
        SPAN_RECORD_MEMBER(f6_u8, integer, SPAN_SSN_IF_HW_PRG_INFO_TLV_F6_U8),
        SPAN_RECORD_MEMBER(f7_u16, integer, SPAN_SSN_IF_HW_PRG_INFO_TLV_F7_U16),
        SPAN_RECORD_MEMBER(f8_u16, integer, SPAN_SSN_IF_HW_PRG_INFO_TLV_F8_U16),
        SPAN_RECORD_MEMBER(f9_u16, integer, SPAN_SSN_IF_HW_PRG_INFO_TLV_F9_U16),
        SPAN_RECORD_MEMBER(f10_u16, integer, SPAN_SSN_IF_HW_PRG_INFO_TLV_F10_U16),
        SPAN_RECORD_MEMBER(f11_u32, integer, SPAN_SSN_IF_HW_PRG_INFO_TLV_F11_U32),
        SPAN_RECORD_MEMBER(f12_if_index, if_index, SPAN_SSN_IF_HW_PRG_INFO_TLV_F12_IF_INDEX),
        SPAN_RECORD_MEMBER(f13_vsans, vsan_set, SPAN_SSN_IF_HW_PRG_INFO_TLV_F13_VSANS),
    };
};

// Byte-packed, 103 bytes. `tail` never enters an encoding.
template <>
struct record_fields<span_ssn_hw_prg_info_t> {
    using R = span_ssn_hw_prg_info_t;
    using numbers = span_ssn_hw_prg_info_tlv_field;
    static constexpr const char type_name[] = "span_ssn_hw_prg_info_t";
    static constexpr std::tuple list{
        SPAN_RECORD_MEMBER(f1_u32, integer, SPAN_SSN_HW_PRG_INFO_TLV_F1_U32),
        SPAN_RECORD_MEMBER(f2_u8, integer, SPAN_SSN_HW_PRG_INFO_TLV_F2_U8),
        SPAN_RECORD_MEMBER(f3_u8, integer, SPAN_SSN_HW_PRG_INFO_TLV_F3_U8),
        SPAN_RECORD_MEMBER(f4_u8, integer, SPAN_SSN_HW_PRG_INFO_TLV_F4_U8),
        SPAN_RECORD_MEMBER(f5_u8, integer, SPAN_SSN_HW_PRG_INFO_TLV_F5_U8),
        SPAN_RECORD_MEMBER(f6_u32, integer, SPAN_SSN_HW_PRG_INFO_TLV_F6_U32),
        SPAN_RECORD_MEMBER(f7_u32, integer, SPAN_SSN_HW_PRG_INFO_TLV_F7_U32),
        SPAN_RECORD_MEMBER(f8_u32, integer, SPAN_SSN_HW_PRG_INFO_TLV_F8_U32),
        SPAN_RECORD_MEMBER(f9_u8, integer, SPAN_SSN_HW_PRG_INFO_TLV_F9_U8),
        SPAN_RECORD_MEMBER(f10_u8, integer, SPAN_SSN_HW_PRG_INFO_TLV_F10_U8),
        SPAN_RECORD_MEMBER(f11_u8, integer, SPAN_SSN_HW_PRG_INFO_TLV_F11_U8),
        SPAN_RECORD_MEMBER(tail, bytes, no_tlv_field),
    };
};

template <>
struct record_fields<span_per_mod_hw_counters_t> {
    using R = span_per_mod_hw_counters_t;
    using numbers = span_per_mod_hw_counters_tlv_field;
    static constexpr const char type_name[] = "span_per_mod_hw_counters_t";
    static constexpr std::tuple list{
        SPAN_RECORD_MEMBER(f1_counter, integer, SPAN_PER_MOD_HW_COUNTERS_TLV_F1_COUNTER),
    };
};

// The record is its 12-byte head; the counters follow it directly, f3_count of them.
template <>
struct record_fields<span_hw_counters_payload_t> {
    using R = span_hw_counters_payload_t;
    using numbers = span_hw_counters_payload_tlv_field;
    static constexpr const char type_name[] = "span_hw_counters_payload_t";
    static constexpr std::tuple list{
        SPAN_RECORD_MEMBER(f1_u32, integer, SPAN_HW_COUNTERS_PAYLOAD_TLV_F1_U32),
        SPAN_RECORD_MEMBER(f2_u32, integer, SPAN_HW_COUNTERS_PAYLOAD_TLV_F2_U32),
        SPAN_RECORD_MEMBER(f3_count, integer, SPAN_HW_COUNTERS_PAYLOAD_TLV_F3_COUNT),
        SPAN_RECORD_COUNTED(f4_entries, span_per_mod_hw_counters_t, span_hw_counters_payload_get_sz,
                            SPAN_HW_COUNTERS_PAYLOAD_TLV_F4_ENTRIES),
    };
};

// The FV port request payloads: byte-packed, big-endian on every host.
template <>
struct record_fields<span_fv_port_pre_init_cfg_msg_t> {
    using R = span_fv_port_pre_init_cfg_msg_t;
    using numbers = no_tlv_numbers;
    static constexpr const char type_name[] = "span_fv_port_pre_init_cfg_msg_t";
    static constexpr std::tuple list{
        SPAN_RECORD_MEMBER(word0, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(word1, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(u8_at8, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(u8_at9, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(u32_at10, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(vsan_id, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(vsans, vsan_set, no_tlv_field),
        SPAN_RECORD_MEMBER(u8_at534, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(u8_at535, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(word2, integer, no_tlv_field),
    };
};

template <>
struct record_fields<span_fv_port_cleanup_msg_t> {
    using R = span_fv_port_cleanup_msg_t;
    using numbers = no_tlv_numbers;
    static constexpr const char type_name[] = "span_fv_port_cleanup_msg_t";
    static constexpr std::tuple list{
        SPAN_RECORD_MEMBER(u32_at0, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(word0, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(vsan_id, integer, no_tlv_field),
        SPAN_RECORD_MEMBER(u32_at12, integer, no_tlv_field),
    };
};

#undef SPAN_RECORD_MEMBER
#undef SPAN_RECORD_COUNTED

// Calls fn(member) for each member of Record's list, in offset order.
template <class Record, class Fn>
constexpr void for_each_field(Fn &&fn) {
    std::apply([&](const auto &...member) { (fn(member), ...); }, record_fields<Record>::list);
}

// How many of Record's members have a TLV field number.
template <class Record>
[[nodiscard]] consteval std::size_t tlv_field_count() {
    std::size_t count = 0;
    for_each_field<Record>([&](const auto &member) { count += member.tlv_field != unnumbered ? 1 : 0; });
    return count;
}

// What every list must state truthfully: members follow one another without gap or overlap and
// end exactly at the record's end; a counted array, if any, comes last, right behind the head;
// each kind has its width and type; TLV numbers run 1, 2, 3, ... over the members that have one,
// and padding has none.
template <class Record>
[[nodiscard]] consteval bool well_described() {
    bool ok = true;
    bool after_counted = false;
    std::uint32_t end = 0;
    std::uint32_t next_number = 1;
    for_each_field<Record>([&](const auto &member) {
        using M = typename std::remove_cvref_t<decltype(member)>::member_type;
        constexpr wire_kind kind = kind_of<decltype(member)>;
        ok = ok && !after_counted && member.offset == end && member.size != 0;
        if constexpr (kind == wire_kind::if_index) {
            ok = ok && std::is_same_v<M, std::uint32_t>;
        } else if constexpr (kind == wire_kind::integer) {
            ok = ok && std::is_unsigned_v<M> && (sizeof(M) == 1 || sizeof(M) == 2 || sizeof(M) == 4);
        } else if constexpr (kind == wire_kind::vsan_set) {
            ok = ok && std::is_same_v<M, vsan_bitset_t>;
        } else if constexpr (kind == wire_kind::vsan_bits) {
            ok = ok && member.size == SPAN_VSAN_BITSET_BYTES;
        } else if constexpr (kind == wire_kind::pad) {
            ok = ok && member.tlv_field == unnumbered;
        } else if constexpr (kind == wire_kind::counted) {
            after_counted = true;
        }
        if (member.tlv_field != unnumbered) ok = ok && member.tlv_field == next_number++;
        if (kind != wire_kind::counted) end += member.size;
    });
    return ok && end == sizeof(Record);
}

static_assert(well_described<vsan_bitset_t>(), "vsan_bitset_t is misdescribed");
static_assert(well_described<span_src_port_cfg_t>(), "span_src_port_cfg_t is misdescribed");
static_assert(well_described<span_ssn_if_hw_prg_info_t>(), "span_ssn_if_hw_prg_info_t is misdescribed");
static_assert(well_described<span_ssn_hw_prg_info_t>(), "span_ssn_hw_prg_info_t is misdescribed");
static_assert(well_described<span_per_mod_hw_counters_t>(), "span_per_mod_hw_counters_t is misdescribed");
static_assert(well_described<span_hw_counters_payload_t>(), "span_hw_counters_payload_t is misdescribed");
static_assert(well_described<span_fv_port_pre_init_cfg_msg_t>(), "span_fv_port_pre_init_cfg_msg_t is misdescribed");
static_assert(well_described<span_fv_port_cleanup_msg_t>(), "span_fv_port_cleanup_msg_t is misdescribed");

}  // namespace span

#endif  // SPAN_UTILS_RECORD_FIELDS_H
