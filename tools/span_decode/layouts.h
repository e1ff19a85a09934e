// Field-by-field layouts of the SPAN records and FV port request payloads, as the debugging
// tools print them, each derived from the library's one description of its record
// (record_fields.h).
#ifndef TOOLS_SPAN_DECODE_LAYOUTS_H
#define TOOLS_SPAN_DECODE_LAYOUTS_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "record_fields.h"
#include "span_utils.h"

namespace span_decode {

struct layout;

// A member as the library describes it; an integer's width is its size.
struct field {
    std::string_view name;
    std::uint32_t offset;
    std::uint32_t size;  // bytes; of one element for `counted`
    span::wire_kind kind;
    std::uint32_t tlv_field;  // its number in the record's descriptor table; 0: it has none
    const layout *nested = nullptr;  // the set of a `vsan_set`, the element of a `counted` array
};

// Whether a field is shown as an integer read at its width: integers, interface indexes, and
// padding as wide as an integer (wider padding is shown as bytes).
[[nodiscard]] constexpr bool reads_as_integer(const field &f) {
    switch (f.kind) {
    case span::wire_kind::integer:
    case span::wire_kind::if_index:
        return true;
    case span::wire_kind::pad:
        return f.size == 1 || f.size == 2 || f.size == 4;
    default:
        return false;
    }
}

struct layout {
    std::string_view type_name;
    std::uint32_t size;  // bytes; a record with a counted array: its head alone
    std::span<const field> fields;
    // For a record with a counted array: the number of elements that the record at `record`
    // (host form, in this machine's order) holds.
    std::uint32_t (*count)(const void *record) = nullptr;
};

extern const layout vsan_bitset;
extern const layout src_port_cfg;
extern const layout ssn_if_hw_prg_info;
extern const layout ssn_hw_prg_info;
extern const layout per_mod_hw_counters;
extern const layout hw_counters_payload;
extern const layout fv_port_pre_init_cfg_msg;
extern const layout fv_port_cleanup_msg;

// The layout of a record type of the public header.
template <class Record>
const layout &layout_of();
#define SPAN_DECODE_DECLARE_LAYOUT_OF(type) \
    template <>                             \
    const layout &layout_of<type>();
SPAN_DECODE_DECLARE_LAYOUT_OF(vsan_bitset_t)
SPAN_DECODE_DECLARE_LAYOUT_OF(span_src_port_cfg_t)
SPAN_DECODE_DECLARE_LAYOUT_OF(span_ssn_if_hw_prg_info_t)
SPAN_DECODE_DECLARE_LAYOUT_OF(span_ssn_hw_prg_info_t)
SPAN_DECODE_DECLARE_LAYOUT_OF(span_per_mod_hw_counters_t)
SPAN_DECODE_DECLARE_LAYOUT_OF(span_hw_counters_payload_t)
#undef SPAN_DECODE_DECLARE_LAYOUT_OF

// A field of a layout, nested records and counted elements opened up, named by its path
// ("f13_vsans.bits", "f4_entries[2].f1_counter").
struct located_field {
    std::string name;
    std::uint32_t offset;  // from the start of the outermost record
    const field *desc;
};

// The innermost field that covers byte `offset` of a record of `l` (an element of a counted
// array when the offset lies past the head); desc is null when no field does.
[[nodiscard]] located_field field_at(const layout &l, std::uint32_t offset);

}  // namespace span_decode

#endif  // TOOLS_SPAN_DECODE_LAYOUTS_H
