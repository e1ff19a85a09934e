// The kinds of bytes that span-inspect prints, one command each.
#ifndef TOOLS_SPAN_INSPECT_COMMANDS_H
#define TOOLS_SPAN_INSPECT_COMMANDS_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"
#include "json_doc.h"
#include "span_decode/layouts.h"

namespace span_inspect {

// A parsed command line: `span-inspect <command> [<what>] [--option value]... [FILE]`.
struct invocation {
    std::string command;                         // "record"
    std::string what;                            // "ssn-if"; empty for a command without one
    std::map<std::string, std::string> options;  // "form" -> "network"
    input_source source;                         // the input, read once the command is known good
    bool json = false;                           // one JSON document instead of tables
    bool hex_output = false;                     // build: hex text instead of the bytes
};

// Each checks its arguments, reads the input, prints its tables on standard output and returns
// the exit status; malformed input throws malformed_input, bad usage usage_error.
int inspect_record(const invocation &call);
int inspect_tlv(const invocation &call);
int inspect_msg(const invocation &call);
int inspect_request(const invocation &call);
int inspect_assert_log(const invocation &call);
// Reads a JSON document of the other commands and writes the bytes that it describes.
int build_bytes(const invocation &call);
// The bytes that the JSON document `text` describes; malformed_input names the document's path.
[[nodiscard]] std::vector<std::uint8_t> build_from(std::string_view text);

// Throws malformed_input unless `bytes` is exactly one record of `l`; the message, prefixed by
// `context`, names the offset where the input ends early or the first byte too many.
void require_size(std::string_view context, const span_decode::layout &l, std::span<const std::uint8_t> bytes);

// require_size, but that with --json a wrong size first prints the document `doc` with the
// input's bytes as "unread" and the fault.
void sized_or_document(const invocation &call, const json &doc, std::string_view context,
                       const span_decode::layout &l, std::span<const std::uint8_t> bytes);

// The bytes that a document of each command describes (build_bytes picks by "kind"); each
// refuses what it cannot build, naming the document's path.
[[nodiscard]] std::vector<std::uint8_t> build_record(const json &doc);
[[nodiscard]] std::vector<std::uint8_t> build_tlv(const json &doc);
[[nodiscard]] std::vector<std::uint8_t> build_msg(const json &doc);
[[nodiscard]] std::vector<std::uint8_t> build_request(const json &doc);
[[nodiscard]] std::vector<std::uint8_t> build_assert_log(const json &doc);

// The address of the input's first byte; never null, so that an empty input is handed to the
// library as an empty message rather than a missing one.
[[nodiscard]] const std::uint8_t *data_of(std::span<const std::uint8_t> bytes);

// "1 byte", "16 bytes".
[[nodiscard]] std::string bytes_text(std::uint64_t n);

// A result of the library or of the TLV engine, as its value and the library's name for it:
// "0x544c0003 TLVU_ERR_TRUNCATED: the TLV input ends inside a header or a value".
[[nodiscard]] std::string result_text(std::uint32_t code);

// The value of option `name`, which must be one of `allowed`, or `fallback` when it is absent.
[[nodiscard]] std::string option_of(const invocation &call, const std::string &name,
                                    std::initializer_list<std::string_view> allowed, std::string_view fallback);

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_COMMANDS_H
