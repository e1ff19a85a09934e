// The interface-index layer: network form is big-endian, and ntoh undoes hton.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "if_index/if_index.h"

namespace {

TEST(IfIndex, NetworkFormIsBigEndianBytes) {
    const std::uint32_t wire = hton_if_index(0x0A0B0C0Du);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &wire, 4);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x0B);
    EXPECT_EQ(bytes[2], 0x0C);
    EXPECT_EQ(bytes[3], 0x0D);
}

TEST(IfIndex, NtohUndoesHton) {
    for (std::uint32_t v : {0u, 1u, 0x80000000u, 0x12345678u, 0xFFFFFFFFu})
        EXPECT_EQ(ntoh_if_index(hton_if_index(v)), v) << v;
}

}  // namespace
