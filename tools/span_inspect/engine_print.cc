// The TLV engine's error printer, as span-inspect provides it to the library. The library
// leaves the engine's functions to the process that loads it; span-inspect's own takes
// precedence over the engine library's, so that a failed decode is reported once, by
// span-inspect, with the offset where it went wrong, instead of also as the engine's bare line.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine_print.h"

namespace span_inspect {
namespace {

// Only main's thread runs the library.
std::string &held() {
    static std::string lines;
    return lines;
}

}  // namespace

std::string take_engine_lines() {
    std::string lines;
    lines.swap(held());
    return lines;
}

}  // namespace span_inspect

extern "C" __attribute__((visibility("default"), format(printf, 1, 2))) int tlvu_error_print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    char line[256];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) span_inspect::held().append(line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
    return n;
}
