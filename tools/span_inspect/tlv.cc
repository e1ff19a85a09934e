// `tlv`: a TLV encoding of one of the five records, its fields as the library's iterator
// operations walk them, then the record that the library's _to_struct decodes from it.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "inspect_error.h"
#include "span_decode/field_table.h"
#include "span_decode/layouts.h"
#include "span_utils.h"
#include "tlv_walk.h"
#include "tlvu/tlvu.h"

namespace span_inspect {
namespace {

// One record that travels as a TLV encoding, with its descriptor table and the library's
// operations on it.
struct tlv_kind {
    std::string_view what;
    const span_decode::layout &layout;
    const tlvu_table_t &table;
    std::string_view prefix;
    std::uint32_t (*to_struct)(void **, const std::uint8_t *, std::uint32_t, std::uint32_t);
    std::uint32_t (*itr_init)(tlvu_field_itr *, const std::uint8_t *, std::uint32_t, std::uint32_t, std::uint32_t);
    std::uint32_t (*get_next)(tlvu_field_itr *, tlvu_field *);
};

// The names the command line gives the records.
template <class Record>
constexpr std::string_view short_name = "";
template <>
constexpr std::string_view short_name<vsan_bitset_t> = "vsan-bitset";
template <>
constexpr std::string_view short_name<span_ssn_if_hw_prg_info_t> = "ssn-if";
template <>
constexpr std::string_view short_name<span_ssn_hw_prg_info_t> = "ssn";
template <>
constexpr std::string_view short_name<span_per_mod_hw_counters_t> = "per-mod-counters";
template <>
constexpr std::string_view short_name<span_hw_counters_payload_t> = "counters-payload";

const std::vector<tlv_kind> &kinds() {
#define SPAN_INSPECT_TLV_KIND(prefix, type, table)                                                                \
    tlv_kind{short_name<type>,   span_decode::layout_of<type>(), ::table, #prefix, prefix##_to_struct,        \
             prefix##_field_itr_init, prefix##_field_get_next},
    static const std::vector<tlv_kind> all{SPAN_TLV_RECORDS(SPAN_INSPECT_TLV_KIND)};
#undef SPAN_INSPECT_TLV_KIND
    return all;
}

[[nodiscard]] const tlv_kind *kind_named(std::string_view what) {
    for (const tlv_kind &kind : kinds())
        if (what == kind.what || what == kind.layout.type_name) return &kind;
    return nullptr;
}

[[nodiscard]] const tlv_kind *kind_of_table(const tlvu_table_t *table) {
    for (const tlv_kind &kind : kinds())
        if (&kind.table == table) return &kind;
    return nullptr;
}

[[nodiscard]] std::string hex_of(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIx32, code);
    return text;
}

#if defined(TLVU_ITR_END)
constexpr bool kEngineWalks = true;
constexpr std::uint32_t kWalkEnd = TLVU_ITR_END;
#else
// The TLV engine of this build is the placeholder that refuses every operation: its header
// does not yet say how a walk ends, so no encoding can be walked.
constexpr bool kEngineWalks = false;
constexpr std::uint32_t kWalkEnd = 0;
#endif

struct walked_field {
    std::uint32_t depth;
    std::uint64_t offset;  // of its value
    std::uint32_t number;
    std::string name;
    std::uint32_t length;
    std::vector<std::string> raw;  // an unknown field's bytes
};

struct walk_fault {
    std::uint64_t offset;  // where the field that could not be read begins
    std::uint32_t code;
};

// Walks the fields of the encoding `tlv` (at `base`) of `kind`, nested records opened up.
// Returns the fault, if any, that stopped it.
std::optional<walk_fault> walk(const tlv_kind &kind, std::span<const std::uint8_t> tlv, std::uint64_t base,
                               std::uint32_t depth, std::vector<walked_field> &out) {
    tlvu_field_itr_t itr;
    std::uint32_t code = kind.itr_init(&itr, data_of(tlv), static_cast<std::uint32_t>(tlv.size()), 0, 0);
    if (code != 0) return walk_fault{base, code};
    // The end of the last field read: where the next one begins.
    std::uint64_t next = base;
    for (;;) {
        tlvu_field_t field;
        code = kind.get_next(&itr, &field);
        if (code == kWalkEnd) return std::nullopt;
        if (code != 0) return walk_fault{next, code};
        const auto value_at = static_cast<std::uint64_t>(field.value - tlv.data());
        walked_field row{depth, base + value_at, field.field_num, "(unknown field)", field.value_len, {}};
        if (field.desc != nullptr) {
            for (const span_decode::field &f : kind.layout.fields)
                if (f.tlv_field == field.field_num) row.name = std::string(f.name);
        } else {
            row.raw = span_decode::hex_lines(tlv.subspan(value_at, field.value_len),
                                             static_cast<std::uint32_t>(base + value_at));
        }
        out.push_back(std::move(row));
        next = base + value_at + field.value_len;
        const tlv_kind *nested = field.desc != nullptr && field.desc->kind == TLVU_KIND_SINGLE
                                     ? kind_of_table(field.desc->nested)
                                     : nullptr;
        if (nested != nullptr) {
            if (auto fault = walk(*nested, tlv.subspan(value_at, field.value_len), base + value_at, depth + 1, out))
                return fault;
        }
    }
}

void print_walk(const std::vector<walked_field> &fields) {
    std::size_t name_width = 4;
    for (const walked_field &f : fields) name_width = std::max<std::size_t>(name_width, f.name.size() + 2 * f.depth);
    const int width = static_cast<int>(name_width);
    std::printf("  %6s  %6s  %-*s  %s\n", "offset", "number", width, "name", "length");
    for (const walked_field &f : fields) {
        const std::string name = std::string(2 * f.depth, ' ') + f.name;
        std::printf("  %6" PRIu64 "  %6" PRIu32 "  %-*s  %6" PRIu32 "\n", f.offset, f.number, width, name.c_str(),
                    f.length);
        for (const std::string &line : f.raw) std::printf("  %s\n", line.c_str());
    }
}

[[nodiscard]] std::string describe(const walk_fault &fault) {
    return "TLV engine error " + hex_of(fault.code) + " at offset " + std::to_string(fault.offset);
}

}  // namespace

std::string tlv_fault(std::string_view what, std::span<const std::uint8_t> tlv, std::uint64_t base, std::uint32_t code) {
    const tlv_kind *kind = kind_named(what);
    if (kind != nullptr && kEngineWalks) {
        std::vector<walked_field> fields;
        if (const auto fault = walk(*kind, tlv, base, 0, fields)) return describe(*fault);
    }
    return "TLV engine error " + hex_of(code);
}

int inspect_tlv(const invocation &call) {
    const tlv_kind *kind = kind_named(call.what);
    if (kind == nullptr)
        throw usage_error("tlv: \"" + call.what +
                          "\" is not a TLV record: vsan-bitset, ssn-if, ssn, per-mod-counters or counters-payload");
    const std::vector<std::uint8_t> bytes = read_input(call.source);
    const std::string context = "tlv " + std::string(kind->what);
    if (!kEngineWalks)
        throw malformed_input(context + ": the TLV engine of this build cannot walk an encoding yet");
    const auto tlv_len = static_cast<std::uint32_t>(bytes.size());

    std::printf("TLV encoding of %s, %" PRIu32 " bytes, walked by %.*s_field_get_next:\n",
                std::string(kind->layout.type_name).c_str(), tlv_len, static_cast<int>(kind->prefix.size()),
                kind->prefix.data());
    std::vector<walked_field> fields;
    const std::optional<walk_fault> fault = walk(*kind, bytes, 0, 0, fields);
    print_walk(fields);
    if (fault) throw malformed_input(context + ": " + describe(*fault));

    // The record's size comes from the encoding (a counters payload carries its elements); the
    // engine is handed the input's length so that a lying header cannot take it past the end.
    std::uint32_t record_size = 0;
    const std::uint32_t size_code =
        tlvu_table_get_struct_size_from_tlv(&record_size, data_of(bytes), tlv_len, &kind->table);
    if (size_code != 0)
        throw malformed_input(context + ": the record's size cannot be read from the encoding: TLV engine error " +
                              hex_of(size_code));
    std::vector<std::uint8_t> record(std::max<std::size_t>(record_size, kind->layout.size));
    void *record_ref = record.data();
    const std::uint32_t code = kind->to_struct(&record_ref, data_of(bytes), tlv_len, TLVU_DECODE_INIT);
    if (code != 0)
        throw malformed_input(context + ": " + std::string(kind->prefix) + "_to_struct refused it: TLV engine error " +
                              hex_of(code));
    std::printf("%s decoded by %.*s_to_struct (host form):\n", std::string(kind->layout.type_name).c_str(),
                static_cast<int>(kind->prefix.size()), kind->prefix.data());
    span_decode::print_rows(stdout, span_decode::rows_of(kind->layout, record, span_decode::native_order()));
    return 0;
}

}  // namespace span_inspect
