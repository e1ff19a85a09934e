// The layouts of the records and request payloads. Offsets and sizes come from the public
// header's own types, and each list is checked at compile time to tile its record exactly, so a
// layout cannot drift from its record.
#include "span_decode/layouts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "span_utils.h"

namespace span_decode {
namespace {

[[nodiscard]] constexpr std::uint32_t u32(std::size_t value) { return static_cast<std::uint32_t>(value); }

[[nodiscard]] constexpr std::uint32_t width_of(shape kind) {
    switch (kind) {
    case shape::u8:
        return 1;
    case shape::u16:
        return 2;
    case shape::u32:
    case shape::if_index:
        return 4;
    case shape::vsan_bits:
        return SPAN_VSAN_BITSET_BYTES;
    default:
        return 0;  // any width
    }
}

// The fields follow one another without gap or overlap and end exactly at the record's end;
// scalars have their shape's width; a counted array, if any, comes last, right behind the head.
template <std::size_t N>
[[nodiscard]] constexpr bool tiles(const std::array<field, N> &fields, std::size_t record_size) {
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const field &f = fields[i];
        if (f.offset != end || f.size == 0) return false;
        if (width_of(f.kind) != 0 && width_of(f.kind) != f.size) return false;
        if (f.kind == shape::counted) return i + 1 == N && f.offset == record_size;
        end += f.size;
    }
    return end == record_size;
}

// TLV field numbers run 1, 2, 3, ... over the fields that have one, in offset order.
template <std::size_t N>
[[nodiscard]] constexpr bool numbered(const std::array<field, N> &fields) {
    std::uint32_t next = 1;
    for (const field &f : fields) {
        if (f.tlv_field == 0) continue;
        if (f.tlv_field != next++) return false;
    }
    return true;
}

#define SPAN_DECODE_FIELD(R, member, kind, tlv) \
    field { #member, u32(offsetof(R, member)), u32(sizeof(R::member)), shape::kind, tlv }
#define SPAN_DECODE_NESTED(R, member, tlv, Nested) \
    field { #member, u32(offsetof(R, member)), u32(sizeof(R::member)), shape::record, tlv, nested_layout<Nested> }

// The layouts that fields nest, by record type. (Their addresses are constants; their contents
// are not needed here.)
template <class Record>
constexpr const layout *nested_layout = nullptr;
template <>
constexpr const layout *nested_layout<vsan_bitset_t> = &vsan_bitset;
template <>
constexpr const layout *nested_layout<span_per_mod_hw_counters_t> = &per_mod_hw_counters;

constexpr std::array vsan_bitset_fields{
    SPAN_DECODE_FIELD(vsan_bitset_t, size, u32, 1),
    SPAN_DECODE_FIELD(vsan_bitset_t, bits, vsan_bits, 2),
};
static_assert(tiles(vsan_bitset_fields, sizeof(vsan_bitset_t)) && numbered(vsan_bitset_fields));

// No descriptor table: network form only.
constexpr std::array src_port_cfg_fields{
    SPAN_DECODE_FIELD(span_src_port_cfg_t, byte0, u8, 0),
    SPAN_DECODE_FIELD(span_src_port_cfg_t, byte1, u8, 0),
    SPAN_DECODE_FIELD(span_src_port_cfg_t, byte2, u8, 0),
    SPAN_DECODE_FIELD(span_src_port_cfg_t, pad, u8, 0),
    SPAN_DECODE_FIELD(span_src_port_cfg_t, if_index_a, if_index, 0),
    SPAN_DECODE_FIELD(span_src_port_cfg_t, if_index_b, if_index, 0),
    SPAN_DECODE_FIELD(span_src_port_cfg_t, word, u32, 0),
    SPAN_DECODE_NESTED(span_src_port_cfg_t, vsans, 0, vsan_bitset_t),
};
static_assert(tiles(src_port_cfg_fields, sizeof(span_src_port_cfg_t)));

constexpr std::array ssn_if_hw_prg_info_fields{
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f1_if_index, if_index, 1),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f2_if_index, if_index, 2),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f3_u8, u8, 3),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f4_u8, u8, 4),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f5_u8, u8, 5),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f6_u8, u8, 6),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f7_u16, u16, 7),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f8_u16, u16, 8),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f9_u16, u16, 9),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f10_u16, u16, 10),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f11_u32, u32, 11),
    SPAN_DECODE_FIELD(span_ssn_if_hw_prg_info_t, f12_if_index, if_index, 12),
    SPAN_DECODE_NESTED(span_ssn_if_hw_prg_info_t, f13_vsans, 13, vsan_bitset_t),
};
static_assert(tiles(ssn_if_hw_prg_info_fields, sizeof(span_ssn_if_hw_prg_info_t)) &&
              numbered(ssn_if_hw_prg_info_fields));

