// A session-interface record whose scalar members all differ from each other and from zero, so
// that a codec or a conversion that drops, swaps or skips one shows: the one sample of the bytes
// that cross builds (tests/cross_endian/) and of the benchmarks' cases.
#ifndef TESTS_SUPPORT_SAMPLE_RECORDS_H
#define TESTS_SUPPORT_SAMPLE_RECORDS_H

#include <cstring>

#include "span_utils.h"

namespace span_test {

// Every member but the VSAN set, which the caller fills as it needs.
inline span_ssn_if_hw_prg_info_t distinct_ssn_if_hw_prg_info() {
    span_ssn_if_hw_prg_info_t r;
    std::memset(&r, 0, sizeof r);
    r.f1_if_index = 0x01000010;
    r.f2_if_index = 0x01000020;
    r.f3_u8 = 3;
    r.f4_u8 = 4;
    r.f5_u8 = 5;
    r.f6_u8 = 6;
    r.f7_u16 = 0x0707;
    r.f8_u16 = 0x0808;
    r.f9_u16 = 0x0909;
    r.f10_u16 = 0x1010;
    r.f11_u32 = 0x11111111;
    r.f12_if_index = 0x01000120;
    return r;
}

}  // namespace span_test

#endif  // TESTS_SUPPORT_SAMPLE_RECORDS_H
