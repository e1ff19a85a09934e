// Big-endian loads and stores at any byte address, for every layer that reads or writes the
// integers of bytes that cross a process: the platform layers and the SPAN library alike.
// Header-only and C++: it keeps no state and needs nothing linked. The switch is big-endian, so
// there every conversion here compiles to nothing.
#ifndef PLATFORM_COMMON_BIG_ENDIAN_H
#define PLATFORM_COMMON_BIG_ENDIAN_H

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace byte_order {

// std::byteswap arrives with C++23; this is the same operation for the widths the wire uses.
template <std::unsigned_integral T>
[[nodiscard]] constexpr T byteswap(T value) noexcept {
    if constexpr (sizeof(T) == 1) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        return __builtin_bswap16(value);
    } else if constexpr (sizeof(T) == 4) {
        return __builtin_bswap32(value);
    } else {
        static_assert(sizeof(T) == 8, "integers of 1, 2, 4 or 8 bytes");
        return __builtin_bswap64(value);
    }
}

// Host order to big-endian and back: the same swap, or none on a big-endian host.
template <std::unsigned_integral T>
[[nodiscard]] constexpr T host_to_big(T value) noexcept {
    static_assert(std::endian::native == std::endian::big || std::endian::native == std::endian::little,
                  "a host of mixed byte order");
    return std::endian::native == std::endian::big ? value : byteswap(value);
}

template <std::unsigned_integral T>
[[nodiscard]] constexpr T big_to_host(T value) noexcept {
    return host_to_big(value);
}

// Through memcpy, so that neither the address's alignment nor the type behind it matters.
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
static_assert(byteswap(std::uint64_t{0x0102030405060708}) == 0x0807060504030201);

}  // namespace byte_order

#endif  // PLATFORM_COMMON_BIG_ENDIAN_H
