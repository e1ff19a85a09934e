// `msg`: the session-interface record in a FIB, ACL or FC-forwarding message, decoded by the
// library's length-aware adapter, with where in the message the form that the selector picks
// was read.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "byte_order.h"
#include "commands.h"
#include "inspect_error.h"
#include "json_doc.h"
#include "peer_formats.h"
#include "span_decode/field_table.h"
#include "span_decode/layouts.h"
#include "span_utils.h"
#include "tlv_walk.h"
#include "v1_record.h"

namespace span_inspect {
namespace {

// The three message formats, each read by its length-aware adapter, and where it keeps the
// record as the library describes it.
struct message_kind {
    std::string_view what;
    const char *name;
    const char *adapter_name;
    // Takes the selector, the message, its length and the record to fill; inspect_msg treats any
    // result but 0 as a failure.
    std::uint32_t (*adapter)(std::int32_t, const std::uint8_t *, std::uint32_t, span_ssn_if_hw_prg_info_t *);
    // inspect_msg works out the form and the offsets from this description, apart from the
    // adapter, so it can say where a message that the adapter refused goes wrong.
    const span::peer_format &format;
    // Completes the headline in both forms: an ACL message shows "(selector 544)" for v1 and
    // "(selector 544 picks the v1 form)" for TLV.
    const char *v1_when;
    // Null for a format without the word n. A format whose n_offset holds a value needs text here,
    // because the TLV branch hands it to printf's %s.
    const char *n_means;
};

const message_kind kinds[] = {
    {"fib", "FIB", "span_fib_ssn_if_hw_prg_info_to_struct_len", span_fib_ssn_if_hw_prg_info_to_struct_len, span::kFib,
     "selector 545", "bytes between offset 544 and the encoding"},
    {"acl", "ACL", "span_acl_ssn_if_hw_prg_info_to_struct_len", span_acl_ssn_if_hw_prg_info_to_struct_len, span::kAcl,
     "selector 544", "four-byte entries between offset 540 and the encoding"},
    {"fcfwd", "FC-forwarding", "span_fcfwd_ssn_if_hw_prg_info_to_struct_len",
     span_fcfwd_ssn_if_hw_prg_info_to_struct_len, span::kFcFwd, "any selector but 0", nullptr},
};

// Matches the whole name, case included, and returns a reference into the constant table, which
// stays valid for the whole run.
const message_kind &kind_of(const std::string &what) {
    for (const message_kind &kind : kinds)
        if (what == kind.what) return kind;
    throw usage_error("msg: \"" + what + "\" is not a message format: fib, acl or fcfwd");
}

[[nodiscard]] std::int32_t selector_of(const invocation &call) {
    const auto found = call.options.find("selector");
    if (found == call.options.end())
        throw usage_error("msg: --selector N is needed: it is what picks the form the message carries");
    const char *text = found->second.c_str();
    // Decimal, or hex after 0x; a leading 0 is not octal.
    const bool hex = found->second.rfind("0x", 0) == 0 || found->second.rfind("0X", 0) == 0;
    char *end = nullptr;
    // strtoll reports overflow only through errno and does not clear it on success, so a value
    // left from an earlier call would look like a failure here.
    errno = 0;
    const long long value = std::strtoll(text, &end, hex ? 16 : 10);
    // Empty text needs its own test, since there *end is also the terminator. The range spans
    // signed and unsigned 32-bit values, so both -1 and 4294967295 pass. "-0x10" does not: it
    // lacks the 0x start, is read as decimal, and stops at the x.
    if (*text == '\0' || *end != '\0' || errno != 0 || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::uint32_t>::max())
        throw usage_error("msg: --selector is a 32-bit integer, not \"" + found->second + "\"");
    // A selector given as an unsigned word (0xFFFFFFFF) is the same 32 bits as its signed value.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// For each row of the v1 record, the members of the record that it becomes.
std::vector<std::string> v1_becomes(const std::vector<span_decode::row> &rows) {
    const std::vector<v1_fill> fills = v1_fills();
    std::vector<std::string> becomes;
    for (const span_decode::row &r : rows) {
        std::string members;
        bool converted = false;
        // Goes through all the fills for each row, because one v1 field may feed several members;
        // their names are joined in the order of the fills.
        for (const v1_fill &fill : fills) {
            if (fill.v1_field != r.name) continue;
            members += (members.empty() ? "" : ", ") + fill.member;
            converted = fill.source == span::v1_source::ntoh_if_index;
        }
        // Pushes exactly one entry per row, "not read" included, so that becomes[i] belongs to
        // rows[i]; print_v1_record and inspect_msg both pair them by index.
        becomes.push_back(members.empty() ? "not read" : converted ? members + " (ntoh_if_index)" : members);
    }
    return becomes;
}

// The v1 record's fields as the message carries them (network form), each beside the members
// of the record that it becomes; then the members that take nothing from it.
void print_v1_record(const std::vector<span_decode::row> &rows) {
    span_decode::print_rows(stdout, rows, "  ", "becomes", v1_becomes(rows));

    std::vector<std::pair<std::uint32_t, std::string>> set;  // by value, in the members' order
    std::string kept;
    for (const v1_fill &fill : v1_fills()) {
        if (fill.source == span::v1_source::kept) kept += (kept.empty() ? "" : ", ") + fill.member;
        if (fill.source != span::v1_source::set) continue;
        // Members given the same value share one group, and groups stand in the order in which
        // their value first appears. Fills a=1, b=0, c=1 print as "a, c set to 1; b set to 0".
        auto same = std::find_if(set.begin(), set.end(), [&](const auto &s) { return s.first == fill.value; });
        if (same == set.end()) same = set.insert(set.end(), {fill.value, ""});
        same->second += (same->second.empty() ? "" : ", ") + fill.member;
    }
    std::printf("  not from the v1 record:");
    // A space before the first group and "; " before later ones; the kept members below use
    // whichever is due, so the line reads properly even when no member is set.
    const char *between = " ";
    for (const auto &[value, members] : set) {
        std::printf("%s%s set to %" PRIu32, between, members.c_str(), value);
        between = "; ";
    }
    if (!kept.empty())
        std::printf("%s%s keep what the record held (span-inspect's starts all zero)", between, kept.c_str());
    std::printf("\n");
}

}  // namespace

// Runs the adapter once, then explains the message from the format's description, and looks at the
// adapter's result only where it can say what the failure means. The decoded record is shown last,
// after every failing result has been thrown.
int inspect_msg(const invocation &call) {
    const message_kind &kind = kind_of(call.what);
    // The format name and the selector are checked before the input is read, so a mistake on the
    // command line is reported without touching the source.
    const std::int32_t selector = selector_of(call);
    const std::vector<std::uint8_t> bytes = read_input(call.source);
    const std::string context = "msg " + std::string(kind.what);
    // The adapter takes a 32-bit length; without this check the cast below would drop the high
    // bits of a larger size.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw malformed_input(context + ": longer than any message");
    const auto msg_len = static_cast<std::uint32_t>(bytes.size());

    // Zeroed because the v1 form leaves some members as they were, and these are printed with the
    // rest.
    span_ssn_if_hw_prg_info_t info{};
    const std::uint32_t result = kind.adapter(selector, data_of(bytes), msg_len, &info);
    const bool v1 = kind.format.picks_v1(selector);
    json doc = {{"kind", "msg"},   {"what", kind.what},          {"selector", selector},
                {"form", v1 ? "v1" : "tlv"}, {"size", bytes.size()}};
    // With --json a fault prints the document, which lists it, before it is reported; one that
    // leaves the message's parts unknown gives its bytes as "unread".
    const auto fault = [&](std::uint64_t offset, const std::string &what, bool parts_known) {
        if (call.json) {
            if (!parts_known) {
                // "unread" is about to hold the whole message. A part left beside it, such as an
                // "n" already recorded, would describe the same bytes twice, and build_msg could
                // write them twice.
                for (const char *part : {"v1", "before", "n", "encoding", "after"}) doc.erase(part);
                doc["unread"] = bytes_piece(bytes, 0, bytes.size());
            }
            doc["faults"] = json::array({fault_json(offset, what)});
            print_document(doc);
        }
        // Throws with or without --json, so no call of this lambda returns. The code after each
        // length check relies on that when it reads the bytes just checked.
        throw malformed_input(context + ": " + what);
    };

    if (!call.json) {
        std::printf("%s message, %s, selector %" PRId32 ": the %s form (", kind.name, bytes_text(msg_len).c_str(),
                    selector, v1 ? "v1" : "TLV");
        if (v1)
            std::printf("%s)\n", kind.v1_when);
        else
            std::printf("%s picks the v1 form)\n", kind.v1_when);
    }

    if (v1) {
        // The message's length is also the offset of its first missing byte, so looking that
        // offset up in the layout names the field that was cut.
        if (result == SPAN_ERR_MSG_TOO_SHORT) {
            const span_decode::located_field inside = span_decode::field_at(span_decode::src_port_cfg, msg_len);
            fault(msg_len,
                  "truncated at offset " + std::to_string(msg_len) + ", inside the v1 record's " + inside.name +
                      " (offset " + std::to_string(inside.offset) + ", " + bytes_text(inside.desc->size) +
                      "): the v1 form is a span_src_port_cfg_t in network form, " +
                      bytes_text(span_decode::src_port_cfg.size) + " from offset 0",
                  false);
        }
        // Reads the message's own bytes, not the adapter's output, hence big-endian. Taking the
        // first record's worth relies on the too-short case having thrown above.
        const std::vector<span_decode::row> rows = span_decode::rows_of(
            span_decode::src_port_cfg, std::span(bytes).first(span_decode::src_port_cfg.size), std::endian::big);
        if (call.json) {
            json fields = fields_json(rows);
            const std::vector<std::string> becomes = v1_becomes(rows);
            for (std::size_t i = 0; i < fields.size(); ++i) fields[i]["becomes"] = becomes[i];
            doc["v1"] = {{"offset", 0}, {"type", span_decode::src_port_cfg.type_name}, {"fields", std::move(fields)}};
            // Bytes beyond the record are kept in the document so that build_msg can give the
            // whole message back; a message of exactly the record's size gets no "after".
            if (msg_len > span_decode::src_port_cfg.size)
                doc["after"] = bytes_piece(bytes, span_decode::src_port_cfg.size, msg_len);
        } else {
            std::printf("  the v1 record: span_src_port_cfg_t in network form at offset 0, %s:\n",
                        bytes_text(span_decode::src_port_cfg.size).c_str());
            print_v1_record(rows);
        }
    } else {
        // Only a format that keeps a word n has this offset; the others go straight to locating
        // the encoding.
        if (const auto n_at = kind.format.n_offset) {
            // All four bytes must be present before n is loaded here and before tlv_offset is
            // given the message, since that call takes no length.
            if (msg_len < *n_at + 4u)
                fault(msg_len,
                      "truncated at offset " + std::to_string(msg_len) + ", inside the word n (offset " +
                          std::to_string(*n_at) + ", 4 bytes) that places the TLV encoding",
                      false);
            const std::uint32_t n = span::load_big<std::uint32_t>(&bytes[*n_at]);
            if (call.json)
                doc["n"] = {{"offset", *n_at}, {"value", n}, {"means", kind.n_means}};
            else
                std::printf("  n, the word at offset %" PRIu32 ": %" PRIu32 " (%s)\n", *n_at, n, kind.n_means);
        }
        // Offsets are held in 64 bits because n is any 32-bit word: in an ACL message it counts
        // four-byte entries, so n = 0x40000000 stands for 4294967296 bytes, one more than 32 bits
        // can express.
        const std::uint64_t tlv_at = span::tlv_offset(kind.format, data_of(bytes));
        const std::uint64_t tlv_len = span::tlv_extent(data_of(bytes), msg_len, tlv_at);
        const std::uint64_t tlv_end = tlv_at + tlv_len;
        if (result == SPAN_ERR_MSG_TOO_SHORT)
            fault(msg_len,
                  "truncated at offset " + std::to_string(msg_len) + ": the TLV encoding at offset " +
                      std::to_string(tlv_at) + " is read as " + bytes_text(tlv_len) + ", to offset " +
                      std::to_string(tlv_end),
                  false);
        if (!call.json)
            std::printf("  the TLV encoding of span_ssn_if_hw_prg_info_t at offset %" PRIu64
                        ", read as %s (its record header and the fields length it gives), to offset %" PRIu64 ":\n",
                        tlv_at, bytes_text(tlv_len).c_str(), tlv_end);
        // Must come before the walk, which takes a subspan of the input at this offset and length;
        // std::span does not promise to check such bounds.
        if (tlv_end > msg_len) throw std::logic_error("the adapter read an encoding past the message's end");
        // Prints the fields as it goes in text mode, and builds the document's "encoding" in both
        // modes.
        const walked_encoding walked = walk_tlv("ssn-if", bytes, tlv_at, tlv_len, !call.json);
        // Runs from the message's first byte up to the encoding, so the word n, where there is
        // one, appears here as well as under "n".
        doc["before"] = bytes_piece(bytes, 0, tlv_at);
        doc["encoding"] = walked.encoding;
        // If the walk ended early, the bytes between its end and tlv_end would be in neither
        // "encoding" nor "after", and the document would lose them.
        if (walked.end < tlv_end) throw std::logic_error("the walk ended before the encoding the adapter read");
        if (tlv_end < msg_len) doc["after"] = bytes_piece(bytes, tlv_end, msg_len);
        // The walk knows the place and the adapter only a code, so the walk's fault is preferred;
        // if the walk found none, the start of the encoding and the adapter's result stand in. By
        // now all the parts are recorded, so they stay in the document.
        if (result != 0)
            fault(walked.fault ? walked.fault_offset : tlv_at,
                  "the TLV encoding at offset " + std::to_string(tlv_at) +
                      " does not decode: " + walked.fault.value_or(result_text(result)),
                  true);
    }
    // Only the v1 form can get here with a failure, because the TLV branch has thrown for every
    // nonzero result. The "v1" part is already recorded and is kept.
    if (result != 0) fault(0, kind.adapter_name + std::string(" returned ") + result_text(result), true);

    // The rows are read from bytes through the layout, so the record is copied out as it lies in
    // memory and read in this machine's order.
    std::vector<std::uint8_t> host(sizeof info);
    std::memcpy(host.data(), &info, sizeof info);
    const std::vector<span_decode::row> rows =
        span_decode::rows_of(span_decode::ssn_if_hw_prg_info, host, std::endian::native);
    if (call.json) {
        doc["record"] = {{"decoded_by", kind.adapter_name}, {"fields", fields_json(rows)}};
        doc["faults"] = json::array();
        print_document(doc);
        return 0;
    }
    std::printf("span_ssn_if_hw_prg_info_t decoded by %s (host form):\n", kind.adapter_name);
    span_decode::print_rows(stdout, rows);
    return 0;
}

// Turns a document of inspect_msg back into bytes, appending the parts in message order; "v1" wins
// if a document has both forms.
std::vector<std::uint8_t> build_msg(const json &doc) {
    std::vector<std::uint8_t> out;
    if (doc::has(doc, "v1")) {
        const json &v1 = doc["v1"];
        out.resize(span_decode::src_port_cfg.size);
        doc::write_fields(span_decode::src_port_cfg, doc::member(v1, "/v1", "fields"), "/v1/fields",
                          std::endian::big, out);
    } else if (doc::has(doc, "encoding")) {
        // Goes in first because n is then written over its place in these bytes, so an edited "n"
        // overrides what "before" holds there.
        doc::append_piece(doc, "", "before", out);
        if (doc::has(doc, "n")) {
            const std::uint32_t at = doc::u32(doc["n"], "/n", "offset");
            // Added in 64 bits: an offset of 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and pass
            // the check.
            if (std::uint64_t{at} + 4 > out.size())
                doc::refuse("/n/offset", "the word n at " + std::to_string(at) + " is not inside \"before\"");
            span::store_big<std::uint32_t>(&out[at], doc::u32(doc["n"], "/n", "value"));
        }
        build_encoding(doc["encoding"], "/encoding", out);
    }
    // inspect_msg writes "unread" only after erasing the other parts, so in its documents the two
    // pieces never repeat each other.
    doc::append_piece(doc, "", "after", out);
    doc::append_piece(doc, "", "unread", out);
    return out;
}

}  // namespace span_inspect
