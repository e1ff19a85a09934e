// `record`: a source-port configuration or session-interface record, in network form (as one
// process hands it to another) or host form (as a process holds it in memory).
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_order.h"
#include "commands.h"
#include "inspect_error.h"
#include "json_doc.h"
#include "span_decode/field_table.h"
#include "span_decode/layouts.h"
#include "span_utils.h"

namespace span_inspect {
namespace {

// The library's own conversion turns network form into host form; the input's bytes are the
// destination's starting point, so what the conversion leaves alone (the source-port record's
// pad) shows as it came.
template <class Record, std::uint32_t (*Ntoh)(Record *, const Record *)>
std::vector<std::uint8_t> network_to_host(std::span<const std::uint8_t> wire) {
    // Copied into a real record because the input is plain bytes with no promise of alignment. The
    // span must hold at least a whole record; inspect_record checks the size first.
    Record network;
    std::memcpy(&network, wire.data(), sizeof network);
    Record host = network;
    // Both pointers are to local records, so a refusal here is a mistake in the program and not in
    // the input, hence logic_error and not malformed_input.
    if (Ntoh(&host, &network) != 0) throw std::logic_error("the conversion refused two records");
    std::vector<std::uint8_t> bytes(sizeof host);
    std::memcpy(bytes.data(), &host, sizeof host);
    return bytes;
}

// The library's own conversion back: the host record's bytes (in this machine's order) to
// network form; what it leaves alone (the pad) stays as the host record has it.
template <class Record, std::uint32_t (*Hton)(Record *, const Record *)>
std::vector<std::uint8_t> host_to_network(std::span<const std::uint8_t> bytes) {
    // Reads a full record from the span without checking; build_record makes its buffer the
    // layout's size before it calls this.
    Record host;
    std::memcpy(&host, bytes.data(), sizeof host);
    Record network = host;
    if (Hton(&network, &host) != 0) throw std::logic_error("the conversion refused two records");
    std::vector<std::uint8_t> wire(sizeof network);
    std::memcpy(wire.data(), &network, sizeof network);
    return wire;
}

// Ties a record's layout to its conversions. The layout must describe the same struct that the two
// functions are instantiated for, because rows are read from, and fields written to, the bytes
// they exchange.
struct record_kind {
    std::string_view what;
    const span_decode::layout &layout;
    // Shown to the user as what decoded the record, so it has to name the function that to_host is
    // built on.
    const char *ntoh_name;
    std::vector<std::uint8_t> (*to_host)(std::span<const std::uint8_t>);
    std::vector<std::uint8_t> (*to_network)(std::span<const std::uint8_t>);
    std::uint32_t vsans_offset;  // of the record's bit set
};

const std::array kinds{
    record_kind{"src-port", span_decode::src_port_cfg, "span_src_port_cfg_ntoh",
                network_to_host<span_src_port_cfg_t, span_src_port_cfg_ntoh>,
                host_to_network<span_src_port_cfg_t, span_src_port_cfg_hton>, offsetof(span_src_port_cfg_t, vsans)},
    record_kind{"ssn-if", span_decode::ssn_if_hw_prg_info, "span_ssn_if_hw_prg_info_ntoh",
                network_to_host<span_ssn_if_hw_prg_info_t, span_ssn_if_hw_prg_info_ntoh>,
                host_to_network<span_ssn_if_hw_prg_info_t, span_ssn_if_hw_prg_info_hton>,
                offsetof(span_ssn_if_hw_prg_info_t, f13_vsans)},
};

// Accepts the short name or the full type name, both for the command line and for the "what" of a
// document that build_record reads.
const record_kind &kind_of(const std::string &what) {
    for (const record_kind &kind : kinds)
        if (what == kind.what || what == kind.layout.type_name) return kind;
    throw usage_error("record: \"" + what + "\" is not a record kind: src-port or ssn-if");
}

// The document of a record that could not be read: its bytes as they came, and why.
[[noreturn]] void print_unread(json doc, std::span<const std::uint8_t> bytes, const malformed_input &fault,
                               std::uint64_t offset) {
    // The document came by value, so the additions here do not touch the caller's copy.
    doc["unread"] = bytes_piece(bytes, 0, bytes.size());
    doc["faults"] = json::array({fault_json(offset, fault.what())});
    print_document(doc);
    throw fault;
}

}  // namespace

// Returns only if require_size accepts the bytes. In text mode its exception goes on unchanged;
// with --json the document is printed first and the same fault thrown after it, so callers may
// read the whole layout once this returns.
void sized_or_document(const invocation &call, const json &doc, std::string_view context, const span_decode::layout &l,
                       std::span<const std::uint8_t> bytes) {
    try {
        require_size(context, l, bytes);
    } catch (const malformed_input &fault) {
        if (!call.json) throw;
        // The smaller of the two sizes is where input and layout part. For a layout of 100 bytes,
        // an input of 90 gives offset 90, where bytes run out, and one of 120 gives offset 100,
        // the first byte too many.
        print_unread(doc, bytes, fault, std::min<std::uint64_t>(bytes.size(), l.size));
    }
}

int inspect_record(const invocation &call) {
    const record_kind &kind = kind_of(call.what);
    const std::string form = option_of(call, "form", {"network", "host"}, "network");
    // The empty default means that no order was given, which lets network form refuse the option
    // and lets host form tell the user that the machine's order was assumed.
    const std::string order = option_of(call, "order", {"big", "little"}, "");
    if (form == "network" && !order.empty())
        throw usage_error("record: --order applies to host form; network form is big-endian by definition");
    const std::vector<std::uint8_t> bytes = read_input(call.source);
    const std::string context = "record " + std::string(kind.what);
    // In network form the order is empty by now, so this is the native order, and it is not used:
    // the fields are read after conversion and "order" is given as "big".
    const std::endian read_as = order.empty()    ? std::endian::native
                                : order == "big" ? std::endian::big
                                                 : std::endian::little;
    // For host form "order" is the order actually used, even when it was only assumed, so the
    // document means the same on a machine of the other byte order.
    json doc = {{"kind", "record"},
                {"what", kind.what},
                {"type", kind.layout.type_name},
                {"form", form},
                {"order", form == "network" ? "big" : read_as == std::endian::big ? "big" : "little"},
                {"size", bytes.size()}};
    // Has to precede the conversion and the load at vsans_offset below, neither of which checks
    // the length of the bytes.
    sized_or_document(call, doc, context, kind.layout, bytes);
    if (call.json) {
        if (form == "network") {
            doc["decoded_by"] = kind.ntoh_name;
            doc["fields"] = fields_json(span_decode::rows_of(kind.layout, kind.to_host(bytes), std::endian::native));
            // Taken from the wire bytes, because the conversion does not read this word and the
            // host record would hide what the input had. build_record puts it back.
            doc["vsans_size_on_wire"] = span::load_big<std::uint32_t>(&bytes[kind.vsans_offset]);
        } else {
            doc["fields"] = fields_json(span_decode::rows_of(kind.layout, bytes, read_as));
        }
        doc["faults"] = json::array();
        print_document(doc);
        return 0;
    }

    const std::string head =
        std::string(kind.layout.type_name) + ", " + form + " form, " + std::to_string(bytes.size()) + " bytes";
    if (form == "network") {
        std::printf("%s, decoded by %s (host form shown):\n", head.c_str(), kind.ntoh_name);
        const std::vector<std::uint8_t> host = kind.to_host(bytes);
        span_decode::print_rows(stdout, span_decode::rows_of(kind.layout, host, std::endian::native));
        const std::uint32_t wire_size = span::load_big<std::uint32_t>(&bytes[kind.vsans_offset]);
        // The host form always shows the fixed size, so without this note a different value in the
        // input would go unseen in text mode.
        if (wire_size != SPAN_VSAN_BITSET_BYTES)
            std::printf(
                "note: the bit set's size at offset %u reads %u on the wire; %s does not read it and "
                "always gives %u\n",
                static_cast<unsigned>(kind.vsans_offset), static_cast<unsigned>(wire_size), kind.ntoh_name,
                SPAN_VSAN_BITSET_BYTES);
        return 0;
    }
    if (order.empty())
        std::printf("%s, read %s, the order of this machine (--order big reads one from the switch):\n", head.c_str(),
                    std::string(span_decode::name_of(read_as)).c_str());
    else
        std::printf("%s, read %s as --order says:\n", head.c_str(), std::string(span_decode::name_of(read_as)).c_str());
    span_decode::print_rows(stdout, span_decode::rows_of(kind.layout, bytes, read_as));
    return 0;
}

// The reverse of inspect_record: in either form the result is the bytes that the record was read
// from, with any edits to the document applied.
std::vector<std::uint8_t> build_record(const json &doc) {
    std::vector<std::uint8_t> out;
    // A document from a failed size check has only "unread"; it is returned as it came, before
    // "what", "form" or "order" is looked at.
    if (!doc::has(doc, "fields")) {
        doc::append_piece(doc, "", "unread", out);
        return out;
    }
    const record_kind &kind = kind_of(doc::text(doc, "", "what"));
    const std::string form = doc::text(doc, "", "form");
    if (form != "network" && form != "host") doc::refuse("/form", "is \"network\" or \"host\", not \"" + form + "\"");
    const std::string order = doc::text(doc, "", "order");
    // Checked for network form too, although only host form goes on to use it.
    if (order != "big" && order != "little") doc::refuse("/order", "is \"big\" or \"little\", not \"" + order + "\"");
    out.resize(kind.layout.size);
    if (form == "host") {
        doc::write_fields(kind.layout, doc["fields"], "/fields",
                          order == "big" ? std::endian::big : std::endian::little, out);
    } else {
        // The fields are the host form that the conversion made: the conversion back gives the wire.
        doc::write_fields(kind.layout, doc["fields"], "/fields", std::endian::native, out);
        // The word on the wire is stored only after this, since the conversion returns a new
        // buffer with its own idea of the bit set's size.
        out = kind.to_network(out);
        if (doc::has(doc, "vsans_size_on_wire"))
            span::store_big<std::uint32_t>(&out[kind.vsans_offset], doc::u32(doc, "", "vsans_size_on_wire"));
    }
    doc::append_piece(doc, "", "unread", out);
    return out;
}

}  // namespace span_inspect
