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
#include "span_decode/layouts.h"

namespace span_inspect {

// A parsed command line: `span-inspect <command> [<what>] [--option value]... [FILE]`.
struct invocation {
    std::string command;                         // "record"
    std::string what;                            // "ssn-if"; empty for a command without one
    std::map<std::string, std::string> options;  // "form" -> "network"
    input_source source;                         // the input, read once the command is known good
};

// Each checks its arguments, reads the input, prints its tables on standard output and returns
// the exit status; malformed input throws malformed_input, bad usage usage_error.
int inspect_record(const invocation &call);
int inspect_tlv(const invocation &call);
int inspect_msg(const invocation &call);
int inspect_request(const invocation &call);
int inspect_assert_log(const invocation &call);

// Throws malformed_input unless `bytes` is exactly one record of `l`; the message, prefixed by
// `context`, names the offset where the input ends early or the first byte too many.
void require_size(std::string_view context, const span_decode::layout &l, std::span<const std::uint8_t> bytes);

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
