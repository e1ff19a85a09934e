// The v1 record's mapping onto the session-interface record. The pairing crosses offsets, as
// the peers have always sent it: byte0 becomes f4, byte2 f3, and if_index_b fills f1 and f2.
#include "v1_record.h"

#include <array>

#include "span_utils.h"

namespace span_inspect {
namespace {

constexpr std::array fills{
    v1_fill{"f1_if_index", v1_source::ntoh_if_index, "if_index_b", 0},
    v1_fill{"f2_if_index", v1_source::ntoh_if_index, "if_index_b", 0},
    v1_fill{"f3_u8", v1_source::copied, "byte2", 0},
    v1_fill{"f4_u8", v1_source::copied, "byte0", 0},
    v1_fill{"f5_u8", v1_source::copied, "byte1", 0},
    v1_fill{"f6_u8", v1_source::set, "", 0},
    v1_fill{"f7_u16", v1_source::set, "", 0},
    v1_fill{"f8_u16", v1_source::kept, "", 0},
    v1_fill{"f9_u16", v1_source::set, "", 0},
    v1_fill{"f10_u16", v1_source::kept, "", 0},
    v1_fill{"f11_u32", v1_source::copied, "word", 0},
    v1_fill{"f12_if_index", v1_source::ntoh_if_index, "if_index_a", 0},
    v1_fill{"f13_vsans.size", v1_source::set, "", SPAN_VSAN_BITSET_BYTES},
    v1_fill{"f13_vsans.bits", v1_source::copied, "vsans.bits", 0},
};

}  // namespace

std::span<const v1_fill> v1_fills() { return fills; }

}  // namespace span_inspect
