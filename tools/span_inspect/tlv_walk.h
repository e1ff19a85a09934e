// Walking a TLV encoding field by field through the library's iterator operations, for the
// `tlv` command and for saying where a message's encoding went wrong.
#ifndef TOOLS_SPAN_INSPECT_TLV_WALK_H
#define TOOLS_SPAN_INSPECT_TLV_WALK_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace span_inspect {

// Prints, as a table, the fields of the encoding of record kind `what` ("ssn-if", as `tlv`
// names them) in `tlv`, as the library's iterator operations walk them, nested records opened
// up; offsets are counted from `base`. Returns why the walk stopped early, naming the offset
// and the engine's code ("truncated field header at offset 37 (0x544c0003 TLVU_ERR_TRUNCATED: ...)"),
// or nothing when the whole encoding was walked.
[[nodiscard]] std::optional<std::string> print_tlv_walk(std::string_view what, std::span<const std::uint8_t> tlv,
                                                        std::uint64_t base);

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_TLV_WALK_H
