// Fuzz target of span-inspect's `build`, which reads a JSON document that anyone may have
// written. Any text is either refused, in a line that names the document's path (or the JSON
// parser's line and column), or built into at most the bytes that span-inspect would read back.
// Input: the document's text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "commands.h"
#include "fuzz_tables.h"
#include "hex_input.h"
#include "inspect_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<std::uint8_t> built;
    try {
        built = span_inspect::build_from(text);
    } catch (const span_inspect::malformed_input &e) {
        const std::string_view what = e.what();
        SPAN_FUZZ_REQUIRE(what.substr(0, 1) == "/" || what.substr(0, 14) == "the document: " ||
                          what.substr(0, 21) == "not a JSON document: ");
        return 0;
    }
    // Every byte comes from the document, but for a "force_size" of zero bytes, itself bounded.
    SPAN_FUZZ_REQUIRE(built.size() <= size / 2 + span_inspect::kMaxInputBytes);
    return 0;
}
