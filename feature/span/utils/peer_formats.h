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
// word: at tlv_base itself). `adapter` names the exported function that reads the format
// without a length, which reports under that name.
struct peer_format {
    bool (*picks_v1)(std::int32_t selector);
    std::optional<std::uint32_t> n_offset;
    std::uint32_t tlv_base;
    std::uint32_t n_unit;
    const char *adapter;
};

// The numbers are the public header's, which documents them for the peers.
inline constexpr peer_format kFib{[](std::int32_t s) { return s == SPAN_FIB_MSG_V1_SELECTOR; }, SPAN_FIB_MSG_N_OFFSET,
                                  SPAN_FIB_MSG_TLV_BASE, SPAN_FIB_MSG_N_UNIT, "span_fib_ssn_if_hw_prg_info_to_struct"};
inline constexpr peer_format kAcl{[](std::int32_t s) { return s == SPAN_ACL_MSG_V1_SELECTOR; }, SPAN_ACL_MSG_N_OFFSET,
                                  SPAN_ACL_MSG_TLV_BASE, SPAN_ACL_MSG_N_UNIT, "span_acl_ssn_if_hw_prg_info_to_struct"};
inline constexpr peer_format kFcFwd{[](std::int32_t s) { return s != SPAN_FCFWD_MSG_TLV_SELECTOR; }, std::nullopt,
                                    SPAN_FCFWD_MSG_TLV_OFFSET, 0, "span_fcfwd_ssn_if_hw_prg_info_to_struct"};

inline constexpr std::uint32_t kV1Bytes = sizeof(span_src_port_cfg_t);
static_assert(kV1Bytes == 532);

// The v1 record and the word n of every format lie inside the longest message there can be.
static_assert(kV1Bytes <= SPAN_PEER_MSG_MAX_BYTES);
static_assert(*kFib.n_offset + sizeof(std::uint32_t) <= SPAN_PEER_MSG_MAX_BYTES &&
              *kAcl.n_offset + sizeof(std::uint32_t) <= SPAN_PEER_MSG_MAX_BYTES);

// Offset of the TLV encoding, in 64 bits so that no n can wrap it (4 * (2^32 - 1) + 540 < 2^35).
// The word n, where the format has one, must lie inside the message.
[[nodiscard]] inline std::uint64_t tlv_offset(const peer_format &format, const std::uint8_t *msg) {
    if (!format.n_offset) return format.tlv_base;
    const std::uint64_t n = load_big<std::uint32_t>(msg + *format.n_offset);
    return format.tlv_base + format.n_unit * n;
}

// Whether tlv_len bytes at tlv_at end within the first msg_len bytes of a message.
[[nodiscard]] constexpr bool encoding_within(std::uint64_t tlv_at, std::uint64_t tlv_len, std::uint64_t msg_len) {
    return tlv_at <= msg_len && tlv_len <= msg_len - tlv_at;
}

// The bytes of the TLV encoding at `tlv_at` that a length-aware adapter reads: its record
// header, then the fields length that the header's last four bytes give. A peer of another
// version encodes more or fewer fields than this build, so only its own header tells how long
// its encoding is. When the message ends before the header does, the header alone.
[[nodiscard]] inline std::uint64_t tlv_extent(const std::uint8_t *msg, std::uint32_t msg_len, std::uint64_t tlv_at) {
    if (tlv_at + TLVU_RECORD_HEADER_BYTES > msg_len) return TLVU_RECORD_HEADER_BYTES;
    return TLVU_RECORD_HEADER_BYTES + std::uint64_t{load_big<std::uint32_t>(msg + tlv_at + 4)};
}

}  // namespace span

#endif  // SPAN_UTILS_PEER_FORMATS_H
