// `build`: the bytes that a document of the other commands describes, as it was printed or as
// a tester edited it (a newer peer's field, a wrong length, a torn message).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "inspect_error.h"
#include "json_doc.h"

namespace span_inspect {
namespace {

struct builder {
    const char *kind;
    std::vector<std::uint8_t> (*build)(const json &);
};

constexpr builder kBuilders[] = {
    {"record", build_record}, {"tlv", build_tlv},           {"msg", build_msg},
    {"request", build_request}, {"assert-log", build_assert_log},
};

}  // namespace

std::vector<std::uint8_t> build_from(std::string_view text) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception &e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without its
        // tag; a number too large for any integer is refused here too.
        const std::string what = e.what();
        const std::size_t tag_end = what.find("] ");
        throw malformed_input("not a JSON document: " + (tag_end == std::string::npos ? what : what.substr(tag_end + 2)));
    }
    const std::string kind = doc::text(doc, "", "kind");
    for (const builder &b : kBuilders) {
        if (kind != b.kind) continue;
        std::vector<std::uint8_t> out;
        try {
            out = b.build(doc);
        } catch (const usage_error &e) {
            // A name the document gives that the command line would have refused.
            doc::refuse("/what", e.what());
        } catch (const json::exception &e) {
            doc::refuse("", e.what());
        }
        doc::apply_force_size(doc, out);
        return out;
    }
    doc::refuse("/kind", "\"" + kind + "\" is none of record, tlv, msg, request, assert-log");
}

int build_bytes(const invocation &call) {
    const std::vector<std::uint8_t> text = read_input(call.source);
    std::vector<std::uint8_t> bytes;
    try {
        bytes = build_from(std::string_view(reinterpret_cast<const char *>(text.data()), text.size()));
    } catch (const malformed_input &e) {
        throw malformed_input("build: " + std::string(e.what()));
    }
    if (!call.hex_output) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return 0;
    }
    const std::string hex = hex_text(bytes);
    for (std::size_t at = 0; at < hex.size(); at += 64) std::printf("%s\n", hex.substr(at, 64).c_str());
    return 0;
}

}  // namespace span_inspect
