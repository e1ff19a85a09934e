// The layouts of the records and request payloads, each derived from the library's one
// description of its record (record_fields.h), which is checked there to tile the record.
#include "span_decode/layouts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "record_fields.h"
#include "span_utils.h"

namespace span_decode {
namespace {

using span::wire_kind;

// Builds eight constant layouts at compile time from the member lists in record_fields.h.
// described puts each together from the record's size, the array that fields_of makes by passing
// each member through field_of, and the callback that count_of finds. At run time layout_of picks
// a layout by record type, and field_at walks down through nested layouts to name the field at an
// offset.
[[nodiscard]] constexpr std::uint32_t u32(std::size_t value) { return static_cast<std::uint32_t>(value); }

// The layouts that fields nest, by record type. (Their addresses are constants; their contents
// are not needed here.)
template <class Record>
constexpr const layout *nested_layout = nullptr;
// A record type without a specialization here keeps the null default, and append_rows dereferences
// `nested` for record and counted fields. A newly nested type therefore needs its own entry.
template <>
constexpr const layout *nested_layout<vsan_bitset_t> = &vsan_bitset;
template <>
constexpr const layout *nested_layout<span_per_mod_hw_counters_t> = &per_mod_hw_counters;

// The nested layout, for the kinds that have one, is that of the member's own type.
template <class Field>
[[nodiscard]] constexpr field field_of(const Field &member) {
    return {member.name, member.offset, member.size, Field::kind, member.tlv_field,
            nested_layout<typename Field::member_type>};
}

// Unpacks the tuple of members into an array with one field for each, in list order. As a variable
// template it has static storage, so the span that a layout keeps on it stays valid.
template <class Record>
constexpr auto fields_of = std::apply(
    [](const auto &...member) { return std::array<field, sizeof...(member)>{field_of(member)...}; },
    span::record_fields<Record>::list);

// The element count of a record with a counted array: the count callback of that array.
template <class Record>
[[nodiscard]] constexpr std::uint32_t (*count_of())(const void *) {
    std::uint32_t (*count)(const void *) = nullptr;
    span::for_each_field<Record>([&](const auto &member) {
        // The constexpr test keeps member.count from being compiled for members of other kinds.
        // Without a counted member the result stays null.
        if constexpr (span::kind_of<decltype(member)> == wire_kind::counted) count = member.count;
    });
    return count;
}

template <class Record>
[[nodiscard]] constexpr layout described() {
    return {span::record_fields<Record>::type_name, u32(sizeof(Record)), fields_of<Record>, count_of<Record>()};
}

}  // namespace

// constinit makes the build fail if a layout cannot be computed at compile time, and so none
// depends on the order in which static objects are initialized.
constinit const layout vsan_bitset = described<vsan_bitset_t>();
constinit const layout src_port_cfg = described<span_src_port_cfg_t>();
constinit const layout ssn_if_hw_prg_info = described<span_ssn_if_hw_prg_info_t>();
constinit const layout ssn_hw_prg_info = described<span_ssn_hw_prg_info_t>();
constinit const layout per_mod_hw_counters = described<span_per_mod_hw_counters_t>();
constinit const layout hw_counters_payload = described<span_hw_counters_payload_t>();
constinit const layout fv_port_pre_init_cfg_msg = described<span_fv_port_pre_init_cfg_msg_t>();
constinit const layout fv_port_cleanup_msg = described<span_fv_port_cleanup_msg_t>();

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
            if (f.kind == wire_kind::counted) {
                const std::uint32_t index = (offset - start) / f.size;
                found = {name + "[" + std::to_string(index) + "]", start + index * f.size, &f};
                base = found.offset;
                next = f.nested;
                break;
            }
            if (offset - start < f.size) {
                found = {std::move(name), start, &f};
                base = start;
                next = f.kind == wire_kind::vsan_set ? f.nested : nullptr;
                break;
            }
        }
        in = next;
    }
    return found;
}

}  // namespace span_decode
