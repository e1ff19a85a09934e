// What the commands share: checking a record's size, reading an option, wording sizes and
// results.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.h"
#include "inspect_error.h"
#include "span_utils.h"

namespace span_inspect {

void require_size(std::string_view context, const span_decode::layout &l, std::span<const std::uint8_t> bytes) {
    const std::string prefix = std::string(context) + ": ";
    const std::string record = "a " + std::string(l.type_name) + " is " + std::to_string(l.size) + " bytes";
    if (bytes.size() < l.size) {
        // The input's length is also the offset of its first missing byte: a 10-byte input for a
        // 16-byte record is cut at offset 10. The cast loses nothing, because the length was just
        // found to be below `l.size`.
        const auto at = static_cast<std::uint32_t>(bytes.size());
        const span_decode::located_field inside = span_decode::field_at(l, at);
        std::string where;
        // Without a field at that offset `where` stays empty, and the message gives the bare
        // offset.
        if (inside.desc != nullptr)
            where = ", inside " + inside.name + " (offset " + std::to_string(inside.offset) + ", " +
                    bytes_text(inside.desc->size) + ")";
        throw malformed_input(prefix + "truncated at offset " + std::to_string(at) + where + ": " + record);
    }
    if (bytes.size() > l.size)
        throw malformed_input(prefix + "unexpected byte at offset " + std::to_string(l.size) + ": " + record +
                              ", the input " + std::to_string(bytes.size()));
}

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string result_text(std::uint32_t code) {
    // The text needs 12 bytes: "0x", eight digits, a blank and the terminator.
    char value[16];
    std::snprintf(value, sizeof value, "0x%08" PRIx32 " ", code);
    return value + std::string(span_strerror(code));
}

const std::uint8_t *data_of(std::span<const std::uint8_t> bytes) {
    // Static, so that the address stays valid after the return. The caller must still pass on the
    // length zero, since this byte is no part of the input.
    static const std::uint8_t nothing = 0;
    return bytes.empty() ? &nothing : bytes.data();
}

std::string option_of(const invocation &call, const std::string &name, std::initializer_list<std::string_view> allowed,
                      std::string_view fallback) {
    const auto found = call.options.find(name);
    if (found == call.options.end()) return std::string(fallback);
    // The choices are gathered while they are compared, so a value that matches none leaves the
    // full list for the message. `fallback` is returned as it is, without a look at `allowed`.
    std::string choices;
    for (std::string_view choice : allowed) {
        if (found->second == choice) return found->second;
        choices += (choices.empty() ? "" : ", ") + std::string(choice);
    }
    throw usage_error(call.command + ": --" + name + " is one of " + choices + ", not \"" + found->second + "\"");
}

}  // namespace span_inspect
