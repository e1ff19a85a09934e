/* Builds FIB, ACL and FC-forwarding messages the way those components send them, in the v1
 * form or the TLV form, for the tests, the fuzz targets, the cross-endian sample and the demo
 * client. */
#ifndef SPAN_TESTS_SUPPORT_PEER_MSG_BUILD_H
#define SPAN_TESTS_SUPPORT_PEER_MSG_BUILD_H

#include <stddef.h>
#include <stdint.h>

#include "span_utils.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum peer_format { PEER_FIB, PEER_ACL, PEER_FCFWD } peer_format_t;

/* The selector that makes the receiving adapter read the v1 form or the TLV form. */
int32_t peer_msg_selector(peer_format_t format, int tlv_form);

/* Writes a message of `format` into buf[0, cap): the v1 form carries `v1` (host form, converted
 * to network form here); the TLV form carries the TLV encoding of `info` behind `gap` filler
 * units (bytes for FIB, four-byte entries for ACL, none for FC forwarding). Returns the
 * message's length, or 0 when it does not fit or cannot be encoded. */
size_t peer_msg_build(peer_format_t format, int tlv_form, const span_src_port_cfg_t *v1,
                      const span_ssn_if_hw_prg_info_t *info, uint32_t gap, uint8_t *buf, size_t cap);

/* The TLV form as a peer of a newer version sends it: the encoding of `info` with one field
 * more at its end, number `field_num` (above this build's), a 4-byte value `value`, and the
 * record header's fields length grown to match. Returns the message's length, or 0. */
size_t peer_msg_build_newer(peer_format_t format, const span_ssn_if_hw_prg_info_t *info, uint32_t gap,
                            uint32_t field_num, uint32_t value, uint8_t *buf, size_t cap);

/* The adapter that reads a message of `format`, without and with the message's length. */
uint32_t peer_msg_extract(peer_format_t format, int32_t selector, const uint8_t *msg,
                          span_ssn_if_hw_prg_info_t *info);
uint32_t peer_msg_extract_len(peer_format_t format, int32_t selector, const uint8_t *msg, uint32_t msg_len,
                              span_ssn_if_hw_prg_info_t *info);

const char *peer_msg_format_name(peer_format_t format);

#ifdef __cplusplus
}
#endif

#endif /* SPAN_TESTS_SUPPORT_PEER_MSG_BUILD_H */
