// Where the FIB, ACL and FC-forwarding message formats keep the session-interface record
// (internal, not installed): the adapters read messages by these descriptions, and the
// debugging tools say by them where the adapters read.
#ifndef SPAN_UTILS_PEER_FORMATS_H
#define SPAN_UTILS_PEER_FORMATS_H

#include <cstdint>
#include <optional>

#include "byte_order.h"
#include "span_utils.h"
#include "tlvu/tlvu.h"

namespace span {

// Where a message format keeps the record. The v1 record is always its first 532 bytes; the
// TLV encoding stands at tlv_base + n_unit * n, n being the big-endian word at n_offset (no
// word: at tlv_base itself).
struct peer_format {
    bool (*picks_v1)(std::int32_t selector);
    std::optional<std::uint32_t> n_offset;
    std::uint32_t tlv_base;
    std::uint32_t n_unit;
};

inline constexpr peer_format kFib{[](std::int32_t s) { return s == 545; }, 536, 544, 1};
inline constexpr peer_format kAcl{[](std::int32_t s) { return s == 544; }, 532, 540, 4};
inline constexpr peer_format kFcFwd{[](std::int32_t s) { return s != 0; }, std::nullopt, 536, 0};

inline constexpr std::uint32_t kV1Bytes = sizeof(span_src_port_cfg_t);
static_assert(kV1Bytes == 532);

// Offset of the TLV encoding, in 64 bits so that no n can wrap it. The word n, where the format
// has one, must lie inside the message.
[[nodiscard]] inline std::uint64_t tlv_offset(const peer_format &format, const std::uint8_t *msg) {
    if (!format.n_offset) return format.tlv_base;
    const std::uint64_t n = load_big<std::uint32_t>(msg + *format.n_offset);
    return format.tlv_base + format.n_unit * n;
}

// The bytes of the TLV encoding at `tlv_at` that a length-aware adapter reads: its record
// header, then the fields length that the header's last four bytes give. A peer of another version encodes more
// or fewer fields than this build, so only its own header tells how long its encoding is. When
// the message ends before the header does, the header alone.
[[nodiscard]] inline std::uint64_t tlv_extent(const std::uint8_t *msg, std::uint32_t msg_len, std::uint64_t tlv_at) {
    if (tlv_at + TLVU_RECORD_HEADER_BYTES > msg_len) return TLVU_RECORD_HEADER_BYTES;
    return TLVU_RECORD_HEADER_BYTES + std::uint64_t{load_big<std::uint32_t>(msg + tlv_at + 4)};
}

}  // namespace span

#endif  // SPAN_UTILS_PEER_FORMATS_H
