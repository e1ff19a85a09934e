// Byte swaps of whole vectors: a counters array is mostly this loop. The base instruction set
// swaps 16 bytes with shifts (every GNU compiler, no target flags). Where the compiler can build
// a function in two versions and pick one when the library loads (x86-64 GNU ifuncs), a host with
// AVX2 swaps 32 bytes with one byte shuffle, so that the loop keeps up with a plain copy.
// Vectors stay inside the functions, so no vector crosses a call.
#include "tlvu/byte_swap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tlvu {
namespace {

using u16x8 = std::uint16_t __attribute__((vector_size(16)));
using u32x4 = std::uint32_t __attribute__((vector_size(16)));

template <std::uint32_t Width>
[[gnu::always_inline]] inline void swap_vector(std::uint8_t *dst, const std::uint8_t *src) {
    u16x8 halves;
    std::memcpy(&halves, src, sizeof halves);
    halves = (halves << 8) | (halves >> 8);
    if constexpr (Width == 4) {
        u32x4 words;
        std::memcpy(&words, &halves, sizeof words);
        words = (words << 16) | (words >> 16);
        std::memcpy(dst, &words, sizeof words);
    } else {
        std::memcpy(dst, &halves, sizeof halves);
    }
}

// Two vectors a step, then what is left one integer at a time.
template <std::uint32_t Width, std::size_t VectorBytes, class Swap>
[[gnu::always_inline]] inline void swap_run(std::uint8_t *dst, const std::uint8_t *src, std::size_t bytes,
                                            Swap swap) {
    using integer = std::conditional_t<Width == 2, std::uint16_t, std::uint32_t>;
    std::size_t i = 0;
    for (; i + 2 * VectorBytes <= bytes; i += 2 * VectorBytes) {
        swap(dst + i, src + i);
        swap(dst + i + VectorBytes, src + i + VectorBytes);
    }
    for (; i < bytes; i += Width) copy_one<integer>(dst + i, src + i);
}

// ThreadSanitizer instruments the ifunc resolver, which the dynamic loader runs before the
// sanitizer's runtime is up, so a TSan build keeps the base version alone.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TLVU_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TLVU_THREAD_SANITIZER 1
#endif

#if defined(__x86_64__) && defined(__linux__) && !defined(TLVU_THREAD_SANITIZER) && \
    ((defined(__clang__) && __clang_major__ >= 14) || (!defined(__clang__) && __GNUC__ >= 12))
#define TLVU_AVX2_SWAP 1
#endif

#ifdef TLVU_AVX2_SWAP
#define TLVU_BASE_VERSION __attribute__((target("default")))
#else
#define TLVU_BASE_VERSION
#endif

TLVU_BASE_VERSION void swap16(std::uint8_t *dst, const std::uint8_t *src, std::size_t bytes) {
    swap_run<2, 16>(dst, src, bytes, swap_vector<2>);
}
TLVU_BASE_VERSION void swap32(std::uint8_t *dst, const std::uint8_t *src, std::size_t bytes) {
    swap_run<4, 16>(dst, src, bytes, swap_vector<4>);
}

#ifdef TLVU_AVX2_SWAP
using u8x32 = std::uint8_t __attribute__((vector_size(32)));

template <std::uint32_t Width>
[[gnu::always_inline]] inline void shuffle_vector(std::uint8_t *dst, const std::uint8_t *src) {
    u8x32 v;
    std::memcpy(&v, src, sizeof v);
    if constexpr (Width == 2) {
        v = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 17, 16, 19, 18, 21,
                                    20, 23, 22, 25, 24, 27, 26, 29, 28, 31, 30);
    } else {
        v = __builtin_shufflevector(v, v, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 19, 18, 17, 16, 23,
                                    22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28);
    }
    std::memcpy(dst, &v, sizeof v);
}

// Clang takes the versions of a multiversioned function for unused ones, and refuses any
// attribute that would say otherwise.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#endif
__attribute__((target("avx2"))) void swap16(std::uint8_t *dst, const std::uint8_t *src, std::size_t bytes) {
    swap_run<2, sizeof(u8x32)>(dst, src, bytes, shuffle_vector<2>);
}
__attribute__((target("avx2"))) void swap32(std::uint8_t *dst, const std::uint8_t *src, std::size_t bytes) {
    swap_run<4, sizeof(u8x32)>(dst, src, bytes, shuffle_vector<4>);
}
#ifdef __clang__
#pragma clang diagnostic pop
#endif
#endif

}  // namespace

void swap_integers(std::uint8_t *dst, const std::uint8_t *src, std::size_t n, std::uint32_t width) {
    if (width == 2) {
        swap16(dst, src, n * width);
    } else {
        swap32(dst, src, n * width);
    }
}

}  // namespace tlvu
