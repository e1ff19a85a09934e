// Walking a TLV encoding field by field through the library's iterator operations, for the
// `tlv` command and for saying where a message's encoding went wrong.
#ifndef TOOLS_SPAN_INSPECT_TLV_WALK_H
#define TOOLS_SPAN_INSPECT_TLV_WALK_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json_doc.h"

namespace span_inspect {

// The walk of one encoding.
struct walked_encoding {
    // Why the walk stopped early, naming the offset and the engine's code ("truncated field
    // header at offset 37 (0x544c0003 TLVU_ERR_TRUNCATED: ...)"), and that offset.
    std::optional<std::string> fault;
    std::uint64_t fault_offset = 0;
    // The encoding as a document: {"offset", "magic", "length", "fields", "unread"}; what the
    // walk did not reach is "unread", so that build_encoding gives back every byte.
    json encoding;
    std::uint64_t end = 0;  // of the encoding's field list in the input; of its bytes, if no header was read
};

// Walks the encoding of record kind `what` ("ssn-if", as `tlv` names them) in
// input[base, base + length) field by field, as the library's iterator operations walk it, nested
// records opened up; with `print`, prints the fields as a table. Offsets are the input's.
[[nodiscard]] walked_encoding walk_tlv(std::string_view what, std::span<const std::uint8_t> input, std::uint64_t base,
                                       std::uint64_t length, bool print);

// Appends the bytes of an encoding's document, as walk_tlv gives it and as it may have been
// edited: every length as long as what follows it, unless "force_length" gives another.
void build_encoding(const json &encoding, const std::string &path, std::vector<std::uint8_t> &out);

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_TLV_WALK_H
