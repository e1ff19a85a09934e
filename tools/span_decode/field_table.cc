// Rows of fields from a layout and a record's bytes, and their printing.
#include "span_decode/field_table.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace span_decode {
namespace {

[[nodiscard]] std::uint32_t read_uint(const std::uint8_t *at, std::uint32_t width, std::endian order) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint32_t byte = at[order == std::endian::big ? i : width - 1 - i];
        value = value << 8 | byte;
    }
    return value;
}

[[nodiscard]] std::string format(const char *fmt, std::uint32_t a, std::uint32_t b) {
    // The longest text made here, the row about elements not shown, has 59 characters with two
    // ten-digit numbers; snprintf would cut anything past 63.
    char text[64];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

// Decimal for reading, hex of the field's own width for comparing with a dump.
[[nodiscard]] std::string integer_value(std::uint32_t value, std::uint32_t width) {
    // Ten places hold the largest 32-bit value, 4294967295, so the hex numbers of all integer rows
    // start in the same column.
    switch (width) {
    case 1:
        return format("%10" PRIu32 "  0x%02" PRIx32, value, value);
    case 2:
        return format("%10" PRIu32 "  0x%04" PRIx32, value, value);
    default:
        return format("%10" PRIu32 "  0x%08" PRIx32, value, value);
    }
}

void append_rows(std::vector<row> &rows, const layout &l, std::span<const std::uint8_t> bytes, std::endian order,
                 std::uint32_t base, const std::string &prefix) {
    for (const field &f : l.fields) {
        const std::string name = prefix + std::string(f.name);
        const std::uint32_t at = base + f.offset;
        const std::span<const std::uint8_t> value = bytes.subspan(f.offset);
        switch (f.kind) {
        case span::wire_kind::integer:
        case span::wire_kind::if_index:
        case span::wire_kind::pad:
            if (reads_as_integer(f)) {
                const std::uint32_t n = read_uint(value.data(), f.size, order);
                rows.push_back({at, f.size, name, integer_value(n, f.size), {}, &f, n, value.first(f.size)});
                break;
            }
            [[fallthrough]];  // padding wider than any integer
        case span::wire_kind::bytes: {
            const auto opaque = value.first(f.size);
            const bool zero = std::all_of(opaque.begin(), opaque.end(), [](std::uint8_t b) { return b == 0; });
            rows.push_back({at, f.size, name, zero ? "all zero" : "",
                            zero ? std::vector<std::string>{} : hex_lines(opaque, at), &f, 0, opaque});
            break;
        }
        case span::wire_kind::vsan_bits:
            rows.push_back({at, f.size, name, describe_vsans(value.first(f.size)), {}, &f, 0, value.first(f.size)});
            break;
        case span::wire_kind::vsan_set:
            append_rows(rows, *f.nested, value.first(f.size), order, at, name + ".");
            break;
        case span::wire_kind::counted: {
            const std::uint32_t count = l.count(bytes.data());
            const std::size_t fit = value.size() / f.size;
            const std::size_t shown = std::min<std::size_t>({count, fit, kMaxElementsShown});
            for (std::uint32_t i = 0; i < shown; ++i)
                append_rows(rows, *f.nested, value.subspan(i * std::size_t{f.size}, f.size), order, at + i * f.size,
                            name + "[" + std::to_string(i) + "].");
            if (count > fit)
                rows.push_back({static_cast<std::uint32_t>(at + fit * f.size),
                                0,
                                name,
                                format("%" PRIu32 " elements counted, only %" PRIu32 " present", count,
                                       static_cast<std::uint32_t>(fit)),
                                {}});
            if (std::min<std::size_t>(count, fit) > shown)
                rows.push_back({static_cast<std::uint32_t>(at + shown * f.size),
                                0,
                                name,
                                format("%" PRIu32 " more elements not shown (at most %" PRIu32 " are)",
                                       static_cast<std::uint32_t>(std::min<std::size_t>(count, fit) - shown),
                                       kMaxElementsShown),
                                {}});
            break;
        }
        }
    }
}

}  // namespace

std::string_view name_of(std::endian order) { return order == std::endian::big ? "big-endian" : "little-endian"; }

// VSAN n is bit n % 8, from the least significant, of byte n / 8 (platform/bitset/bitset.h).
std::vector<std::uint32_t> vsans_in(std::span<const std::uint8_t> bits) {
    std::vector<std::uint32_t> vsans;
    // Going up by byte and then by bit yields rising numbers, which the run search in
    // describe_vsans relies on. Bit 4 of byte 12 is VSAN 100.
    for (std::size_t byte = 0; byte < bits.size(); ++byte)
        for (std::uint32_t bit = 0; bit < 8; ++bit)
            if ((bits[byte] >> bit) & 1u) vsans.push_back(static_cast<std::uint32_t>(byte * 8 + bit));
    return vsans;
}

