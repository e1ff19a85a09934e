// The one form in which the library reports a failed TLV operation (internal, not installed).
#ifndef SPAN_UTILS_TLV_REPORT_H
#define SPAN_UTILS_TLV_REPORT_H

#include <cstdint>

#include "tlvu/tlvu.h"

namespace span {

// Prints a non-zero `code` once, under the exported operation's own name, through the engine's
// error printer, and hands it back unchanged.
[[nodiscard]] inline std::uint32_t reported(const char *operation, std::uint32_t code) {
    if (code != 0) tlvu_error_print("%s: ERR 0x%x\n", operation, code);
    return code;
}

}  // namespace span

#endif  // SPAN_UTILS_TLV_REPORT_H
