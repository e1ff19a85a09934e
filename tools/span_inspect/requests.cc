// `request`: an FV port request payload, as the library sends it to the FV port service.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "inspect_error.h"
#include "span_decode/field_table.h"
#include "span_decode/fv_port_requests.h"

namespace span_inspect {

// Unlike inspect_record, this runs no library conversion: the rows come straight from the
// payload's bytes.
int inspect_request(const invocation &call) {
    const span_decode::fv_port_request *request = nullptr;
    // Either the request's kind or its payload's type name selects it. The loop runs on after a
    // match, so a later match would replace an earlier one.
    for (const span_decode::fv_port_request &r : span_decode::fv_port_requests())
        if (call.what == r.kind || call.what == r.payload->type_name) request = &r;
    if (request == nullptr) throw usage_error("request: \"" + call.what + "\" is not a request: pre-init or cleanup");
    const std::vector<std::uint8_t> bytes = read_input(call.source);
    require_size("request " + std::string(request->kind), *request->payload, bytes);
    std::printf("%s request payload (%s, opcode %" PRIu32 "), %zu bytes, big-endian:\n", request->what,
                std::string(request->payload->type_name).c_str(), request->opcode, bytes.size());
    // The order is fixed, whatever the machine's own: a four-byte field of 00 00 00 05 shows 5
    // everywhere.
    span_decode::print_rows(stdout, span_decode::rows_of(*request->payload, bytes, span_decode::byte_order::big));
    return 0;
}

}  // namespace span_inspect
