// The hand-written floor: every header of the 544-byte record's encoding is a constant, stored
// and checked as one 64-bit word; integers are swapped where the host is little-endian, and the
// 512 bit-set bytes move through memcpy.
#include "floor.h"

#include <cstring>

#include "common/big_endian.h"

namespace span_bench::floor_codec {
namespace {

// A header (record or field) as the 64-bit word that holds its 8 wire bytes in host memory.
constexpr std::uint64_t header(std::uint32_t first, std::uint32_t second) {
    return byte_order::host_to_big(std::uint64_t{first} << 32 | second);
}

// Where each header lies and what it holds.
constexpr std::uint32_t kBitsBytes = SPAN_VSAN_BITSET_BYTES;
constexpr std::uint32_t kVsansValue = 8 + 4 + 8 + kBitsBytes;
constexpr std::uint64_t kRecord = header(0x54560100, kEncodingBytes - 8);
constexpr std::uint64_t kVsans = header(13, kVsansValue);
constexpr std::uint64_t kVsansSize = header(1, 4);
constexpr std::uint64_t kVsansBits = header(2, kBitsBytes);

template <class T>
[[gnu::always_inline]] inline std::uint8_t *put(std::uint8_t *at, std::uint32_t number, T value) {
    const std::uint64_t h = header(number, sizeof(T));
    const T v = byte_order::host_to_big(value);
    std::memcpy(at, &h, 8);
    std::memcpy(at + 8, &v, sizeof v);
    return at + 8 + sizeof v;
}

[[gnu::always_inline]] inline std::uint64_t word(const std::uint8_t *at) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
}

// Whether the header at `at` numbers `number` with a value of T, and where the value starts.
template <class T>
[[gnu::always_inline]] inline std::uint64_t differs(const std::uint8_t *&at, std::uint32_t number) {
    const std::uint64_t d = word(at) ^ header(number, sizeof(T));
    at += 8 + sizeof(T);
    return d;
}

template <class T>
[[gnu::always_inline]] inline const std::uint8_t *take(const std::uint8_t *at, T &out) {
    T v;
    std::memcpy(&v, at + 8, sizeof v);
    out = byte_order::big_to_host(v);
    return at + 8 + sizeof v;
}

}  // namespace

std::size_t encode(const span_ssn_if_hw_prg_info_t &r, std::uint8_t *buf, std::size_t cap) {
    if (cap < kEncodingBytes) return 0;
    std::memcpy(buf, &kRecord, 8);
    std::uint8_t *at = buf + 8;
    at = put(at, 1, r.f1_if_index);
    at = put(at, 2, r.f2_if_index);
    at = put(at, 3, r.f3_u8);
    at = put(at, 4, r.f4_u8);
    at = put(at, 5, r.f5_u8);
    at = put(at, 6, r.f6_u8);
    at = put(at, 7, r.f7_u16);
    at = put(at, 8, r.f8_u16);
    at = put(at, 9, r.f9_u16);
    at = put(at, 10, r.f10_u16);
    at = put(at, 11, r.f11_u32);
    at = put(at, 12, r.f12_if_index);
    std::memcpy(at, &kVsans, 8);
    at = put(at + 8, 1, r.f13_vsans.size);
    std::memcpy(at, &kVsansBits, 8);
    std::memcpy(at + 8, r.f13_vsans.bits, kBitsBytes);
    return kEncodingBytes;
}

bool decode(const std::uint8_t *tlv, std::size_t len, span_ssn_if_hw_prg_info_t &r) {
    if (len < kEncodingBytes) return false;
    const std::uint8_t *at = tlv + 8;
    std::uint64_t wrong = word(tlv) ^ kRecord;
    wrong |= differs<std::uint32_t>(at, 1) | differs<std::uint32_t>(at, 2);
    wrong |= differs<std::uint8_t>(at, 3) | differs<std::uint8_t>(at, 4);
    wrong |= differs<std::uint8_t>(at, 5) | differs<std::uint8_t>(at, 6);
    wrong |= differs<std::uint16_t>(at, 7) | differs<std::uint16_t>(at, 8);
    wrong |= differs<std::uint16_t>(at, 9) | differs<std::uint16_t>(at, 10);
    wrong |= differs<std::uint32_t>(at, 11) | differs<std::uint32_t>(at, 12);
    wrong |= (word(at) ^ kVsans) | (word(at + 8) ^ kVsansSize) | (word(at + 20) ^ kVsansBits);
    if (wrong != 0) return false;
    at = tlv + 8;
    at = take(at, r.f1_if_index);
    at = take(at, r.f2_if_index);
    at = take(at, r.f3_u8);
    at = take(at, r.f4_u8);
    at = take(at, r.f5_u8);
    at = take(at, r.f6_u8);
    at = take(at, r.f7_u16);
    at = take(at, r.f8_u16);
    at = take(at, r.f9_u16);
    at = take(at, r.f10_u16);
    at = take(at, r.f11_u32);
    at = take(at, r.f12_if_index);
    at = take(at + 8, r.f13_vsans.size);
    std::memcpy(r.f13_vsans.bits, at + 8, kBitsBytes);
    return true;
}

}  // namespace span_bench::floor_codec
