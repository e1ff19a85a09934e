// The two FV port requests: what each is called, its opcode and its payload's layout.
#ifndef TOOLS_SPAN_DECODE_FV_PORT_REQUESTS_H
#define TOOLS_SPAN_DECODE_FV_PORT_REQUESTS_H

#include <cstdint>
#include <span>
#include <string_view>

#include "span_decode/layouts.h"

namespace span_decode {

struct fv_port_request {
    std::string_view kind;  // as span-inspect names it: "pre-init", "cleanup"
    const char *what;       // "pre-init configuration", "cleanup"
    std::uint32_t opcode;
    const layout *payload;  // big-endian, byte-packed
};

[[nodiscard]] std::span<const fv_port_request> fv_port_requests();
[[nodiscard]] const fv_port_request *fv_port_request_by_opcode(std::uint32_t opcode);

}  // namespace span_decode

#endif  // TOOLS_SPAN_DECODE_FV_PORT_REQUESTS_H