// `tail` never enters an encoding.
constexpr std::array ssn_hw_prg_info_fields{
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f1_u32, u32, 1),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f2_u8, u8, 2),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f3_u8, u8, 3),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f4_u8, u8, 4),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f5_u8, u8, 5),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f6_u32, u32, 6),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f7_u32, u32, 7),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f8_u32, u32, 8),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f9_u8, u8, 9),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f10_u8, u8, 10),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, f11_u8, u8, 11),
    SPAN_DECODE_FIELD(span_ssn_hw_prg_info_t, tail, bytes, 0),
};
static_assert(tiles(ssn_hw_prg_info_fields, sizeof(span_ssn_hw_prg_info_t)) && numbered(ssn_hw_prg_info_fields));

constexpr std::array per_mod_hw_counters_fields{
    SPAN_DECODE_FIELD(span_per_mod_hw_counters_t, f1_counter, u32, 1),
};
static_assert(tiles(per_mod_hw_counters_fields, sizeof(span_per_mod_hw_counters_t)) &&
              numbered(per_mod_hw_counters_fields));

// The elements follow the 12-byte head directly; the library's count callback says how many.
constexpr std::array hw_counters_payload_fields{
    SPAN_DECODE_FIELD(span_hw_counters_payload_t, f1_u32, u32, 1),
    SPAN_DECODE_FIELD(span_hw_counters_payload_t, f2_u32, u32, 2),
    SPAN_DECODE_FIELD(span_hw_counters_payload_t, f3_count, u32, 3),
    field{"f4_entries", u32(offsetof(span_hw_counters_payload_t, f4_entries)), u32(sizeof(span_per_mod_hw_counters_t)),
          shape::counted, 4, nested_layout<span_per_mod_hw_counters_t>},
};
static_assert(tiles(hw_counters_payload_fields, sizeof(span_hw_counters_payload_t)) &&
              numbered(hw_counters_payload_fields));

// Payloads are byte-packed and big-endian on every host.
constexpr std::array fv_port_pre_init_cfg_msg_fields{
    SPAN_DECODE_FIELD(span_fv_port_pre_init_cfg_msg_t, word0, u32, 0),
    SPAN_DECODE_FIELD(span_fv_port_pre_init_cfg_msg_t, word1, u32, 0),
    SPAN_DECODE_FIELD(span_fv_port_pre_init_cfg_msg_t, u8_at8, u8, 0),
    SPAN_DECODE_FIELD(span_fv_port_pre_init_cfg_msg_t, u8_at9, u8, 0),
    SPAN_DECODE_FIELD(span_fv_port_pre_init_cfg_msg_t, u32_at10, u32, 0),
    SPAN_DECODE_FIELD(span_fv_port_pre_init_cfg_msg_t, vsan_id, u32, 0),
    SPAN_DECODE_NESTED(span_fv_port_pre_init_cfg_msg_t, vsans, 0, vsan_bitset_t),
    SPAN_DECODE_FIELD(span_fv_port_pre_init_cfg_msg_t, u8_at534, u8, 0),
    SPAN_DECODE_FIELD(span_fv_port_pre_init_cfg_msg_t, u8_at535, u8, 0),
    SPAN_DECODE_FIELD(span_fv_port_pre_init_cfg_msg_t, word2, u32, 0),
};
static_assert(tiles(fv_port_pre_init_cfg_msg_fields, sizeof(span_fv_port_pre_init_cfg_msg_t)));

