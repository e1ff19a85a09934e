// The bytes that span-inspect looks at: a file's raw bytes, or hex text (standard input for
// every command but assert-log, and any input with --hex) in the forms that hex_input.h reads.
#ifndef TOOLS_SPAN_INSPECT_INPUT_H
#define TOOLS_SPAN_INSPECT_INPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "hex_input.h"

namespace span_inspect {

enum class input_format : std::uint8_t {
    raw,     // the bytes themselves
    hex,     // hex text that spells them
    detect,  // raw when the input holds a zero byte or begins with a line feed, as no hex text
             // does (an assertion log does both); hex otherwise
};

// Where the bytes come from: `path` empty or "-" is standard input.
struct input_source {
    std::string path;
    input_format format = input_format::raw;
};

[[nodiscard]] bool reads_stdin(const input_source &source);
// "standard input", or the path.
[[nodiscard]] std::string name_of(const input_source &source);

// The bytes of the source, at most kMaxInputBytes of them, and at most kMaxInputBytes of hex
// text read. Hex is read a line at a time, so that the text is never held whole. Throws
// malformed_input, naming the input, when it cannot be read, is larger, or is not hex (with the
// line and column).
[[nodiscard]] std::vector<std::uint8_t> read_input(const input_source &source);

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_INPUT_H
