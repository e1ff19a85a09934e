// Byte-order helpers shared by the library's sources (internal, not installed).
// The switch is big-endian, so on it every conversion here compiles to nothing.
#ifndef SPAN_UTILS_BYTE_ORDER_H
#define SPAN_UTILS_BYTE_ORDER_H

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace span {

// std::byteswap arrives with C++23; this is the same operation for the widths records use.
template <std::unsigned_integral T>
[[nodiscard]] constexpr T byteswap(T value) noexcept {
    if constexpr (sizeof(T) == 1) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        return __builtin_bswap16(value);
    } else {
        static_assert(sizeof(T) == 4, "records hold u8, u16 and u32 only");
        return __builtin_bswap32(value);
    }
}

// Host order to big-endian and back: the same swap, or none on a big-endian host.
template <std::unsigned_integral T>
[[nodiscard]] constexpr T host_to_big(T value) noexcept {
    static_assert(std::endian::native == std::endian::big ||
                  std::endian::native == std::endian::little);
    return std::endian::native == std::endian::big ? value : byteswap(value);
}

template <std::unsigned_integral T>
[[nodiscard]] constexpr T big_to_host(T value) noexcept {
    return host_to_big(value);
}

// Big-endian loads and stores at any byte address (payloads and messages are not aligned).
template <std::unsigned_integral T>
[[nodiscard]] inline T load_big(const void *at) noexcept {
    T value;
    std::memcpy(&value, at, sizeof value);
    return big_to_host(value);
}

template <std::unsigned_integral T>
inline void store_big(void *at, T value) noexcept {
    value = host_to_big(value);
    std::memcpy(at, &value, sizeof value);
}

static_assert(byteswap(std::uint16_t{0x1234}) == 0x3412);
static_assert(byteswap(std::uint32_t{0x12345678}) == 0x78563412);

}  // namespace span

#endif  // SPAN_UTILS_BYTE_ORDER_H
