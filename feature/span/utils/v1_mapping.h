// The v1 record's mapping onto span_ssn_if_hw_prg_info_t, once (internal, not installed): the
// v1 decoding applies this table, and the debugging tools print it. The public header documents
// the same mapping for the peers.
#ifndef SPAN_UTILS_V1_MAPPING_H
#define SPAN_UTILS_V1_MAPPING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "byte_order.h"
#include "if_index/if_index.h"
#include "record_fields.h"
#include "span_utils.h"
#include "vsan_set.h"

namespace span {

// Where a member of the record takes its value from.
enum class v1_source : std::uint8_t {
    copied,         // the v1 field's value as it stands: a byte, or a wider integer read big-endian
    ntoh_if_index,  // ntoh_if_index of the v1 field; one call serves every member that names it
    set,            // `value`, whatever the v1 record holds
    kept,           // not written: what the record held before the decoding
    vsan_set,       // reset as every producer resets a set (`size` SPAN_VSAN_BITSET_BYTES, the bits
                    // cleared), then the v1 set's bits copied; the v1 set's own `size` is not read
};

// One member of the record, `To` its type; `v1_field` names the member of span_src_port_cfg_t,
// of type `From`, that it is filled from (for copied, ntoh_if_index and vsan_set).
template <v1_source Source, class To, class From>
struct v1_fill {
    static constexpr v1_source source = Source;
    std::string_view member;
    To span_ssn_if_hw_prg_info_t::*to;
    std::string_view v1_field;
    From span_src_port_cfg_t::*from;
    std::uint32_t value;  // for set
};

#define SPAN_V1_FROM(member, source, v1_field)                                                             \
    ::span::v1_fill<::span::v1_source::source, decltype(span_ssn_if_hw_prg_info_t::member),               \
                    decltype(span_src_port_cfg_t::v1_field)> {                                            \
        #member, &span_ssn_if_hw_prg_info_t::member, #v1_field, &span_src_port_cfg_t::v1_field, 0         \
    }
#define SPAN_V1_SET(member, value)                                                                         \
    ::span::v1_fill<::span::v1_source::set, decltype(span_ssn_if_hw_prg_info_t::member), std::uint8_t> { \
        #member, &span_ssn_if_hw_prg_info_t::member, "", nullptr, value                                   \
    }
#define SPAN_V1_KEPT(member)                                                                               \
    ::span::v1_fill<::span::v1_source::kept, decltype(span_ssn_if_hw_prg_info_t::member), std::uint8_t> { \
        #member, &span_ssn_if_hw_prg_info_t::member, "", nullptr, 0                                       \
    }

// Every member of the record, in its order, which is also the order of the writes: if_index_b
// is converted before if_index_a. The pairing crosses offsets, as the v1 peers have always
// filled the record: byte0 becomes f4, byte2 f3, and the one interface index if_index_b fills
// both f1 and f2. The v1 fields that no line names (`pad`) are not read.
inline constexpr std::tuple v1_mapping{
    SPAN_V1_FROM(f1_if_index, ntoh_if_index, if_index_b),
    SPAN_V1_FROM(f2_if_index, ntoh_if_index, if_index_b),
    SPAN_V1_FROM(f3_u8, copied, byte2),
    SPAN_V1_FROM(f4_u8, copied, byte0),
    SPAN_V1_FROM(f5_u8, copied, byte1),
    SPAN_V1_SET(f6_u8, 0),
    SPAN_V1_SET(f7_u16, 0),
    SPAN_V1_KEPT(f8_u16),
    SPAN_V1_SET(f9_u16, 0),
    SPAN_V1_KEPT(f10_u16),
    SPAN_V1_FROM(f11_u32, copied, word),
    SPAN_V1_FROM(f12_if_index, ntoh_if_index, if_index_a),
    SPAN_V1_FROM(f13_vsans, vsan_set, vsans),
};

#undef SPAN_V1_FROM
#undef SPAN_V1_SET
#undef SPAN_V1_KEPT

inline constexpr std::size_t v1_fill_count = std::tuple_size_v<std::remove_cv_t<decltype(v1_mapping)>>;

// The table without its types, for the tools that print it.
struct v1_fill_row {
    std::string_view member;
    v1_source source;
    std::string_view v1_field;  // empty for set and kept
    std::uint32_t value;        // for set
};

inline constexpr std::array<v1_fill_row, v1_fill_count> v1_fill_rows = std::apply(
    [](const auto &...line) {
        return std::array<v1_fill_row, v1_fill_count>{
            v1_fill_row{line.member, std::remove_cvref_t<decltype(line)>::source, line.v1_field, line.value}...};
    },
    v1_mapping);

// The index of the first line that converts the same v1 interface index as line i, which is i
// itself when no line before it does.
[[nodiscard]] constexpr std::size_t first_conversion_of(std::size_t i) {
    for (std::size_t j = 0; j < i; ++j)
        if (v1_fill_rows[j].source == v1_source::ntoh_if_index && v1_fill_rows[j].v1_field == v1_fill_rows[i].v1_field)
            return j;
    return i;
}

template <std::size_t I>
inline void apply_v1_line(const span_src_port_cfg_t &v1, span_ssn_if_hw_prg_info_t &info) noexcept {
    constexpr auto &line = std::get<I>(v1_mapping);
    using Line = std::remove_cvref_t<decltype(line)>;
    if constexpr (Line::source == v1_source::copied) {
        info.*line.to = big_to_host(v1.*line.from);
    } else if constexpr (Line::source == v1_source::ntoh_if_index) {
        constexpr std::size_t first = first_conversion_of(I);
        if constexpr (first == I)
            info.*line.to = ntoh_if_index(v1.*line.from);
        else
            info.*line.to = info.*std::get<first>(v1_mapping).to;
    } else if constexpr (Line::source == v1_source::set) {
        info.*line.to = static_cast<std::remove_cvref_t<decltype(info.*line.to)>>(line.value);
    } else if constexpr (Line::source == v1_source::vsan_set) {
        reset_vsans(info.*line.to);
        fill_vsans_from(info.*line.to, (v1.*line.from).bits);
    }
}

// The v1 decoding: every line of the table, in its order.
inline void apply_v1_mapping(const span_src_port_cfg_t &v1, span_ssn_if_hw_prg_info_t &info) noexcept {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (apply_v1_line<I>(v1, info), ...);
    }(std::make_index_sequence<v1_fill_count>{});
}

