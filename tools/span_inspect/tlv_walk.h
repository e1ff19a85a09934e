// Walking a TLV encoding field by field through the library's iterator operations, for the
// `tlv` command and for saying where a message's encoding went wrong.
#ifndef TOOLS_SPAN_INSPECT_TLV_WALK_H
#define TOOLS_SPAN_INSPECT_TLV_WALK_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace span_inspect {

// Why the encoding of record kind `what` ("ssn-if", as `tlv` names them) at `tlv` does not
// decode, `code` being the engine's result, with the offset where the walk stopped counted from
// `base`: "truncated field header at offset 37".
[[nodiscard]] std::string tlv_fault(std::string_view what, std::span<const std::uint8_t> tlv, std::uint64_t base,
                                    std::uint32_t code);

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_TLV_WALK_H
