// Where the FIB, ACL and FC-forwarding message formats keep the session-interface record
// (internal, not installed): the adapters read messages by these descriptions, and the
// debugging tools say by them where the adapters read.
#ifndef SPAN_UTILS_PEER_FORMATS_H
#define SPAN_UTILS_PEER_FORMATS_H

#include <cstdint>
#include <optional>

#include "byte_order.h"
#include "span_utils.h"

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

// The numbers are the public header's, which documents them for the peers.
inline constexpr peer_format kFib{[](std::int32_t s) { return s == SPAN_FIB_MSG_V1_SELECTOR; }, SPAN_FIB_MSG_N_OFFSET,
                                  SPAN_FIB_MSG_TLV_BASE, SPAN_FIB_MSG_N_UNIT};
inline constexpr peer_format kAcl{[](std::int32_t s) { return s == SPAN_ACL_MSG_V1_SELECTOR; }, SPAN_ACL_MSG_N_OFFSET,
                                  SPAN_ACL_MSG_TLV_BASE, SPAN_ACL_MSG_N_UNIT};
inline constexpr peer_format kFcFwd{[](std::int32_t s) { return s != SPAN_FCFWD_MSG_TLV_SELECTOR; }, std::nullopt,
                                    SPAN_FCFWD_MSG_TLV_OFFSET, 0};

inline constexpr std::uint32_t kV1Bytes = sizeof(span_src_port_cfg_t);
static_assert(kV1Bytes == 532);

// Offset of the TLV encoding, in 64 bits so that no n can wrap it. The word n, where the format
// has one, must lie inside the message.
[[nodiscard]] inline std::uint64_t tlv_offset(const peer_format &format, const std::uint8_t *msg) {
    if (!format.n_offset) return format.tlv_base;
    const std::uint64_t n = load_big<std::uint32_t>(msg + *format.n_offset);
    return format.tlv_base + format.n_unit * n;
}

}  // namespace span

#endif  // SPAN_UTILS_PEER_FORMATS_H
