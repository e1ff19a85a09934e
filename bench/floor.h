// The floor that the TLV engine is held to: an encoder and a decoder written by hand for exactly
// one record, the 544-byte session-interface record, in exactly the engine's wire format (the
// same 672 bytes). Every benchmark run checks them against the engine before anything is counted.
#ifndef SPAN_BENCH_FLOOR_H
#define SPAN_BENCH_FLOOR_H

#include <cstddef>
#include <cstdint>

#include "span_utils.h"

namespace span_bench::floor_codec {

inline constexpr std::size_t kEncodingBytes = 672;

// Writes the record's encoding into buf[0, cap); the bytes written, or 0 when cap is short.
[[nodiscard]] std::size_t encode(const span_ssn_if_hw_prg_info_t &record, std::uint8_t *buf, std::size_t cap);

// Fills `record` from tlv[0, len); false, with the record untouched, for anything but the exact
// layout that encode writes (every header as expected, len at least kEncodingBytes).
[[nodiscard]] bool decode(const std::uint8_t *tlv, std::size_t len, span_ssn_if_hw_prg_info_t &record);

}  // namespace span_bench::floor_codec

#endif  // SPAN_BENCH_FLOOR_H
