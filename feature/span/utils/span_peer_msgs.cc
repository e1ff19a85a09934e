// Session-interface information out of the FIB, ACL and FC-forwarding messages, in the v1 form
// or the TLV form. Each message format is one description; one routine serves all three.
#include <cstdint>
#include <cstring>

#include "peer_formats.h"
#include "span_utils.h"
#include "tlv_report.h"
#include "tlvu/tlvu.h"
#include "v1_mapping.h"
#include "vsan_set.h"

namespace span {
namespace {

// Every TLV decoding fills a freshly reset record, so that the fields an encoding does not
// carry read the same whatever the record held.
void reset_info(span_ssn_if_hw_prg_info_t &info) {
    std::memset(&info, 0, sizeof info);
    reset_vsans(info.f13_vsans);
}

// Resets `info` and returns the length of the reset record's encoding.
std::uint32_t reset_and_size(span_ssn_if_hw_prg_info_t &info) {
    reset_info(info);
    return span_ssn_if_hw_prg_info_get_tlv_sz(&info);
}

// Decodes tlv[0, tlv_len) into `info`, which the caller has just reset; the table's
// initialiser runs before the fields are decoded.
std::uint32_t decode_into_reset(const std::uint8_t *tlv, std::uint32_t tlv_len, span_ssn_if_hw_prg_info_t *info) {
    void *record_ref = info;
    return span_ssn_if_hw_prg_info_to_struct(&record_ref, tlv, tlv_len, TLVU_DECODE_INIT);
}

// Reads a message of unknown length, which can be no longer than the longest the messaging
// service carries: an encoding that n places past that is refused, in the printed form of a
// failed decoding, before its address is even formed.
std::uint32_t extract(const peer_format &format, std::int32_t selector, const std::uint8_t *msg,
                      span_ssn_if_hw_prg_info_t *info) {
    if (format.picks_v1(selector)) {
        span_src_port_cfg_t v1;
        std::memcpy(&v1, msg, sizeof v1);  // a peer's message need not be aligned
        return span_set_ssn_if_hw_prg_info_to_struct_from_v1(&v1, info);
    }
    const std::uint32_t tlv_len = reset_and_size(*info);
    const std::uint64_t tlv_at = tlv_offset(format, msg);
    if (!encoding_within(tlv_at, tlv_len, SPAN_PEER_MSG_MAX_BYTES))
        return reported(format.adapter, SPAN_ERR_MSG_TOO_SHORT);
    return decode_into_reset(msg + tlv_at, tlv_len, info);
}

// The legacy adapters: no message length, and the result of the decoding is dropped.
std::uint32_t adapt(const peer_format &format, std::int32_t selector, const std::uint8_t *msg,
                    span_ssn_if_hw_prg_info_t *info) {
    if (msg == nullptr || info == nullptr) return 0;
    (void)extract(format, selector, msg, info);
    return 0;
}

// The length-aware adapters: every byte read must lie inside msg[0, msg_len). The TLV
// encoding is as long as its own record header says, so that a peer of another version, with
// more fields or fewer, is read whole; every check comes before `info` is written.
std::uint32_t adapt_bounded(const peer_format &format, std::int32_t selector, const std::uint8_t *msg,
                            std::uint32_t msg_len, span_ssn_if_hw_prg_info_t *info) {
    if (msg == nullptr || info == nullptr) return SPAN_ERR_NULL_ARG;
    if (format.picks_v1(selector)) {
        if (msg_len < kV1Bytes) return SPAN_ERR_MSG_TOO_SHORT;
        return extract(format, selector, msg, info);
    }
    if (format.n_offset && msg_len < *format.n_offset + sizeof(std::uint32_t)) return SPAN_ERR_MSG_TOO_SHORT;
    const std::uint64_t tlv_at = tlv_offset(format, msg);
    const std::uint64_t tlv_len = tlv_extent(msg, msg_len, tlv_at);
    if (!encoding_within(tlv_at, tlv_len, msg_len)) return SPAN_ERR_MSG_TOO_SHORT;
    return span_set_ssn_if_hw_prg_info_to_struct_len(msg + tlv_at, static_cast<std::uint32_t>(tlv_len), info);
}

}  // namespace
}  // namespace span

extern "C" {

uint32_t span_set_ssn_if_hw_prg_info_to_struct(const uint8_t *tlv, span_ssn_if_hw_prg_info_t *info) {
    if (info == nullptr) return SPAN_ERR_NULL_ARG;
    const uint32_t tlv_len = span::reset_and_size(*info);
    return span::decode_into_reset(tlv, tlv_len, info);
}

uint32_t span_set_ssn_if_hw_prg_info_to_struct_len(const uint8_t *tlv, uint32_t tlv_len,
                                                   span_ssn_if_hw_prg_info_t *info) {
    if (tlv == nullptr || info == nullptr) return SPAN_ERR_NULL_ARG;
    span::reset_info(*info);
    return span::decode_into_reset(tlv, tlv_len, info);
}

uint32_t span_set_ssn_if_hw_prg_info_to_struct_from_v1(const span_src_port_cfg_t *v1_rec,
                                                       span_ssn_if_hw_prg_info_t *info) {
    if (v1_rec == nullptr || info == nullptr) return SPAN_ERR_NULL_ARG;
    span::apply_v1_mapping(*v1_rec, *info);
    return 0;
}

uint32_t span_fib_ssn_if_hw_prg_info_to_struct(int32_t selector, const uint8_t *msg, span_ssn_if_hw_prg_info_t *info) {
    return span::adapt(span::kFib, selector, msg, info);
}

uint32_t span_acl_ssn_if_hw_prg_info_to_struct(int32_t selector, const uint8_t *msg, span_ssn_if_hw_prg_info_t *info) {
    return span::adapt(span::kAcl, selector, msg, info);
}

uint32_t span_fcfwd_ssn_if_hw_prg_info_to_struct(int32_t selector, const uint8_t *msg,
                                                 span_ssn_if_hw_prg_info_t *info) {
    return span::adapt(span::kFcFwd, selector, msg, info);
}

uint32_t span_fib_ssn_if_hw_prg_info_to_struct_len(int32_t selector, const uint8_t *msg, uint32_t msg_len,
                                                   span_ssn_if_hw_prg_info_t *info) {
    return span::adapt_bounded(span::kFib, selector, msg, msg_len, info);
}

uint32_t span_acl_ssn_if_hw_prg_info_to_struct_len(int32_t selector, const uint8_t *msg, uint32_t msg_len,
                                                   span_ssn_if_hw_prg_info_t *info) {
    return span::adapt_bounded(span::kAcl, selector, msg, msg_len, info);
}

uint32_t span_fcfwd_ssn_if_hw_prg_info_to_struct_len(int32_t selector, const uint8_t *msg, uint32_t msg_len,
                                                     span_ssn_if_hw_prg_info_t *info) {
    return span::adapt_bounded(span::kFcFwd, selector, msg, msg_len, info);
}

}  // extern "C"
