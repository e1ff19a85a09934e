// Tables of a record's fields, one row per field with its offset, size, name and value, as the
// debugging tools print records, payloads and decoded encodings.
#ifndef TOOLS_SPAN_DECODE_FIELD_TABLE_H
#define TOOLS_SPAN_DECODE_FIELD_TABLE_H

#include <bit>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "span_decode/layouts.h"

namespace span_decode {

// Records are read in either order, whichever machine runs the tool.
static_assert(std::endian::native == std::endian::big || std::endian::native == std::endian::little,
              "a host of mixed byte order");
[[nodiscard]] std::string_view name_of(std::endian order);  // "big-endian", "little-endian"

// The VSAN numbers whose bits are set in `bits`, rising, in the bit-set library's numbering.
[[nodiscard]] std::vector<std::uint32_t> vsans_in(std::span<const std::uint8_t> bits);
// "no VSAN", "1 VSAN: 100", "5 VSANs: 1-3, 100, 4095".
[[nodiscard]] std::string describe_vsans(std::span<const std::uint8_t> bits);

struct row {
    std::uint32_t offset;
    std::uint32_t size;
    std::string name;
    std::string value;
    std::vector<std::string> more;  // lines printed beneath the row (the bytes of an opaque field)
    // What the value is made of: the field (null for a row that only says something about a
    // counted array), its integer (read in the rows' order), and its bytes, viewing the input.
    const field *desc = nullptr;
    std::uint32_t integer = 0;
    std::span<const std::uint8_t> bytes = {};
};

// The most bytes that a table shows in hex rows (the largest payload that the messaging service
// carries), the most elements of a counted array and the most rows of a TLV walk that it
// shows; a last line or row says how many more there are, so that no input makes a table
// larger than these.
inline constexpr std::uint32_t kMaxHexBytesShown = 65536;
inline constexpr std::uint32_t kMaxElementsShown = 4096;
inline constexpr std::uint32_t kMaxWalkRowsShown = 4096;

// One row per field of the record whose bytes begin `bytes` (at least l.size bytes, and the
// elements of a counted array behind them), integers read in `order`; nested records are opened
// up; of a counted array, at most kMaxElementsShown elements. Offsets count from `base`. A
// counted array needs the record in this machine's order.
[[nodiscard]] std::vector<row> rows_of(const layout &l, std::span<const std::uint8_t> bytes, std::endian order,
                                       std::uint32_t base = 0);

// The rows under a heading line, each line begun with `indent`.
void print_rows(std::FILE *out, const std::vector<row> &rows, std::string_view indent = "  ");
// The same with a last column: notes[i] beside rows[i], under `notes_heading`.
void print_rows(std::FILE *out, const std::vector<row> &rows, std::string_view indent, std::string_view notes_heading,
                const std::vector<std::string> &notes);

// Bytes in rows of 16, each labelled with its offset counted from `base`; past
// kMaxHexBytesShown, one line that says how many bytes are not shown.
[[nodiscard]] std::vector<std::string> hex_lines(std::span<const std::uint8_t> bytes, std::uint32_t base = 0);

}  // namespace span_decode

#endif  // TOOLS_SPAN_DECODE_FIELD_TABLE_H
