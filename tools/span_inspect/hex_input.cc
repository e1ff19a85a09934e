// Hex text, line by line, in the forms that dumps and code print it.
#include "hex_input.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "inspect_error.h"

namespace span_inspect {
namespace {

// Returns -1 for anything that is no hex digit, so callers test the sign. parse_c_integer uses it
// for octal and decimal too and compares the result with its base.
[[nodiscard]] int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The line feed is left out because parse_hex has already cut the text at it.
[[nodiscard]] bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 0x7F can be.
[[nodiscard]] bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Names a character for an error message: a quote goes into double quotes to stay readable, and an
// unprintable one is given by value, a tab as "byte 0x09".
[[nodiscard]] std::string shown(char c) {
    if (c == '\'') return "\"'\"";
    if (std::isprint(static_cast<unsigned char>(c))) return std::string("'") + c + "'";
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return "byte " + std::string(text);
}

// The result views the same storage as `s`; dump_line relies on that when it subtracts the two
// data pointers to find a column.
[[nodiscard]] std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The leading run of hex digits of a line.
[[nodiscard]] std::size_t hex_run(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && hex_value(s[n]) >= 0) ++n;
    return n;
}

[[nodiscard]] std::string limit_text(std::size_t max_bytes) {
    std::string text = std::to_string(max_bytes) + (max_bytes == 1 ? " byte" : " bytes");
    // Adds the MiB figure for exact multiples alone: 1048576 gives "1048576 bytes (1 MiB)". Zero
    // is excluded because it would pass the remainder test.
    if (max_bytes != 0 && max_bytes % (std::size_t{1} << 20) == 0)
        text += " (" + std::to_string(max_bytes >> 20) + " MiB)";
    return text;
}

// A C integer literal: 0x hex, octal after a leading 0, decimal otherwise, then any of the
// suffixes u, U, l, L. A literal past 64 bits is `too_large`; its value is then meaningless.
struct c_integer {
    // When false, `bad_at` tells where the literal fails; `too_large` and `value` then carry
    // nothing.
    bool valid;
    bool too_large;
    std::uint64_t value;
    std::size_t bad_at;  // the first character that is no digit of the literal
};

// For "0x1Fu" the suffix goes first, the prefix then selects base 16, and the digits give 31.
[[nodiscard]] c_integer parse_c_integer(std::string_view token) {
    std::string_view digits = token;
    // Suffix letters are taken off in any number and order. None of them is a hex digit, so this
    // cannot eat into the value.
    while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' ||
                               digits.back() == 'L'))
        digits.remove_suffix(1);
    unsigned base = 10;
    std::size_t start = 0;
    if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        start = 2;
    } else if (digits.size() > 1 && digits[0] == '0') {
        // A lone "0" does not get here and stays decimal, while "010" is read as 8.
        base = 8;
        start = 1;
    }
    // No digits are left, as in "0x" or "u"; `bad_at` is then the end of what remains without the
    // suffix.
    if (start == digits.size()) return {false, false, 0, digits.size()};
    std::uint64_t value = 0;
    bool too_large = false;
    for (std::size_t i = start; i < digits.size(); ++i) {
        const int d = hex_value(digits[i]);
        // Catches digits that are valid in hex but not in this base: "08" fails at index 1, as
        // does "1f".
        if (d < 0 || static_cast<unsigned>(d) >= base) return {false, false, 0, i};
        const auto digit = static_cast<unsigned>(d);
        // Tested before the multiplication, which would wrap. With 1844674407370955161 read so
        // far, a final 5 still fits in 64 bits and a final 6 does not. The flag sticks, and the
        // loop goes on so that a later bad digit still makes the literal invalid.
        too_large = too_large || value > (std::numeric_limits<std::uint64_t>::max() - digit) / base;
        value = value * base + digit;
    }
    return {true, too_large, value, 0};
}

}  // namespace

// Always throws, so callers need no return after it. Columns count from 1; the line is whatever
// `line_` holds, which finish changes to point back at an earlier line.
void hex_reader::fail(std::size_t column, const std::string &what) const {
    throw malformed_input("line " + std::to_string(line_) + ", column " + std::to_string(column) + ": " + what);
}