constexpr std::array fv_port_cleanup_msg_fields{
    SPAN_DECODE_FIELD(span_fv_port_cleanup_msg_t, u32_at0, u32, 0),
    SPAN_DECODE_FIELD(span_fv_port_cleanup_msg_t, word0, u32, 0),
    SPAN_DECODE_FIELD(span_fv_port_cleanup_msg_t, vsan_id, u32, 0),
    SPAN_DECODE_FIELD(span_fv_port_cleanup_msg_t, u32_at12, u32, 0),
};
static_assert(tiles(fv_port_cleanup_msg_fields, sizeof(span_fv_port_cleanup_msg_t)));

#undef SPAN_DECODE_FIELD
#undef SPAN_DECODE_NESTED

}  // namespace

const layout vsan_bitset{"vsan_bitset_t", u32(sizeof(vsan_bitset_t)), vsan_bitset_fields};
const layout src_port_cfg{"span_src_port_cfg_t", u32(sizeof(span_src_port_cfg_t)), src_port_cfg_fields};
const layout ssn_if_hw_prg_info{"span_ssn_if_hw_prg_info_t", u32(sizeof(span_ssn_if_hw_prg_info_t)),
                                ssn_if_hw_prg_info_fields};
const layout ssn_hw_prg_info{"span_ssn_hw_prg_info_t", u32(sizeof(span_ssn_hw_prg_info_t)), ssn_hw_prg_info_fields};
const layout per_mod_hw_counters{"span_per_mod_hw_counters_t", u32(sizeof(span_per_mod_hw_counters_t)),
                                 per_mod_hw_counters_fields};
const layout hw_counters_payload{"span_hw_counters_payload_t", u32(sizeof(span_hw_counters_payload_t)),
                                 hw_counters_payload_fields, span_hw_counters_payload_get_sz};
const layout fv_port_pre_init_cfg_msg{"span_fv_port_pre_init_cfg_msg_t", SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES,
                                      fv_port_pre_init_cfg_msg_fields};
const layout fv_port_cleanup_msg{"span_fv_port_cleanup_msg_t", SPAN_FV_PORT_CLEANUP_MSG_BYTES,
                                 fv_port_cleanup_msg_fields};

#define SPAN_DECODE_LAYOUT_OF(type, l) \
    template <>                        \
    const layout &layout_of<type>() {  \
        return l;                      \
    }
SPAN_DECODE_LAYOUT_OF(vsan_bitset_t, vsan_bitset)
SPAN_DECODE_LAYOUT_OF(span_src_port_cfg_t, src_port_cfg)
SPAN_DECODE_LAYOUT_OF(span_ssn_if_hw_prg_info_t, ssn_if_hw_prg_info)
SPAN_DECODE_LAYOUT_OF(span_ssn_hw_prg_info_t, ssn_hw_prg_info)
SPAN_DECODE_LAYOUT_OF(span_per_mod_hw_counters_t, per_mod_hw_counters)
SPAN_DECODE_LAYOUT_OF(span_hw_counters_payload_t, hw_counters_payload)
#undef SPAN_DECODE_LAYOUT_OF

located_field field_at(const layout &l, std::uint32_t offset) {
    located_field found{"", offset, nullptr};
    const layout *in = &l;
    std::uint32_t base = 0;
    while (in != nullptr) {
        const layout *next = nullptr;
        for (const field &f : in->fields) {
            const std::uint32_t start = base + f.offset;
            if (offset < start) break;
            std::string name = found.name.empty() ? std::string(f.name) : found.name + "." + std::string(f.name);
            if (f.kind == shape::counted) {
                const std::uint32_t index = (offset - start) / f.size;
                found = {name + "[" + std::to_string(index) + "]", start + index * f.size, &f};
                base = found.offset;
                next = f.nested;
                break;
            }
            if (offset - start < f.size) {
                found = {std::move(name), start, &f};
                base = start;
                next = f.kind == shape::record ? f.nested : nullptr;
                break;
            }
        }
        in = next;
    }
    return found;
}

}  // namespace span_decode
