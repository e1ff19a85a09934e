/* Peer messages as the FIB, ACL and FC-forwarding components lay them out, by the offsets that
 * span_utils.h documents. Words in the messages are big-endian, the switch's order. */
#include "peer_msg_build.h"

#include <string.h>

#include "tlvu/tlvu.h"

/* Builds test messages in a caller's buffer and passes messages to the library's extractors, with
   the layout chosen by format. peer_msg_build writes either a converted v1 struct at the start of
   the buffer or an encoding at the format's TLV offset. peer_msg_build_newer calls it for the
   second form, then appends one field. The selector from peer_msg_selector must be asked for with
   the same format and form as the message, since the extractors take it beside the bytes. Both
   builders return the message length, or 0 on failure. */
static void put_big32(uint8_t *at, uint32_t v) {
    at[0] = (uint8_t)(v >> 24);
    at[1] = (uint8_t)(v >> 16);
    at[2] = (uint8_t)(v >> 8);
    at[3] = (uint8_t)v;
}

int32_t peer_msg_selector(peer_format_t format, int tlv_form) {
    switch (format) {
    case PEER_FIB: return tlv_form ? 0 : SPAN_FIB_MSG_V1_SELECTOR;
    case PEER_ACL: return tlv_form ? 0 : SPAN_ACL_MSG_V1_SELECTOR;
    case PEER_FCFWD: return tlv_form ? SPAN_FCFWD_MSG_TLV_SELECTOR : 1;
    }
    return 0;
}

const char *peer_msg_format_name(peer_format_t format) {
    switch (format) {
    case PEER_FIB: return "FIB";
    case PEER_ACL: return "ACL";
    case PEER_FCFWD: return "FC-fwd";
    }
    return "?";
}

size_t peer_msg_build(peer_format_t format, int tlv_form, const span_src_port_cfg_t *v1,
                      const span_ssn_if_hw_prg_info_t *info, uint32_t gap, uint8_t *buf, size_t cap) {
    size_t tlv_at;
    uint32_t tlv_len, written = 0;
    if (cap < sizeof(span_src_port_cfg_t) + 16) return 0;
    memset(buf, 0x5E, cap); /* filler that decodes to nothing sensible */
    if (!tlv_form) {
        span_src_port_cfg_t wire;
        /* Zeroed first, so that bytes the conversion leaves alone, such as padding, go out as zero
           and not as stack contents. */
        memset(&wire, 0, sizeof wire);
        if (span_src_port_cfg_hton(&wire, v1) != 0) return 0;
        memcpy(buf, &wire, sizeof wire);
        return sizeof wire;
    }
    switch (format) {
    case PEER_FIB:
        put_big32(buf + SPAN_FIB_MSG_N_OFFSET, gap);
        /* The gap written in the message and the encoding's position must agree: a gap of 3 is
           stored as 00 00 00 03 and moves the encoding 3 units past the base. */
        tlv_at = SPAN_FIB_MSG_TLV_BASE + SPAN_FIB_MSG_N_UNIT * (size_t)gap;
        break;
    case PEER_ACL:
        put_big32(buf + SPAN_ACL_MSG_N_OFFSET, gap);
        tlv_at = SPAN_ACL_MSG_TLV_BASE + SPAN_ACL_MSG_N_UNIT * (size_t)gap;
        break;
    default:
        /* This layout has a fixed TLV offset, so gap is ignored. */
        tlv_at = SPAN_FCFWD_MSG_TLV_OFFSET;
        break;
    }
    tlv_len = span_ssn_if_hw_prg_info_get_tlv_sz(info);
    /* Checked before encoding, because the encoder is told only tlv_len and knows nothing of cap. */
    if (tlv_len == 0 || tlv_at + tlv_len > cap) return 0;
    if (span_ssn_if_hw_prg_info_to_tlv(info, buf + tlv_at, tlv_len, sizeof *info, &written, 0) != 0) return 0;
    return tlv_at + written;
}

size_t peer_msg_build_newer(peer_format_t format, const span_ssn_if_hw_prg_info_t *info, uint32_t gap,
                            uint32_t field_num, uint32_t value, uint8_t *buf, size_t cap) {
    enum { FIELD_BYTES = 8 + 4 }; /* a field header (number, value length), then the value */
    const uint32_t tlv_len = span_ssn_if_hw_prg_info_get_tlv_sz(info);
    /* v1 may be null here because the TLV form never reads it. */
    const size_t len = peer_msg_build(format, 1, NULL, info, gap, buf, cap);
    uint8_t *record_header;
    if (len == 0 || len + FIELD_BYTES > cap) return 0;
    /* The encoding is the message's last bytes: the new field goes behind it. */
    record_header = buf + len - tlv_len;
    /* The field takes 12 bytes: its number at len, the value length 4 at len + 4, and the value at
       len + 8. */
    put_big32(buf + len, field_num);
    put_big32(buf + len + 4, 4);
    put_big32(buf + len + 8, value);
    /* The record's length word leaves out its own header, so it becomes the old body plus 12; a
       body of 40 bytes is now announced as 52. Without this the new field would lie outside the
       record. */
    put_big32(record_header + 4, tlv_len - TLVU_RECORD_HEADER_BYTES + FIELD_BYTES);
    return len + FIELD_BYTES;
}

uint32_t peer_msg_extract(peer_format_t format, int32_t selector, const uint8_t *msg,
                          span_ssn_if_hw_prg_info_t *info) {
    switch (format) {
    case PEER_FIB: return span_fib_ssn_if_hw_prg_info_to_struct(selector, msg, info);
    case PEER_ACL: return span_acl_ssn_if_hw_prg_info_to_struct(selector, msg, info);
    case PEER_FCFWD: return span_fcfwd_ssn_if_hw_prg_info_to_struct(selector, msg, info);
    }
    /* Reached only for a format outside the enum; the message is not read. */
    return SPAN_ERR_NULL_ARG;
}

uint32_t peer_msg_extract_len(peer_format_t format, int32_t selector, const uint8_t *msg, uint32_t msg_len,
                              span_ssn_if_hw_prg_info_t *info) {
    /* Unlike peer_msg_extract, these variants are also given the message's length. */
    switch (format) {
    case PEER_FIB: return span_fib_ssn_if_hw_prg_info_to_struct_len(selector, msg, msg_len, info);
    case PEER_ACL: return span_acl_ssn_if_hw_prg_info_to_struct_len(selector, msg, msg_len, info);
    case PEER_FCFWD: return span_fcfwd_ssn_if_hw_prg_info_to_struct_len(selector, msg, msg_len, info);
    }
    return SPAN_ERR_NULL_ARG;
}
