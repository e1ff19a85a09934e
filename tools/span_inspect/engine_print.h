// The lines that the TLV engine's error printer was handed while span-inspect ran, held back
// so that a fault span-inspect reports itself is reported once.
#ifndef TOOLS_SPAN_INSPECT_ENGINE_PRINT_H
#define TOOLS_SPAN_INSPECT_ENGINE_PRINT_H

#include <string>

namespace span_inspect {

// The lines held since the last call, and forgets them.
[[nodiscard]] std::string take_engine_lines();

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_ENGINE_PRINT_H
