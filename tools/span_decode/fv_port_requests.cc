// The FV port requests that libspan_utils sends.
#include "span_decode/fv_port_requests.h"

#include <array>

#include "span_utils.h"

namespace span_decode {
namespace {

// Holds the constant table that ties each request's names and opcode to its payload layout, and
// searches it by opcode.
const std::array requests{
    fv_port_request{"pre-init", "pre-init configuration", SPAN_FV_PORT_PRE_INIT_CFG_OPCODE, &fv_port_pre_init_cfg_msg},
    fv_port_request{"cleanup", "cleanup", SPAN_FV_PORT_CLEANUP_OPCODE, &fv_port_cleanup_msg},
};

}  // namespace

std::span<const fv_port_request> fv_port_requests() { return requests; }

// The result points into the constant table, so it stays valid and must not be freed.
const fv_port_request *fv_port_request_by_opcode(std::uint32_t opcode) {
    for (const fv_port_request &request : requests)
        if (request.opcode == opcode) return &request;
    return nullptr;
}

}  // namespace span_decode
