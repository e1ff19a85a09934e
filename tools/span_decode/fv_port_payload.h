/* FV port request payloads, printed field by field: the one decoding of them that the FV port
 * service and span-inspect share. C99 and C++. */
#ifndef TOOLS_SPAN_DECODE_FV_PORT_PAYLOAD_H
#define TOOLS_SPAN_DECODE_FV_PORT_PAYLOAD_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the request with `opcode` is ("pre-init configuration", "cleanup"), or NULL for an
 * opcode that is no FV port request. */
const char *span_decode_fv_port_request_name(uint32_t opcode);

/* The payload size of the request with `opcode`, or 0 for an opcode that is no FV port
 * request. */
size_t span_decode_fv_port_payload_bytes(uint32_t opcode);

/* Prints the payload of the request with `opcode` to `out` as a table of its fields, each line
 * indented by two spaces. A payload of an unknown opcode, or not of its request's size, is
 * printed in hex rows instead, after a line that says why. */
void span_decode_print_fv_port_payload(FILE *out, uint32_t opcode, const unsigned char *payload, size_t length);

/* Prints the payload of the request with `opcode` as span-inspect's `request` command does: one
 * line naming the request, its payload type, opcode and size, then the table of
 * span_decode_print_fv_port_payload. */
void span_decode_print_fv_port_request(FILE *out, uint32_t opcode, const unsigned char *payload, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* TOOLS_SPAN_DECODE_FV_PORT_PAYLOAD_H */
