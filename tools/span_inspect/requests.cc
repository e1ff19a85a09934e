// `request`: an FV port request payload, as the library sends it to the FV port service.
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "inspect_error.h"
#include "span_decode/field_table.h"
#include "span_decode/fv_port_payload.h"
#include "span_decode/fv_port_requests.h"

namespace span_inspect {

namespace {

// Accepts the short kind or the payload's type name. The reference points into what
// fv_port_requests() returns, and inspect_request keeps its address, so that list must outlive the
// call.
const span_decode::fv_port_request &request_of(const std::string &what) {
    for (const span_decode::fv_port_request &r : span_decode::fv_port_requests())
        if (what == r.kind || what == r.payload->type_name) return r;
    throw usage_error("request: \"" + what + "\" is not a request: pre-init or cleanup");
}

}  // namespace

int inspect_request(const invocation &call) {
    const span_decode::fv_port_request *request = &request_of(call.what);
    const std::vector<std::uint8_t> bytes = read_input(call.source);
    json doc = {{"kind", "request"},
                {"what", request->kind},
                {"type", request->payload->type_name},
                {"opcode", request->opcode},
                {"size", bytes.size()}};
    // Both ways of output below read the payload by its layout, so the size must be settled first.
    sized_or_document(call, doc, "request " + std::string(request->kind), *request->payload, bytes);
    if (call.json) {
        // Requests are read as big-endian with no option to change it, and build_request writes
        // them the same way.
        doc["fields"] = fields_json(span_decode::rows_of(*request->payload, bytes, std::endian::big));
        doc["faults"] = json::array();
        print_document(doc);
        return 0;
    }
    span_decode_print_fv_port_request(stdout, request->opcode, data_of(bytes), bytes.size());
    return 0;
}

// Writes the fields into a payload of full size, which starts out zeroed. A document without
// "fields", as a failed size check leaves, needs no "what" and yields just its "unread" bytes.
std::vector<std::uint8_t> build_request(const json &doc) {
    std::vector<std::uint8_t> out;
    if (doc::has(doc, "fields")) {
        const span_decode::layout &payload = *request_of(doc::text(doc, "", "what")).payload;
        out.resize(payload.size);
        doc::write_fields(payload, doc["fields"], "/fields", std::endian::big, out);
    }
    doc::append_piece(doc, "", "unread", out);
    return out;
}

}  // namespace span_inspect
