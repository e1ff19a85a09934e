// The JSON documents of `--json` and `build`: how bytes, fields and stretches of bytes are
// written in them, and read back with the document's path named in every refusal.
#ifndef TOOLS_SPAN_INSPECT_JSON_DOC_H
#define TOOLS_SPAN_INSPECT_JSON_DOC_H

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "span_decode/field_table.h"
#include "span_decode/layouts.h"

namespace span_inspect {

// Keys stay in the order they were written, the tables' order.
using json = nlohmann::ordered_json;

// Prints the document on standard output, indented, and a line feed.
void print_document(const json &doc);

// Bytes as lower-case hex digits in pairs, nothing between them: "0a1b".
[[nodiscard]] std::string hex_text(std::span<const std::uint8_t> bytes);

// One object per row: offset, size, name and the value (an integer, the VSAN numbers of a bit
// set, the hex of opaque bytes; a row about a counted array has "note" instead).
[[nodiscard]] json fields_json(const std::vector<span_decode::row> &rows);

// A stretch of the input taken as it is: {"offset": at, "bytes": hex}.
[[nodiscard]] json bytes_piece(std::span<const std::uint8_t> input, std::uint64_t at, std::uint64_t end);

// A fault as the tables' message words it: {"offset", "what"}.
[[nodiscard]] json fault_json(std::uint64_t offset, std::string_view what);

// Reading a document back. `path` is the JSON pointer of the value ("/encoding/fields/3").
namespace doc {

// Throws malformed_input "<path>: <what>".
[[noreturn]] void refuse(const std::string &path, const std::string &what);

[[nodiscard]] const json &member(const json &object, const std::string &path, std::string_view key);
[[nodiscard]] bool has(const json &object, std::string_view key);
[[nodiscard]] std::string text(const json &object, const std::string &path, std::string_view key);
[[nodiscard]] std::uint64_t number(const json &value, const std::string &path, std::uint64_t max);
[[nodiscard]] std::uint32_t u32(const json &object, const std::string &path, std::string_view key);
[[nodiscard]] std::vector<std::uint8_t> hex(const json &value, const std::string &path);

// Appends the bytes of the piece object[key], if there is one.
void append_piece(const json &object, const std::string &path, std::string_view key, std::vector<std::uint8_t> &out);

// Writes the fields of a record of `l` (no counted array) into `record` (l.size bytes),
// integers in `order`; a field that the document leaves out keeps what `record` held.
void write_fields(const span_decode::layout &l, const json &fields, const std::string &path,
                  std::endian order, std::span<std::uint8_t> record);

// A document's "force_size": the bytes cut to it, or padded with zero bytes.
void apply_force_size(const json &document, std::vector<std::uint8_t> &out);

}  // namespace doc
}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_JSON_DOC_H