// What the table must state truthfully: it names the record's members in their order, each once;
// each v1 field it reads is filled into a member of the same kind and width; a set value fits
// its member.
template <std::size_t I>
[[nodiscard]] consteval bool v1_line_fits() {
    constexpr auto &line = std::get<I>(v1_mapping);
    using Line = std::remove_cvref_t<decltype(line)>;
    constexpr auto &member = std::get<I>(record_fields<span_ssn_if_hw_prg_info_t>::list);
    using To = typename std::remove_cvref_t<decltype(member)>::member_type;
    if (line.member != member.name) return false;
    bool from_ok = Line::source == v1_source::set || Line::source == v1_source::kept;
    for_each_field<span_src_port_cfg_t>([&](const auto &v1_member) {
        if (v1_member.name != line.v1_field) return;
        constexpr wire_kind from_kind = kind_of<decltype(v1_member)>;
        if constexpr (Line::source == v1_source::copied)
            from_ok = from_kind == wire_kind::integer && kind_of<decltype(member)> == wire_kind::integer &&
                      v1_member.size == member.size;
        else if constexpr (Line::source == v1_source::ntoh_if_index)
            from_ok = from_kind == wire_kind::if_index && kind_of<decltype(member)> == wire_kind::if_index;
        else if constexpr (Line::source == v1_source::vsan_set)
            from_ok = from_kind == wire_kind::vsan_set && kind_of<decltype(member)> == wire_kind::vsan_set;
    });
    if constexpr (Line::source == v1_source::set)
        return from_ok && std::is_integral_v<To> && line.value <= static_cast<std::uint32_t>(To(~To{}));
    return from_ok;
}

static_assert(v1_fill_count == std::tuple_size_v<decltype(record_fields<span_ssn_if_hw_prg_info_t>::list)>,
              "the v1 mapping names every member of span_ssn_if_hw_prg_info_t");
static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
    return (v1_line_fits<I>() && ...);
}(std::make_index_sequence<v1_fill_count>{}), "the v1 mapping is misdescribed");

}  // namespace span

#endif  // SPAN_UTILS_V1_MAPPING_H
