// Host/network conversions, against a mock of the interface-index layer that transforms the
// values it is handed, so a missed, repeated or misplaced call shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "mocks.h"
#include "span_utils.h"

extern "C" int span_c_client_round_trip(void);

namespace {

using ::testing::Invoke;
using ::testing::NiceMock;

constexpr std::uint32_t kMask = 0xA5000001u;
std::uint32_t fake_hton(std::uint32_t v) { return std::rotl(v, 8) ^ kMask; }
std::uint32_t fake_ntoh(std::uint32_t v) { return std::rotr(v ^ kMask, 8); }
std::uint32_t identity(std::uint32_t v) { return v; }
using if_index_fn = std::uint32_t (*)(std::uint32_t);

// The interface-index layer's mock, transforming values unless a test keeps them as the switch
// stores them (identity()).
class InterfaceIndexes {
  protected:
    InterfaceIndexes() { transform_with(fake_hton, fake_ntoh); }
    void transform_with(if_index_fn hton, if_index_fn ntoh) {
        ON_CALL(if_index_, hton).WillByDefault(Invoke(hton));
        ON_CALL(if_index_, ntoh).WillByDefault(Invoke(ntoh));
    }
    NiceMock<span_test_support::if_index_mock> if_index_;
};

using bytes = std::vector<std::uint8_t>;

// One field of a record, stated independently of the library: offset, width and kind.
enum class kind { byte, word, if_index };
struct field {
    std::size_t offset, width;
    kind how;
};

// One conversion, described by literal offsets; the tests below apply to all four.
struct conversion_case {
    std::string name;
    std::uint32_t (*convert)(void *, const void *);
    bool to_network;
    std::size_t record_bytes;
    std::vector<field> fields;     // every field but the bit set and pad
    std::size_t vsans_offset;      // the bit set's `size` word; bits follow
    std::ptrdiff_t pad_offset;     // -1 when the record has none
};

template <class R, std::uint32_t (*F)(R *, const R *)>
std::uint32_t erase(void *dst, const void *src) {
    return F(static_cast<R *>(dst), static_cast<const R *>(src));
}

const std::vector<field> kIfInfoFields = {
    {0, 4, kind::if_index}, {4, 4, kind::if_index}, {8, 1, kind::byte},  {9, 1, kind::byte},
    {10, 1, kind::byte},    {11, 1, kind::byte},    {12, 2, kind::word}, {14, 2, kind::word},
    {16, 2, kind::word},    {18, 2, kind::word},    {20, 4, kind::word}, {24, 4, kind::if_index},
};
const std::vector<field> kSrcPortFields = {
    {0, 1, kind::byte},     {1, 1, kind::byte},     {2, 1, kind::byte},
    {4, 4, kind::if_index}, {8, 4, kind::if_index}, {12, 4, kind::word},
};

const conversion_case kCases[] = {
    {"ssn_if_hw_prg_info_hton", erase<span_ssn_if_hw_prg_info_t, span_ssn_if_hw_prg_info_hton>, true, 544,
     kIfInfoFields, 28, -1},
    {"ssn_if_hw_prg_info_ntoh", erase<span_ssn_if_hw_prg_info_t, span_ssn_if_hw_prg_info_ntoh>, false, 544,
     kIfInfoFields, 28, -1},
    {"src_port_cfg_hton", erase<span_src_port_cfg_t, span_src_port_cfg_hton>, true, 532, kSrcPortFields, 16, 3},
    {"src_port_cfg_ntoh", erase<span_src_port_cfg_t, span_src_port_cfg_ntoh>, false, 532, kSrcPortFields, 16, 3},
};

std::uint32_t read_host32(const bytes &b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
void write_host32(bytes &b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
std::uint32_t read_big32(const bytes &b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// A source whose every byte differs, with the bit set's `size` at `vsans_size` in the
// source's own form (host order before _hton, big-endian before _ntoh).
bytes patterned_source(const conversion_case &c, std::uint32_t vsans_size) {
    bytes b(c.record_bytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    if (c.to_network) {
        write_host32(b, c.vsans_offset, vsans_size);
    } else {
        const std::uint8_t be[] = {std::uint8_t(vsans_size >> 24), std::uint8_t(vsans_size >> 16),
                                   std::uint8_t(vsans_size >> 8), std::uint8_t(vsans_size)};
        std::memcpy(&b[c.vsans_offset], be, 4);
    }
    return b;
}

// What the destination must hold, field by field, from the description alone, with interface
// indexes transformed as `hton` and `ntoh` do. Plain words change byte order exactly when the
// host is little-endian.
bytes expected_destination(const conversion_case &c, const bytes &src, const bytes &dst_before,
                           if_index_fn hton = fake_hton, if_index_fn ntoh = fake_ntoh) {
    bytes want = dst_before;
    const bool swap = std::endian::native == std::endian::little;
    for (const field &f : c.fields) {
        switch (f.how) {
        case kind::byte:
            want[f.offset] = src[f.offset];
            break;
        case kind::word:
            for (std::size_t i = 0; i < f.width; ++i)
                want[f.offset + i] = src[f.offset + (swap ? f.width - 1 - i : i)];
            break;
        case kind::if_index: {
            const std::uint32_t v = read_host32(src, f.offset);
            write_host32(want, f.offset, c.to_network ? hton(v) : ntoh(v));
            break;
        }
        }
    }
    const std::size_t bits = c.vsans_offset + 4;
    std::memcpy(&want[bits], &src[bits], SPAN_VSAN_BITSET_BYTES);
    if (c.to_network) {
        const std::uint32_t size = read_host32(src, c.vsans_offset);
        for (int i = 0; i < 4; ++i) want[c.vsans_offset + i] = std::uint8_t(size >> (24 - 8 * i));
    } else {
        write_host32(want, c.vsans_offset, SPAN_VSAN_BITSET_BYTES);
    }
    return want;
}

class Conversion : public InterfaceIndexes, public ::testing::TestWithParam<conversion_case> {};

TEST_P(Conversion, NullDestinationOrSourceWritesNothing) {
    const conversion_case &c = GetParam();
    bytes record(c.record_bytes, 0x5C);
    const bytes before = record;
    EXPECT_CALL(if_index_, hton).Times(0);
    EXPECT_CALL(if_index_, ntoh).Times(0);
    EXPECT_EQ(c.convert(nullptr, record.data()), SPAN_ERR_NULL_ARG);
    EXPECT_EQ(c.convert(record.data(), nullptr), SPAN_ERR_NULL_ARG);
    EXPECT_EQ(record, before);
}

TEST_P(Conversion, EveryFieldConvertedAndPadKept) {
    const conversion_case &c = GetParam();
    for (std::uint32_t size : {0u, 100u, 512u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("vsans.size " + std::to_string(size));
        const bytes src = patterned_source(c, size);
        bytes dst(c.record_bytes, 0xEE);
        const bytes want = expected_destination(c, src, dst);
        ASSERT_EQ(c.convert(dst.data(), src.data()), 0u);
        EXPECT_EQ(dst, want);
        if (c.pad_offset >= 0) {
            EXPECT_EQ(dst[c.pad_offset], 0xEE);
        }
    }
}

// Only the direction of the conversion is called, once per field, in offset order.
TEST_P(Conversion, OneInterfaceIndexCallPerFieldInOffsetOrder) {
    const conversion_case &c = GetParam();
    const bytes src = patterned_source(c, 512);
    bytes dst(c.record_bytes);
    if (c.to_network) {
        EXPECT_CALL(if_index_, ntoh).Times(0);
    } else {
        EXPECT_CALL(if_index_, hton).Times(0);
    }
    ::testing::InSequence in_order;
    for (const field &f : c.fields) {
        if (f.how != kind::if_index) continue;
        const std::uint32_t value = read_host32(src, f.offset);
        if (c.to_network) {
            EXPECT_CALL(if_index_, hton(value));
        } else {
            EXPECT_CALL(if_index_, ntoh(value));
        }
    }
    ASSERT_EQ(c.convert(dst.data(), src.data()), 0u);
}

// With interface indexes kept as they are, only the bit set's `size` can differ; on the
// big-endian switch the network form of a record with `size` 512 is a byte-for-byte copy.
TEST_P(Conversion, IdentityInterfaceIndexesOnlyTouchByteOrder) {
    const conversion_case &c = GetParam();
    transform_with(identity, identity);
    const bytes src = patterned_source(c, 512);
    bytes dst(c.record_bytes, 0);
    ASSERT_EQ(c.convert(dst.data(), src.data()), 0u);
    if constexpr (std::endian::native == std::endian::big) {
        bytes want = src;
        if (c.pad_offset >= 0) want[c.pad_offset] = 0;
        EXPECT_EQ(dst, want);
    } else {
        EXPECT_EQ(dst, expected_destination(c, src, bytes(c.record_bytes, 0), identity, identity));
    }
}

INSTANTIATE_TEST_SUITE_P(AllFour, Conversion, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return param_info.param.name; });

class ConversionWire : public InterfaceIndexes, public ::testing::Test {};

// The network form of a known record, written out byte by byte: the interface between
// processes, the same on every host.
TEST_F(ConversionWire, SessionInterfaceRecordNetworkBytes) {
    span_ssn_if_hw_prg_info_t host{};
    host.f1_if_index = 0x11223344;
    host.f2_if_index = 0x55667788;
    host.f3_u8 = 0x03;
    host.f4_u8 = 0x04;
    host.f5_u8 = 0x05;
    host.f6_u8 = 0x06;
    host.f7_u16 = 0x0708;
    host.f8_u16 = 0x090A;
    host.f9_u16 = 0x0B0C;
    host.f10_u16 = 0x0D0E;
    host.f11_u32 = 0x0F101112;
    host.f12_if_index = 0x13141516;
    host.f13_vsans.size = 512;
    host.f13_vsans.bits[0] = 0x01;
    host.f13_vsans.bits[511] = 0x80;

    span_ssn_if_hw_prg_info_t wire;
    ASSERT_EQ(span_ssn_if_hw_prg_info_hton(&wire, &host), 0u);
    bytes got(sizeof wire);
    std::memcpy(got.data(), &wire, sizeof wire);

    const std::uint8_t head[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12};
    EXPECT_EQ(bytes(got.begin() + 8, got.begin() + 24), bytes(std::begin(head), std::end(head)));
    EXPECT_EQ(read_host32(got, 0), fake_hton(0x11223344));
    EXPECT_EQ(read_host32(got, 4), fake_hton(0x55667788));
    EXPECT_EQ(read_host32(got, 24), fake_hton(0x13141516));
    EXPECT_EQ(read_big32(got, 28), 512u);
    EXPECT_EQ(got[32], 0x01);
    EXPECT_EQ(got[543], 0x80);

    span_ssn_if_hw_prg_info_t back;
    std::memset(&back, 0x77, sizeof back);
    ASSERT_EQ(span_ssn_if_hw_prg_info_ntoh(&back, &wire), 0u);
    EXPECT_EQ(std::memcmp(&back, &host, sizeof host), 0);
}

TEST_F(ConversionWire, RoundTripKeepsEveryFieldButPad) {
    span_src_port_cfg_t host;
    std::memset(&host, 0x3C, sizeof host);
    host.vsans.size = 512;
    span_src_port_cfg_t wire, back;
    std::memset(&back, 0x3C, sizeof back);
    ASSERT_EQ(span_src_port_cfg_hton(&wire, &host), 0u);
    ASSERT_EQ(span_src_port_cfg_ntoh(&back, &wire), 0u);
    EXPECT_EQ(std::memcmp(&back, &host, sizeof host), 0);
}

TEST_F(ConversionWire, HeaderIsUsableFromC) {
    EXPECT_EQ(span_c_client_round_trip(), 0);
}

}  // namespace
