// How the v1 record that FIB, ACL and FC-forwarding messages carry becomes a
// span_ssn_if_hw_prg_info_t, row by row as span-inspect prints both records: the library's
// mapping (v1_mapping.h) with each VSAN set opened into its two rows.
#ifndef TOOLS_SPAN_INSPECT_V1_RECORD_H
#define TOOLS_SPAN_INSPECT_V1_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

#include "v1_mapping.h"

namespace span_inspect {

// One row of span_ssn_if_hw_prg_info_t, named as its layout's rows name it ("f1_if_index",
// "f13_vsans.bits"); `v1_field` likewise names a row of span_src_port_cfg_t. `source` is never
// vsan_set: a set's rows are a set `size` and copied `bits`.
struct v1_fill {
    std::string member;
    span::v1_source source;
    std::string v1_field;  // for copied and ntoh_if_index
    std::uint32_t value;   // for set
};

// Every row of the record, in the order of its layout. The v1 rows that none names are not
// read.
[[nodiscard]] std::vector<v1_fill> v1_fills();

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_V1_RECORD_H
