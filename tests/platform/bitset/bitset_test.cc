// The bit-set layer: any alignment, the documented numbering, nothing written outside a set.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "bitset/bitset.h"

namespace {

// A set is a 4-byte size word followed by 512 bytes of bits, 516 bytes in all, room for 4096
// VSANs.
constexpr std::size_t kSetBytes = 4 + 512;
constexpr std::size_t kGuard = 16;

// A set placed `offset` bytes into a guarded buffer, so stray writes show in the guards.
struct placed_set {
    std::array<std::uint8_t, kGuard + kSetBytes + kGuard + 8> buffer;
    std::size_t offset;

    // The order matters: the whole buffer gets the guard value first, then the bits and the size
    // word overwrite their part. At offset 18 the set covers bytes 34 to 549 of 556, which leaves
    // 6 guard bytes behind it.
    placed_set(std::size_t off, std::uint32_t size, std::uint8_t fill) : offset(kGuard + off) {
        buffer.fill(0xA7);
        std::memset(&buffer[offset + 4], fill, 512);
        // The size word may lie at an odd address, so it is copied as bytes here and in size()
        // instead of through a pointer to a 32-bit integer.
        std::memcpy(&buffer[offset], &size, 4);
    }
    struct vsan_bitset *set() { return reinterpret_cast<struct vsan_bitset *>(&buffer[offset]); }
    std::uint32_t size() const {
        std::uint32_t s;
        std::memcpy(&s, &buffer[offset], 4);
        return s;
    }
    const std::uint8_t *bits() const { return &buffer[offset + 4]; }
    // Checks every byte outside the set, before and after it, for the fill value 0xA7.
    bool guards_intact() const {
        return std::all_of(buffer.begin(), buffer.begin() + offset, [](auto b) { return b == 0xA7; }) &&
               std::all_of(buffer.begin() + offset + kSetBytes, buffer.end(), [](auto b) { return b == 0xA7; });
    }
    // Counting over all 512 bytes shows stray bits that a look at the expected byte alone would
    // miss.
    std::size_t bits_set() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < 512; ++i) n += static_cast<std::size_t>(__builtin_popcount(bits()[i]));
        return n;
    }
};

// The parameter is the offset at which placed_set puts the set.
class BitsetAtOffset : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BitsetAtOffset, ClearZeroesAllBitsAndKeepsSize) {
    placed_set s(GetParam(), 512, 0xFF);
    bitset_clear(s.set());
    EXPECT_EQ(s.size(), 512u);
    EXPECT_EQ(s.bits_set(), 0u);
    EXPECT_TRUE(s.guards_intact());
}

TEST_P(BitsetAtOffset, SetBitFollowsTheNumbering) {
    // VSAN n is bit n % 8 (from the least significant) of byte n / 8.
    const struct {
        std::uint32_t vsan;
        std::size_t byte;
        std::uint8_t mask;
    } cases[] = {{0, 0, 0x01}, {1, 0, 0x02}, {2, 0, 0x04}, {7, 0, 0x80}, {8, 1, 0x01}, {4095, 511, 0x80}};
    // The last case is the top of the range: 4095 / 8 = 511 and 4095 % 8 = 7, hence mask 0x80 in
    // the last byte.
    for (const auto &c : cases) {
        placed_set s(GetParam(), 512, 0xFF);
        bitset_clear(s.set());
        bitset_set_bit(s.set(), c.vsan);
        EXPECT_EQ(s.bits()[c.byte], c.mask) << "vsan " << c.vsan;
        EXPECT_EQ(s.bits_set(), 1u) << "vsan " << c.vsan;
        EXPECT_TRUE(s.guards_intact());
    }
}

TEST_P(BitsetAtOffset, NumbersBeyondTheSetAreIgnored) {
    for (std::uint32_t vsan : {4096u, 4097u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        placed_set s(GetParam(), 512, 0x00);
        bitset_set_bit(s.set(), vsan);
        EXPECT_EQ(s.bits_set(), 0u) << "vsan " << vsan;
        EXPECT_TRUE(s.guards_intact());
    }
}

TEST_P(BitsetAtOffset, CopyTakesTheDestinationsExtentOfBits) {
    // The source's size word is 0 and the destination's 512, so copying all 512 bytes shows that
    // the destination's size decides.
    placed_set src(0, 0, 0x00), dst(GetParam(), 512, 0x00);
    for (std::size_t i = 0; i < 512; ++i) src.buffer[src.offset + 4 + i] = static_cast<std::uint8_t>(i ^ 0x5A);
    bitset_copy(dst.set(), src.set());
    EXPECT_EQ(std::memcmp(dst.bits(), src.bits(), 512), 0);
    EXPECT_EQ(dst.size(), 512u);
    // Both size words keep their values: only bits are copied.
    EXPECT_EQ(src.size(), 0u);
    EXPECT_TRUE(dst.guards_intact());
}

// A `size` that claims more than 512 bytes never makes an operation run past the set.
TEST_P(BitsetAtOffset, OversizedSizeWordStaysInsideTheSet) {
    placed_set s(GetParam(), 0xFFFFFFFFu, 0xFF);
    bitset_clear(s.set());
    // VSAN 5000 would be in byte 625, within the claimed size but beyond the 512 bytes that exist,
    // so it has to be ignored.
    bitset_set_bit(s.set(), 5000);
    EXPECT_EQ(s.bits_set(), 0u);
    EXPECT_TRUE(s.guards_intact());
}

// Offsets 0 to 3 cover every position relative to a 4-byte boundary, wherever the buffer itself
// starts.
INSTANTIATE_TEST_SUITE_P(AnyAlignment, BitsetAtOffset, ::testing::Values(0, 1, 2, 3, 18));

}  // namespace