std::string describe_vsans(std::span<const std::uint8_t> bits) {
    const std::vector<std::uint32_t> vsans = vsans_in(bits);
    if (vsans.empty()) return "no VSAN";
    std::string text = std::to_string(vsans.size()) + (vsans.size() == 1 ? " VSAN: " : " VSANs: ");
    for (std::size_t i = 0; i < vsans.size();) {
        // `last` moves to the end of the run that starts at i: for 1, 2, 3, 100 it goes from 0 to
        // 2, giving "1-3", and the next round starts at 100. A run of two also gets a dash.
        std::size_t last = i;
        while (last + 1 < vsans.size() && vsans[last + 1] == vsans[last] + 1) ++last;
        if (i != 0) text += ", ";
        text += std::to_string(vsans[i]);
        if (last != i) text += "-" + std::to_string(vsans[last]);
        i = last + 1;
    }
    return text;
}

std::vector<row> rows_of(const layout &l, std::span<const std::uint8_t> bytes, std::endian order, std::uint32_t base) {
    std::vector<row> rows;
    append_rows(rows, l, bytes, order, base, "");
    return rows;
}

void print_rows(std::FILE *out, const std::vector<row> &rows, std::string_view indent) {
    print_rows(out, rows, indent, {}, {});
}

void print_rows(std::FILE *out, const std::vector<row> &rows, std::string_view indent, std::string_view notes_heading,
                const std::vector<std::string> &notes) {
    std::size_t name_width = 5;   // "field"
    std::size_t value_width = 5;  // "value"
    for (const row &r : rows) {
        name_width = std::max(name_width, r.name.size());
        // The widest value sets the width, so value_width - value.size() in last_columns cannot
        // wrap below zero.
        value_width = std::max(value_width, r.value.size());
    }
    const int width = static_cast<int>(name_width);
    const int indent_width = static_cast<int>(indent.size());
    // `notes` may be shorter than `rows`: the rows past its end get an empty note.
    const auto note_of = [&](std::size_t i) { return i < notes.size() ? std::string_view(notes[i]) : ""; };
    // The last column of a line is never padded, so that no line ends with blanks.
    const auto last_columns = [&](std::string_view value, std::string_view note) {
        if (note.empty()) return std::string(value);
        return std::string(value) + std::string(value_width - value.size(), ' ') + "  " + std::string(note);
    };
    std::fprintf(out, "%.*s%6s  %4s  %-*s  %s\n", indent_width, indent.data(), "offset", "size", width, "field",
                 last_columns("value", notes_heading).c_str());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const row &r = rows[i];
        const std::string rest = last_columns(r.value, note_of(i));
        // An opaque field with its bytes beneath has neither value nor note; padding its name
        // would leave blanks at the line's end.
        if (rest.empty())
            std::fprintf(out, "%.*s%6" PRIu32 "  %4" PRIu32 "  %s\n", indent_width, indent.data(), r.offset, r.size,
                         r.name.c_str());
        else
            std::fprintf(out, "%.*s%6" PRIu32 "  %4" PRIu32 "  %-*s  %s\n", indent_width, indent.data(), r.offset,
                         r.size, width, r.name.c_str(), rest.c_str());
        for (const std::string &line : r.more) std::fprintf(out, "%.*s%s\n", indent_width, indent.data(), line.c_str());
    }
}

std::vector<std::string> hex_lines(std::span<const std::uint8_t> bytes, std::uint32_t base) {
    std::vector<std::string> lines;
    // The limit is a multiple of 16, so a shortened dump ends with a full row.
    const std::size_t shown = std::min<std::size_t>(bytes.size(), kMaxHexBytesShown);
    for (std::size_t row_at = 0; row_at < shown; row_at += 16) {
        char label[16];
        std::snprintf(label, sizeof label, "%6" PRIu32 " ", static_cast<std::uint32_t>(base + row_at));
        std::string line = label;
        for (std::size_t i = row_at; i < shown && i < row_at + 16; ++i) {
            char byte[4];
            // A blank, two digits and the terminating zero fill the four bytes exactly.
            std::snprintf(byte, sizeof byte, " %02x", static_cast<unsigned>(bytes[i]));
            line += byte;
        }
        lines.push_back(std::move(line));
    }
    // For 65600 bytes from base 0, this line is labelled 65536 and reports 64 more.
    if (shown < bytes.size()) {
        char more[96];
        std::snprintf(more, sizeof more, "%6" PRIu32 "  ... %zu more bytes not shown (at most %" PRIu32 " are)",
                      static_cast<std::uint32_t>(base + shown), bytes.size() - shown, kMaxHexBytesShown);
        lines.emplace_back(more);
    }
    return lines;
}

}  // namespace span_decode