// The limit is tested before the byte is stored, so exactly `max_bytes_` bytes are accepted and
// the next one is refused at its own column.
void hex_reader::push(std::uint8_t byte, std::size_t column) {
    if (out_.size() == max_bytes_)
        fail(column, "the bytes run past the " + limit_text(max_bytes_) + " that span-inspect reads");
    out_.push_back(byte);
}

// One group of hex digits that starts at `column`.
void hex_reader::append_group(std::string_view group, std::size_t column) {
    // The whole group is checked before a byte of it is stored. A wrong character is reported
    // ahead of an odd count, so "12g" complains about the 'g'.
    for (std::size_t i = 0; i < group.size(); ++i)
        if (hex_value(group[i]) < 0) fail(column + i, shown(group[i]) + " is not a hex digit");
    if (group.size() % 2 != 0) fail(column, "odd number of hex digits in \"" + std::string(group) + "\"");
    // The first digit of a pair is the high half: "4f" becomes 4 << 4 | 15, which is 79.
    for (std::size_t i = 0; i < group.size(); i += 2)
        push(static_cast<std::uint8_t>(hex_value(group[i]) << 4 | hex_value(group[i + 1])), column + i);
}

// Splits `area` (starting at `column`) at `is_gap` characters and appends each group.
template <class Gap>
void hex_reader::append_groups(std::string_view area, std::size_t column, Gap is_gap) {
    std::size_t i = 0;
    while (i < area.size()) {
        // Gap characters are skipped one by one, so runs of them and a trailing comma are
        // harmless.
        if (is_gap(area[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < area.size() && !is_gap(area[end])) ++end;
        const std::string_view group = area.substr(i, end - i);
        // A "0x" prefix is dropped when digits follow it; a bare "0x" is kept and fails at its
        // 'x'. The column moves along: "0x1f" at column 5 is passed on as "1f" at column 7.
        const std::size_t skip = group.size() > 2 && group[0] == '0' && (group[1] == 'x' || group[1] == 'X') ? 2 : 0;
        append_group(group.substr(skip), column + i + skip);
        i = end;
    }
}

// A '#' starts a comment that runs to the end of the line. Without one, find returns npos and
// substr keeps the whole line.
void hex_reader::bare_line(std::string_view line) {
    append_groups(line.substr(0, line.find('#')), 1, [](char c) { return is_blank(c) || c == ','; });
}

// xxd and hexdump -C: each line begins with the offset of its first byte; "*" stands for rows
// that repeat the row before it up to the next offset.
void hex_reader::dump_line(std::string_view line) {
    const std::string_view t = trimmed(line);
    if (t.empty()) return;
    const std::size_t column = static_cast<std::size_t>(t.data() - line.data()) + 1;
    // How many rows the star stands for is unknown until the next offset, so it is just noted
    // here, with its line for finish to report if no offset comes.
    if (t == "*") {
        repeating_ = true;
        star_line_ = line_;
        return;
    }
    const std::size_t run = hex_run(t);
    // Sixteen digits fill 64 bits exactly, so the shifts below cannot lose any.
    if (run == 0 || run > 16) fail(column, "a dump line must begin with its offset");
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < run; ++i) offset = offset << 4 | static_cast<std::uint64_t>(hex_value(t[i]));
    std::string_view rest = t.substr(run);
    std::size_t rest_column = column + run;
    if (form_ == form::xxd) {
        if (rest.empty() || rest.front() != ':') fail(rest_column, "expected ':' after the offset");
        rest.remove_prefix(1);
        ++rest_column;
        // The character column follows the hex after a gap of two blanks.
        if (rest.size() > 1 && rest.front() == ' ') {
            // With this blank gone, two blanks after the colon are not mistaken for the gap before
            // the character column.
            rest.remove_prefix(1);
            ++rest_column;
        }
        // The character column must go because its text can look like hex, "abcd" for instance. A
        // line without that column is kept whole.
        rest = rest.substr(0, rest.find("  "));
    } else {
        // hexdump -C also puts two blanks between the halves of a row, so the cut is made at the
        // bar instead.
        rest = rest.substr(0, rest.find('|'));
    }
    // This must come before the repeat below, which reserves and fills up to `offset`. An offset
    // equal to the limit is allowed, since a full dump may end with a line that holds just its
    // length.
    if (offset > max_bytes_) {
        char text[48];
        std::snprintf(text, sizeof text, "the dump's offset 0x%llx", static_cast<unsigned long long>(offset));
        fail(column, std::string(text) + " lies beyond the " + limit_text(max_bytes_) + " that span-inspect reads");
    }
    if (repeating_) {
        // An empty row would make the remainder divide by zero, and a smaller offset would make
        // the subtraction wrap. Divisibility lets the fill stop exactly at `offset`: with 32 bytes
        // read, a 16-byte row and offset 0x40, two copies are added.
        if (last_row_.empty() || offset < out_.size() || (offset - out_.size()) % last_row_.size() != 0)
            fail(column, "the offset after \"*\" does not continue the repeated row");
        out_.reserve(static_cast<std::size_t>(offset));
        while (out_.size() < offset) out_.insert(out_.end(), last_row_.begin(), last_row_.end());
        repeating_ = false;
    }
    // Rows must follow on without a hole or overlap, starting from offset 0, so a missing or
    // reordered line is refused.
    if (offset != out_.size()) {
        char text[96];
        std::snprintf(text, sizeof text, "the dump says offset 0x%llx, but %zu bytes came before it",
                      static_cast<unsigned long long>(offset), out_.size());
        fail(column, text);
    }
    const std::size_t before = out_.size();
    append_groups(rest, rest_column, is_blank);
    // A line with an offset and no bytes leaves the last row as it was. The row is a copy, so
    // inserting it into `out_` does not read from the vector being grown.
    if (out_.size() > before) last_row_.assign(out_.begin() + static_cast<std::ptrdiff_t>(before), out_.end());
}

void hex_reader::c_number(std::string_view token, std::size_t column) {
    const c_integer n = parse_c_integer(token);
    if (!n.valid) {
        // `bad_at` also indexes `token`, since the digits are its beginning. When it equals the
        // token's length, as for "0x", there is no character to show.
        if (n.bad_at < token.size())
            fail(column + n.bad_at, shown(token[n.bad_at]) + " is not a digit of \"" + std::string(token) + "\"");
        fail(column, "\"" + std::string(token) + "\" is not a number");
    }
    if (n.too_large || n.value > 0xFF) fail(column, std::string(token) + " does not fit in a byte");
    push(static_cast<std::uint8_t>(n.value), column);
}

// A C array: the declaration up to "{", the elements up to "}", then the declarations that
// give its length. Comments may stand anywhere, and run over lines; "#" lines are skipped.
void hex_reader::c_line(std::string_view line) {
    std::size_t i = 0;
    if (!in_comment_ && !trimmed(line).empty() && trimmed(line).front() == '#') return;
    while (i < line.size()) {
        if (in_comment_) {
            const std::size_t end = line.find("*/", i);
            if (end == std::string_view::npos) return;
            in_comment_ = false;
            i = end + 2;
            continue;
        }
        const char c = line[i];
        const std::size_t column = i + 1;
        if (is_blank(c)) {
            ++i;
            continue;
        }
        if (line.substr(i, 2) == "//") return;
        if (line.substr(i, 2) == "/*") {
            in_comment_ = true;
            comment_start_ = {line_, column};
            i += 2;
            continue;
        }
        // `token` is empty when `c` is punctuation; otherwise it is the whole word starting at
        // `c`. The cases below tell the two apart by this.
        std::size_t word = i;
        while (word < line.size() && is_word(line[word])) ++word;
        const std::string_view token = line.substr(i, word - i);
        switch (phase_) {
        case c_phase::declaration:
            // Everything before the brace, such as type, name and brackets, is passed over
            // unchecked.
            if (c == '{') phase_ = c_phase::elements;
            if (c == '}' || c == ';') fail(column, "expected \"{\" to begin the array");
            break;
        case c_phase::elements:
            // The brace is accepted whatever is expected next, which allows a trailing comma and
            // an empty array.
            if (c == '}') {
                phase_ = c_phase::after_array;
                expect_ = c_expect::statement;
            } else if (c == ',') {
                if (expect_ != c_expect::comma) fail(column, "expected a byte before \",\"");
                expect_ = c_expect::element;
            } else if (!token.empty()) {
                if (expect_ != c_expect::element) fail(column, "expected \",\" between two bytes");
                c_number(token, column);
                expect_ = c_expect::comma;
            } else {
                fail(column, shown(c) + " is not a byte of the array");
            }
            break;
        case c_phase::after_array:
            if (c == '{') fail(column, "a second array: span-inspect reads one");
            // After "}", the text "; unsigned n = 12;" goes from statement to name_or_equals at
            // the words, to value at "=", to semicolon once 12 matches the byte count, and back to
            // statement.
            if (c == ';' && (expect_ == c_expect::statement || expect_ == c_expect::semicolon)) {
                expect_ = c_expect::statement;
            } else if (!token.empty() && !std::isdigit(static_cast<unsigned char>(c)) &&
                       (expect_ == c_expect::statement || expect_ == c_expect::name_or_equals)) {
                // Kept at the first word of the declaration, so that finish can point there if its
                // ";" never comes.
                if (expect_ == c_expect::statement) statement_start_ = {line_, column};
                declared_name_ = std::string(token);  // the last word before "=" is the name
                expect_ = c_expect::name_or_equals;
            } else if (c == '=' && expect_ == c_expect::name_or_equals) {
                expect_ = c_expect::value;
            } else if (!token.empty() && expect_ == c_expect::value) {
                const c_integer n = parse_c_integer(token);
                if (!n.valid) fail(column, "\"" + std::string(token) + "\" is not a length");
                // The number as it was read: the literal itself when it is past 64 bits.
                if (n.too_large || n.value != out_.size())
                    fail(column, declared_name_ + " says " + (n.too_large ? std::string(token) : std::to_string(n.value)) +
                                     " bytes, but the array holds " + std::to_string(out_.size()));
                expect_ = c_expect::semicolon;
            } else {
                fail(column, "unexpected " + shown(c) + " after the array: only \"NAME = LENGTH;\" may follow it");
            }
            break;
        }
        // Punctuation advances by one character, a word by its full length, so the scan always
        // moves on.
        i = token.empty() ? i + 1 : word;
    }
}

void hex_reader::add_line(std::string_view line) {
    // Counted before any early return, so that blank and skipped lines keep the reported numbers
    // right.
    ++line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (form_ == form::undecided) {
        const std::string_view t = trimmed(line);
        // Blank and '#' lines say nothing about the form and hold no bytes; the first other line
        // decides it for the rest of the input.
        if (t.empty() || t.front() == '#') return;
        const std::size_t run = hex_run(t);
        // The tests run from the most specific to the least: "00000000: 4865" is xxd by its colon,
        // "a[] = {" is a C array by its brackets, and "dead beef" falls through to bare.
        if (run > 0 && run < t.size() && t[run] == ':')
            form_ = form::xxd;
        else if (run >= 4 && t.find('|') != std::string_view::npos)
            form_ = form::hexdump;
        else if (t.substr(0, 2) == "/*" || t.substr(0, 2) == "//" || t.find_first_of("{[=") != std::string_view::npos)
            form_ = form::c_array;
        else
            form_ = form::bare;
    }
    switch (form_) {
    case form::undecided:
    case form::bare:
        bare_line(line);
        break;
    case form::xxd:
    case form::hexdump:
        dump_line(line);
        break;
    case form::c_array:
        c_line(line);
        break;
    }
}

// Call once, after the last line: it reports what was left open and then moves the bytes out of
// the reader. Input with no deciding line yields an empty vector.
std::vector<std::uint8_t> hex_reader::finish() {
    if (repeating_) {
        line_ = star_line_;
        fail(1, "the dump ends with \"*\" and no offset after it");
    }
    if (form_ == form::c_array) {
        // Checked before the phases, because an unclosed comment may have swallowed the brace or
        // semicolon they would miss.
        if (in_comment_) {
            line_ = comment_start_.line;
            fail(comment_start_.column, "the comment that begins here never ends");
        }
        if (phase_ == c_phase::declaration) fail(1, "no \"{\" begins the array");
        if (phase_ == c_phase::elements) fail(1, "the array has no closing \"}\"");
        // "}" already sets statement, so this concerns a length declaration that was begun and not
        // finished.
        if (expect_ != c_expect::statement) {
            line_ = statement_start_.line;
            fail(statement_start_.column, "the declaration that begins here has no \";\"");
        }
    }
    return std::move(out_);
}

std::vector<std::uint8_t> parse_hex(std::string_view text, std::size_t max_bytes) {
    hex_reader reader(max_bytes);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        reader.add_line(text.substr(0, end));
        // The last line may lack its line feed; a text that does end with one adds no empty line
        // after it.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return reader.finish();
}

}  // namespace span_inspect
