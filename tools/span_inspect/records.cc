// `record`: a source-port configuration or session-interface record, in network form (as one
// process hands it to another) or host form (as a process holds it in memory).
#include <array>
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
    // The copy takes sizeof network bytes without looking at wire.size(), so the caller must check
    // the length first; inspect_record does so with require_size. Copying into a real Record also
    // avoids reading the byte buffer through a Record pointer, which could be misaligned.
    Record network;
    std::memcpy(&network, wire.data(), sizeof network);
    Record host = network;
    // Both pointers are to locals, so a non-zero result counts as a bug in the program and not as
    // malformed input.
    if (Ntoh(&host, &network) != 0) throw std::logic_error("the conversion refused two records");
    std::vector<std::uint8_t> bytes(sizeof host);
    std::memcpy(bytes.data(), &host, sizeof host);
    return bytes;
}

// Ties the name given on the command line to what inspect_record needs for that record. The layout
// is held by reference, so it must outlive the table.
struct record_kind {
    std::string_view what;
    const span_decode::layout &layout;
    const char *ntoh_name;
    // An instance of network_to_host; the plain function pointer hides the record type, so one
    // code path serves both kinds.
    std::vector<std::uint8_t> (*to_host)(std::span<const std::uint8_t>);
    std::uint32_t vsans_offset;  // of the record's bit set
};

// In each entry the layout, the printed conversion name, the template arguments and the offsetof
// must all speak of the same record type; nothing here checks that they agree.
const std::array kinds{
    record_kind{"src-port", span_decode::src_port_cfg, "span_src_port_cfg_ntoh",
                network_to_host<span_src_port_cfg_t, span_src_port_cfg_ntoh>, offsetof(span_src_port_cfg_t, vsans)},
    record_kind{"ssn-if", span_decode::ssn_if_hw_prg_info, "span_ssn_if_hw_prg_info_ntoh",
                network_to_host<span_ssn_if_hw_prg_info_t, span_ssn_if_hw_prg_info_ntoh>,
                offsetof(span_ssn_if_hw_prg_info_t, f13_vsans)},
};

// Accepts the short name or the layout's type name. The reference returned points into `kinds`, so
// it stays valid after the call.
const record_kind &kind_of(const invocation &call) {
    for (const record_kind &kind : kinds)
        if (call.what == kind.what || call.what == kind.layout.type_name) return kind;
    throw usage_error("record: \"" + call.what + "\" is not a record kind: src-port or ssn-if");
}

}  // namespace

int inspect_record(const invocation &call) {
    using span_decode::byte_order;
    const record_kind &kind = kind_of(call);
    const std::string form = option_of(call, "form", {"network", "host"}, "network");
    // The empty default means that no --order was given, which lets the next check refuse even an
    // explicit "big" with network form.
    const std::string order = option_of(call, "order", {"big", "little"}, "");
    if (form == "network" && !order.empty())
        throw usage_error("record: --order applies to host form; network form is big-endian by definition");
    const std::vector<std::uint8_t> bytes = read_input(call.source);
    const std::string context = "record " + std::string(kind.what);
    // This has to come before to_host and the read at vsans_offset, since neither checks the
    // length itself.
    require_size(context, kind.layout, bytes);

    const std::string head =
        std::string(kind.layout.type_name) + ", " + form + " form, " + std::to_string(bytes.size()) + " bytes";
    if (form == "network") {
        std::printf("%s, decoded by %s (host form shown):\n", head.c_str(), kind.ntoh_name);
        const std::vector<std::uint8_t> host = kind.to_host(bytes);
        span_decode::print_rows(stdout, span_decode::rows_of(kind.layout, host, span_decode::native_order()));
        // Read from the input and not from `host`, where the conversion has already put its own
        // size. Wire bytes 00 00 00 10 give 16 here, and the note appears if that differs from the
        // constant.
        const std::uint32_t wire_size = span::load_big<std::uint32_t>(&bytes[kind.vsans_offset]);
        if (wire_size != SPAN_VSAN_BITSET_BYTES)
            std::printf(
                "note: the bit set's size at offset %u reads %u on the wire; %s does not read it and "
                "always gives %u\n",
                static_cast<unsigned>(kind.vsans_offset), static_cast<unsigned>(wire_size), kind.ntoh_name,
                SPAN_VSAN_BITSET_BYTES);
        return 0;
    }
    const byte_order native = span_decode::native_order();
    // No conversion runs for host form; the order only decides how the bytes are read. A four-byte
    // field holding 01 00 00 00 shows 1 when read little-endian and 16777216 when read big-endian.
    const byte_order read_as = order.empty() ? native : order == "big" ? byte_order::big : byte_order::little;
    if (order.empty())
        std::printf("%s, read %s, the order of this machine (--order big reads one from the switch):\n", head.c_str(),
                    std::string(span_decode::name_of(read_as)).c_str());
    else
        std::printf("%s, read %s as --order says:\n", head.c_str(), std::string(span_decode::name_of(read_as)).c_str());
    span_decode::print_rows(stdout, span_decode::rows_of(kind.layout, bytes, read_as));
    return 0;
}

}  // namespace span_inspect
