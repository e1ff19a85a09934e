// Reading bytes: raw files, and hex text in the forms that dumps and code print it.
#include "input.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inspect_error.h"

namespace span_inspect {
namespace {

// Far more than any record, message or assertion log (capped at 1 MiB plus one record).
constexpr std::size_t kMaxInputBytes = 64u << 20;

[[nodiscard]] std::string read_stream(std::FILE *in, const std::string &name) {
    std::string data;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        data.append(buf, n);
        if (data.size() > kMaxInputBytes)
            throw malformed_input(name + ": more than " + std::to_string(kMaxInputBytes) + " bytes");
    }
    if (std::ferror(in)) throw malformed_input("cannot read " + name + ": " + std::strerror(errno));
    return data;
}

[[nodiscard]] int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[nodiscard]] bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// A place in the hex text, for messages.
struct position {
    std::size_t line;    // from 1
    std::size_t column;  // from 1
};

[[noreturn]] void fail_at(position at, const std::string &what) {
    throw malformed_input("hex: line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
                          what);
}

[[nodiscard]] std::string shown(char c) {
    if (std::isprint(static_cast<unsigned char>(c))) return std::string("'") + c + "'";
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return "byte " + std::string(text);
}

// Appends the bytes of one group of hex digits (`group` starts at column `column` of `line`).
void append_group(std::vector<std::uint8_t> &out, std::string_view group, position at) {
    for (std::size_t i = 0; i < group.size(); ++i)
        if (hex_value(group[i]) < 0) fail_at({at.line, at.column + i}, shown(group[i]) + " is not a hex digit");
    if (group.size() % 2 != 0) fail_at(at, "odd number of hex digits in \"" + std::string(group) + "\"");
    for (std::size_t i = 0; i < group.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(hex_value(group[i]) << 4 | hex_value(group[i + 1])));
}

// Splits `area` (starting at column `column`) at `is_gap` characters and appends each group.
template <class Gap>
void append_groups(std::vector<std::uint8_t> &out, std::string_view area, position at, Gap is_gap) {
    std::size_t i = 0;
    while (i < area.size()) {
        if (is_gap(area[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < area.size() && !is_gap(area[end])) ++end;
        std::string_view group = area.substr(i, end - i);
        std::size_t skip = 0;
        if (group.size() > 2 && group[0] == '0' && (group[1] == 'x' || group[1] == 'X')) skip = 2;
        append_group(out, group.substr(skip), {at.line, at.column + i + skip});
        i = end;
    }
}

enum class hex_form { bare, xxd, hexdump };

struct line_view {
    std::string_view text;
    std::size_t number;
};

[[nodiscard]] std::vector<line_view> lines_of(std::string_view text) {
    std::vector<line_view> lines;
    std::size_t number = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({line, number++});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

[[nodiscard]] std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The leading run of hex digits of a line, and what follows it.
[[nodiscard]] std::size_t hex_run(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && hex_value(s[n]) >= 0) ++n;
    return n;
}

[[nodiscard]] hex_form form_of(const std::vector<line_view> &lines) {
    for (const line_view &l : lines) {
        const std::string_view t = trimmed(l.text);
        if (t.empty() || t.front() == '#') continue;
        const std::size_t run = hex_run(t);
        if (run > 0 && run < t.size() && t[run] == ':') return hex_form::xxd;
        if (run >= 4 && t.find('|') != std::string_view::npos) return hex_form::hexdump;
        return hex_form::bare;
    }
    return hex_form::bare;
}

std::vector<std::uint8_t> parse_bare(const std::vector<line_view> &lines) {
    std::vector<std::uint8_t> out;
    for (const line_view &l : lines) {
        std::string_view text = l.text;
        text = text.substr(0, text.find('#'));
        append_groups(out, text, {l.number, 1}, [](char c) { return is_blank(c) || c == ','; });
    }
    return out;
}

// xxd and hexdump -C: each line begins with the offset of its first byte; "*" stands for rows
// that repeat the row before it up to the next offset.
std::vector<std::uint8_t> parse_dump(const std::vector<line_view> &lines, hex_form form) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> last_row;
    bool repeating = false;
    for (const line_view &l : lines) {
        const std::string_view t = trimmed(l.text);
        if (t.empty()) continue;
        const std::size_t column = static_cast<std::size_t>(t.data() - l.text.data()) + 1;
        if (t == "*") {
            repeating = true;
            continue;
        }
        const std::size_t run = hex_run(t);
        if (run == 0 || run > 16) fail_at({l.number, column}, "a dump line must begin with its offset");
        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < run; ++i) offset = offset << 4 | static_cast<std::uint64_t>(hex_value(t[i]));
        std::string_view rest = t.substr(run);
        std::size_t rest_column = column + run;
        if (form == hex_form::xxd) {
            if (rest.empty() || rest.front() != ':') fail_at({l.number, rest_column}, "expected ':' after the offset");
            rest.remove_prefix(1);
            ++rest_column;
            // The character column follows the hex after a gap of two blanks.
            if (rest.size() > 1 && rest.front() == ' ') {
                rest.remove_prefix(1);
                ++rest_column;
            }
            rest = rest.substr(0, rest.find("  "));
        } else {
            rest = rest.substr(0, rest.find('|'));
        }
        if (offset > kMaxInputBytes) fail_at({l.number, column}, "the dump's offset is beyond what span-inspect reads");
        if (repeating) {
            if (last_row.empty() || offset < out.size() || (offset - out.size()) % last_row.size() != 0)
                fail_at({l.number, column}, "the offset after \"*\" does not continue the repeated row");
            while (out.size() < offset) out.insert(out.end(), last_row.begin(), last_row.end());
            repeating = false;
        }
        if (offset != out.size()) {
            char text[96];
            std::snprintf(text, sizeof text, "the dump says offset 0x%llx, but %zu bytes came before it",
                          static_cast<unsigned long long>(offset), out.size());
            fail_at({l.number, column}, text);
        }
        const std::size_t before = out.size();
        append_groups(out, rest, {l.number, rest_column}, is_blank);
        if (out.size() > before) last_row.assign(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    }
    if (repeating) fail_at({lines.back().number, 1}, "the dump ends with \"*\" and no offset after it");
    return out;
}

}  // namespace

std::vector<std::uint8_t> parse_hex(std::string_view text) {
    const std::vector<line_view> lines = lines_of(text);
    const hex_form form = form_of(lines);
    return form == hex_form::bare ? parse_bare(lines) : parse_dump(lines, form);
}

std::vector<std::uint8_t> read_input(const input_source &source) {
    const bool from_stdin = source.path.empty() || source.path == "-";
    std::string data;
    if (from_stdin) {
        if (::isatty(STDIN_FILENO))
            std::fputs("span-inspect: reading hex from standard input (end it with Ctrl-D)\n", stderr);
        data = read_stream(stdin, "standard input");
    } else {
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(source.path.c_str(), "rb"), std::fclose);
        if (!file) throw malformed_input("cannot open " + source.path + ": " + std::strerror(errno));
        data = read_stream(file.get(), source.path);
    }
    if (from_stdin || source.hex) return parse_hex(data);
    return {data.begin(), data.end()};
}

}  // namespace span_inspect
