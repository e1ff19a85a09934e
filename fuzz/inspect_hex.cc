// Fuzz target of span-inspect's hex reader. Any text is either refused, with the line and
// column of the fault, or spells at most the reader's limit of bytes; and the bytes it spells,
// written out again in each form that the reader knows (bare hex, xxd, hexdump -C with its "*"
// lines, xxd -i), read back as the same bytes.
// Input: the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_tables.h"
#include "hex_input.h"
#include "inspect_error.h"

namespace {

// Small enough that a "*" line fills it quickly; round trips only of what writes out quickly.
constexpr std::size_t kLimit = std::size_t{1} << 20;
constexpr std::size_t kRoundTripMax = std::size_t{1} << 14;

using bytes = std::vector<std::uint8_t>;

void append(std::string &text, const char *format, unsigned value) {
    char piece[16];
    std::snprintf(piece, sizeof piece, format, value);
    text += piece;
}

[[nodiscard]] char shown(std::uint8_t b) { return b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.'; }

std::string bare(const bytes &b) {
    std::string text;
    for (std::size_t i = 0; i < b.size(); ++i) append(text, i % 16 == 15 ? "%02x\n" : "%02x ", b[i]);
    return text + "\n";
}

std::string xxd(const bytes &b) {
    std::string text;
    for (std::size_t row = 0; row < b.size(); row += 16) {
        append(text, "%08x:", static_cast<unsigned>(row));
        std::string chars;
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i % 2 == 0) text += ' ';
            if (i < b.size()) {
                append(text, "%02x", b[i]);
                chars += shown(b[i]);
            } else {
                text += "  ";
            }
        }
        text += "  " + chars + "\n";
    }
    return text;
}

// Rows equal to the row before them become one "*" line, and the offset after the last row
// closes the dump, as hexdump -C prints them.
std::string hexdump(const bytes &b) {
    std::string text;
    bool starred = false;
    for (std::size_t row = 0; row < b.size(); row += 16) {
        const std::size_t end = std::min(b.size(), row + 16);
        if (row >= 16 && end - row == 16 && std::equal(b.begin() + row, b.begin() + end, b.begin() + (row - 16))) {
            if (!starred) text += "*\n";
            starred = true;
            continue;
        }
        starred = false;
        append(text, "%08x ", static_cast<unsigned>(row));
        std::string chars;
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i % 8 == 0) text += ' ';
            if (i < end) {
                append(text, "%02x ", b[i]);
                chars += shown(b[i]);
            } else {
                text += "   ";
            }
        }
        text += " |" + chars + "|\n";
    }
    if (!b.empty()) append(text, "%08x\n", static_cast<unsigned>(b.size()));
    return text;
}

std::string xxd_include(const bytes &b) {
    std::string text = "unsigned char fuzz_bin[] = {\n";
    for (std::size_t i = 0; i < b.size(); ++i) {
        text += i % 12 == 0 ? "  " : " ";
        append(text, i + 1 == b.size() ? "0x%02x" : "0x%02x,", b[i]);
        if (i % 12 == 11 || i + 1 == b.size()) text += "\n";
    }
    text += "};\nunsigned int fuzz_bin_len = ";
    append(text, "%u;\n", static_cast<unsigned>(b.size()));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    bytes spelled;
    try {
        spelled = span_inspect::parse_hex(text, kLimit);
    } catch (const span_inspect::malformed_input &e) {
        SPAN_FUZZ_REQUIRE(std::string_view(e.what()).substr(0, 5) == "line ");
        return 0;
    }
    SPAN_FUZZ_REQUIRE(spelled.size() <= kLimit);
    if (spelled.size() > kRoundTripMax) return 0;
    for (std::string (*form)(const bytes &) : {bare, xxd, hexdump, xxd_include})
        SPAN_FUZZ_REQUIRE(span_inspect::parse_hex(form(spelled), kLimit) == spelled);
    return 0;
}
