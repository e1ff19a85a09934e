// The tables that the tools print for the FV port requests of one sample request (word0
// 0x01000010, word1 2, word2 0xabcd, vsan_id 100): the oracle of every test that sends it and
// reads what a tool printed of it.
#ifndef TESTS_SUPPORT_FV_PORT_TABLES_H
#define TESTS_SUPPORT_FV_PORT_TABLES_H

#include "span_utils.h"

namespace span_test {

inline constexpr span_fv_port_req_t kSampleRequest = {0x01000010u, 0x00000002u, 0x0000ABCDu, 100};

inline constexpr char kSamplePreInitTable[] =
    "  offset  size  field       value\n"
    "       0     4  word0         16777232  0x01000010\n"
    "       4     4  word1                2  0x00000002\n"
    "       8     1  u8_at8               1  0x01\n"
    "       9     1  u8_at9               0  0x00\n"
    "      10     4  u32_at10             0  0x00000000\n"
    "      14     4  vsan_id            100  0x00000064\n"
    "      18     4  vsans.size         512  0x00000200\n"
    "      22   512  vsans.bits  1 VSAN: 100\n"
    "     534     1  u8_at534             0  0x00\n"
    "     535     1  u8_at535             1  0x01\n"
    "     536     4  word2            43981  0x0000abcd\n";

inline constexpr char kSampleCleanupTable[] =
    "  offset  size  field     value\n"
    "       0     4  u32_at0            0  0x00000000\n"
    "       4     4  word0       16777232  0x01000010\n"
    "       8     4  vsan_id          100  0x00000064\n"
    "      12     4  u32_at12  2147483648  0x80000000\n";

}  // namespace span_test

#endif  // TESTS_SUPPORT_FV_PORT_TABLES_H
