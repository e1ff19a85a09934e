// The FV port requests, by opcode, and their payloads' tables for C callers.
#include "span_decode/fv_port_payload.h"

#include <bit>
#include <cinttypes>
#include <span>

#include "span_decode/field_table.h"
#include "span_decode/fv_port_requests.h"

// Answers C callers' questions about a request by looking its opcode up in the request table,
// where a null result means an unknown opcode. The printing function joins that lookup to the
// field table: rows_of and print_rows for a payload of the right size, hex_lines for anything
// else.
extern "C" const char *span_decode_fv_port_request_name(uint32_t opcode) {
    const span_decode::fv_port_request *request = span_decode::fv_port_request_by_opcode(opcode);
    return request != nullptr ? request->what : nullptr;
}

extern "C" size_t span_decode_fv_port_payload_bytes(uint32_t opcode) {
    const span_decode::fv_port_request *request = span_decode::fv_port_request_by_opcode(opcode);
    return request != nullptr ? request->payload->size : 0;
}

extern "C" void span_decode_print_fv_port_payload(FILE *out, uint32_t opcode, const unsigned char *payload,
                                                  size_t length) {
    const std::span<const std::uint8_t> bytes(payload, length);
    const span_decode::fv_port_request *request = span_decode::fv_port_request_by_opcode(opcode);
    if (request != nullptr && length == request->payload->size) {
        span_decode::print_rows(out, span_decode::rows_of(*request->payload, bytes, std::endian::big));
        return;
    }
    if (request != nullptr)
        std::fprintf(out, "  payload is not the %" PRIu32 " bytes of this request:\n", request->payload->size);
    for (const std::string &line : span_decode::hex_lines(bytes)) std::fprintf(out, "  %s\n", line.c_str());
}

extern "C" void span_decode_print_fv_port_request(FILE *out, uint32_t opcode, const unsigned char *payload,
                                                  size_t length) {
    const span_decode::fv_port_request *request = span_decode::fv_port_request_by_opcode(opcode);
    if (request != nullptr) {
        const std::string_view type = request->payload->type_name;
        std::fprintf(out, "%s request payload (%.*s, opcode %" PRIu32 "), %zu bytes, big-endian:\n", request->what,
                     static_cast<int>(type.size()), type.data(), request->opcode, length);
    }
    span_decode_print_fv_port_payload(out, opcode, payload, length);
}
