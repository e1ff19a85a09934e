// The codecs a user would pick instead of the TLV engine, behind one shape, so that each is
// measured doing exactly what ours does: from the caller's record to bytes, and from bytes to
// the caller's record (filling the record from the codec's own message type is part of it).
#ifndef SPAN_BENCH_PEERS_H
#define SPAN_BENCH_PEERS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "span_utils.h"

namespace span_bench::peer {

struct codec {
    const char *name;
    // Each encoder writes into buf[0, cap) and returns the bytes written, 0 on failure.
    std::size_t (*encode_if_info)(const span_ssn_if_hw_prg_info_t &record, std::uint8_t *buf,
                                  std::size_t cap);
    std::size_t (*encode_counters)(const span_hw_counters_payload_t &payload, std::uint8_t *buf,
                                   std::size_t cap);
    // Each decoder returns false for an encoding it refuses. `capacity` bounds the counters
    // that `payload` has room for.
    bool (*decode_if_info)(const std::uint8_t *bytes, std::size_t len,
                           span_ssn_if_hw_prg_info_t &record);
    bool (*decode_counters)(const std::uint8_t *bytes, std::size_t len,
                            span_hw_counters_payload_t &payload, std::uint32_t capacity);
};

extern const codec nanopb;
extern const codec protobuf_c;

// The peers of this build: none where their libraries are not installed (the PowerPC build).
[[nodiscard]] std::span<const codec *const> all();

}  // namespace span_bench::peer

#endif  // SPAN_BENCH_PEERS_H
