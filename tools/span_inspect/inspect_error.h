// How span-inspect reports what stops it: malformed input (exit 1) and bad usage (exit 2).
#ifndef TOOLS_SPAN_INSPECT_INSPECT_ERROR_H
#define TOOLS_SPAN_INSPECT_INSPECT_ERROR_H

#include <stdexcept>
#include <string>

namespace span_inspect {

// Input that cannot be what it was said to be. The message names the place ("... at offset 37").
struct malformed_input : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command line that span-inspect does not understand.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_INSPECT_ERROR_H
