// How the v1 record that FIB, ACL and FC-forwarding messages carry becomes a
// span_ssn_if_hw_prg_info_t: where each member of the record takes its value from.
#ifndef TOOLS_SPAN_INSPECT_V1_RECORD_H
#define TOOLS_SPAN_INSPECT_V1_RECORD_H

#include <cstdint>
#include <span>
#include <string_view>

namespace span_inspect {

enum class v1_source : std::uint8_t {
    copied,         // the v1 field's value, as it stands (bytes, or a u32 read big-endian)
    ntoh_if_index,  // ntoh_if_index of the v1 field
    set,            // `value`, whatever the v1 record holds
    kept,           // not written: what the record held before the conversion
};

// One member of span_ssn_if_hw_prg_info_t, named as its layout's rows name it ("f1_if_index",
// "f13_vsans.bits"); `v1_field` likewise names a field of span_src_port_cfg_t.
struct v1_fill {
    std::string_view member;
    v1_source source;
    std::string_view v1_field;  // for copied and ntoh_if_index
    std::uint32_t value;        // for set
};

// Every member of the record, in the order of its layout. The v1 fields that none names are
// not read.
[[nodiscard]] std::span<const v1_fill> v1_fills();

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_V1_RECORD_H
