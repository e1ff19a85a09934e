// The bytes that span-inspect looks at: a file's raw bytes, or hex text (standard input, or a
// file with --hex) in the forms engineers paste: bare hex, C arrays, xxd and hexdump -C dumps.
#ifndef TOOLS_SPAN_INSPECT_INPUT_H
#define TOOLS_SPAN_INSPECT_INPUT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace span_inspect {

// Where the bytes come from: `path` empty or "-" is standard input.
struct input_source {
    std::string path;
    bool hex = false;  // the text of `path` is hex (standard input always is)
};

// The bytes of the source; throws malformed_input when it cannot be read or is not hex.
[[nodiscard]] std::vector<std::uint8_t> read_input(const input_source &source);

// The bytes that hex text spells. Accepted, decided by the first line that holds anything:
//  - an xxd dump ("00000010: 4142 4344  ABCD"): the offset and the character column are skipped;
//  - a hexdump -C dump ("00000010  41 42 43 44  |ABCD|"), "*" lines for repeated rows and
//    the closing offset line included;
//  - otherwise bare hex: pairs of digits, separated or not by blanks or commas, each group
//    optionally prefixed with 0x, with "#" starting a comment that runs to the end of the line.
// A dump's offsets must agree with the bytes before them. Throws malformed_input naming the
// line and column of the first thing that is not hex.
[[nodiscard]] std::vector<std::uint8_t> parse_hex(std::string_view text);

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_INPUT_H
