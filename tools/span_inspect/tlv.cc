// `tlv`: a TLV encoding of one of the five records, its fields as the library's iterator
// operations walk them, then the record that the library's _to_struct decodes from it.
//
// The engine says what is wrong with an encoding (its code) but not where. The walk says
// where: a fault stops it at the field header after the last field it yielded. The few words of
// the wire format (tlvu.h) that this file reads itself serve only to explain a fault, and to
// open up nested records, which the engine's walk yields as one field whose value is the nested
// record's field list.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "byte_order.h"
#include "commands.h"
#include "inspect_error.h"
#include "span_decode/field_table.h"
#include "span_decode/layouts.h"
#include "span_utils.h"
#include "tlv_records.h"
#include "tlv_walk.h"
#include "tlvu/tlvu.h"

namespace span_inspect {
namespace {

// The wire format of tlvu.h: an 8-byte record header (54 56 01 00, then the fields' length),
// then fields of an 8-byte header (number, value length) and the value; all big-endian.
constexpr std::uint32_t kHeaderBytes = 8;
constexpr std::uint8_t kRecordMagic[4] = {0x54, 0x56, 0x01, 0x00};

// One record that travels as a TLV encoding, with its descriptor table and the library's
// operations on it.
struct tlv_kind {
    std::string_view what;
    const span_decode::layout &layout;
    const tlvu_table_t &table;
    std::string_view prefix;
    std::uint32_t (*to_struct)(void **, const std::uint8_t *, std::uint32_t, std::uint32_t);
    std::int32_t (*get_struct_sz)(const std::uint8_t *);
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
#define SPAN_INSPECT_TLV_KIND(prefix, type, table) \
    tlv_kind{short_name<type>,                     \
             span_decode::layout_of<type>(),       \
             ::table,                              \
             #prefix,                              \
             prefix##_to_struct,                   \
             prefix##_get_struct_sz,               \
             prefix##_field_itr_init,              \
             prefix##_field_get_next},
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

// The name that a record's layout gives its field `number`.
[[nodiscard]] std::string name_of(const tlv_kind &kind, std::uint32_t number) {
    for (const span_decode::field &f : kind.layout.fields)
        if (f.tlv_field == number) return std::string(f.name);
    return "(unknown field)";
}

struct walked_field {
    std::uint32_t depth;
    std::uint64_t offset;  // of its field header
    std::uint32_t number;
    std::string name;
    std::uint32_t length;          // of its value
    std::vector<std::string> raw;  // an unknown field's bytes
    bool absent = false;           // a field of the table that the encoding lacks (an older peer's)
};

// The rows of a walk, at most span_decode::kMaxWalkRowsShown of them: an encoding of many empty
// fields would otherwise keep a row, and print a line, for every eight bytes of input.
struct walk_rows {
    std::vector<walked_field> shown;
    std::uint64_t not_shown = 0;

    void add(walked_field row) {
        if (shown.size() < span_decode::kMaxWalkRowsShown)
            shown.push_back(std::move(row));
        else
            ++not_shown;
    }
};

struct walk_fault {
    std::uint32_t code;
    std::string what;  // "truncated field header at offset 37"
};

// Explains why the field list of `kind` in encoding[kHeaderBytes, list_end) stopped at the
// field header at `at` (offsets within `encoding`; `base` turns them into the input's).
[[nodiscard]] std::string explain_field(const tlv_kind &kind, std::span<const std::uint8_t> encoding, std::uint64_t at,
                                        std::uint64_t list_end, std::uint64_t base, std::uint32_t previous,
                                        std::uint32_t code) {
    const std::string where = " at offset " + std::to_string(base + at);
    const std::uint64_t left = list_end - at;
    if (left < kHeaderBytes)
        return "truncated field header" + where + ": " + bytes_text(left) +
               " of its 8 before the field list ends at offset " + std::to_string(base + list_end);
    const std::uint32_t number = span::load_big<std::uint32_t>(&encoding[at]);
    const std::uint32_t length = span::load_big<std::uint32_t>(&encoding[at + 4]);
    const std::string field = "field " + std::to_string(number) + " (" + name_of(kind, number) + ")" + where;
    switch (code) {
    case TLVU_ERR_TRUNCATED:
        return "truncated value of " + field + ": " + bytes_text(length) + ", but the field list ends at offset " +
               std::to_string(base + list_end) + ", " + bytes_text(left - kHeaderBytes) + " after the field header";
    case TLVU_ERR_FIELD_NUMBER:
        return number == 0 ? "field number 0" + where
                           : "field number " + std::to_string(number) + where + " does not follow " +
                                 std::to_string(previous) + ", the number before it: numbers must rise";
    case TLVU_ERR_FIELD_LENGTH: {
        std::string needs;
        for (const tlvu_field_desc_t *e = kind.table.fields; e->field_num != TLVU_FIELD_END; ++e) {
            if (e->field_num != number || e->nested != nullptr) continue;
            if (e->kind == TLVU_KIND_SINGLE) needs = " (it needs " + bytes_text(e->elem_size) + ")";
            if (e->kind == TLVU_KIND_ARRAY) needs = " (it needs " + bytes_text(e->total_size) + ")";
        }
        return field + ": a value of " + bytes_text(length) + " is not the length that the field needs" + needs;
    }
    case TLVU_ERR_COUNT:
        return field + ": the element count that begins its value of " + bytes_text(length) +
               " does not agree with that length";
    case TLVU_ERR_TOO_BIG:
        return field + ": its elements would make the record larger than any record can be";
    default:
        return field + ": refused";
    }
}

// Walks the encoding (record header first) of `kind` whose first byte is at offset `base` of
// the input, nested records opened up, into `out`. Returns what stopped it, if anything.
std::optional<walk_fault> walk(const tlv_kind &kind, std::span<const std::uint8_t> encoding, std::uint64_t base,
                               std::uint32_t depth, walk_rows &out) {
    const auto length = static_cast<std::uint32_t>(encoding.size());
    tlvu_field_itr_t itr;
    std::uint32_t code = kind.itr_init(&itr, data_of(encoding), length, 0, 0);
    if (code == TLVU_ERR_TRUNCATED && length < kHeaderBytes)
        return walk_fault{code, "truncated record header at offset " + std::to_string(base) + ": " +
                                    bytes_text(length) + " of its 8"};
    if (code == TLVU_ERR_TRUNCATED)
        return walk_fault{code, "truncated encoding: its record header at offset " + std::to_string(base) +
                                    " gives fields of " + bytes_text(span::load_big<std::uint32_t>(&encoding[4])) +
                                    ", to offset " +
                                    std::to_string(base + kHeaderBytes + span::load_big<std::uint32_t>(&encoding[4])) +
                                    ", but the input ends at offset " + std::to_string(base + length)};
    if (code == TLVU_ERR_BAD_HEADER && encoding[0] == kRecordMagic[0] && encoding[1] == kRecordMagic[1] &&
        encoding[2] != kRecordMagic[2])
        return walk_fault{code, "record header at offset " + std::to_string(base) + " of format version " +
                                    std::to_string(encoding[2]) + ": this build reads version " +
                                    std::to_string(kRecordMagic[2]) + " only"};
    if (code == TLVU_ERR_BAD_HEADER) {
        char seen[16];
        std::snprintf(seen, sizeof seen, "%02x %02x %02x %02x", encoding[0], encoding[1], encoding[2], encoding[3]);
        return walk_fault{
            code, "bad record header at offset " + std::to_string(base) + ": it begins " + seen + ", not 54 56 01 00"};
    }
    if (code != 0) return walk_fault{code, "the walk cannot begin at offset " + std::to_string(base)};
    // The record header has passed: the field list lies inside the encoding.
    const std::uint64_t list_end = kHeaderBytes + std::uint64_t{span::load_big<std::uint32_t>(&encoding[4])};
    if (depth == 0) out.add({0, base, 0, "(record header)", span::load_big<std::uint32_t>(&encoding[4]), {}});
    std::uint64_t next = kHeaderBytes;  // where the next field header begins
    std::uint32_t previous = 0;
    // The table's entries that the encoding lacks are listed where their numbers would stand.
    const tlvu_field_desc_t *entry = kind.table.fields;
    const auto absent_below = [&](std::uint32_t number) {
        for (; entry->field_num != TLVU_FIELD_END && entry->field_num <= number; ++entry)
            if (entry->field_num != number)
                out.add({depth, 0, entry->field_num, name_of(kind, entry->field_num), 0, {}, true});
    };
    for (;;) {
        tlvu_field_t field;
        code = kind.get_next(&itr, &field);
        if (code == TLVU_ITR_END) break;
        if (code != 0) return walk_fault{code, explain_field(kind, encoding, next, list_end, base, previous, code)};
        absent_below(field.field_num);
        const auto value_at = static_cast<std::uint64_t>(field.value - encoding.data());
        walked_field row{depth, base + value_at - kHeaderBytes, field.field_num, "(unknown field)", field.value_len,
                         {}};
        if (field.desc != nullptr)
            row.name = name_of(kind, field.field_num);
        else
            row.raw = span_decode::hex_lines(encoding.subspan(value_at, field.value_len),
                                             static_cast<std::uint32_t>(base + value_at));
        out.add(std::move(row));
        next = value_at + field.value_len;
        previous = field.field_num;
        const tlv_kind *nested =
            field.desc != nullptr && field.desc->kind == TLVU_KIND_SINGLE ? kind_of_table(field.desc->nested) : nullptr;
        if (nested != nullptr) {
            // The nested record's field list behind a record header of its own, so that the same
            // operations walk it; its offsets are the input's again.
            std::vector<std::uint8_t> framed(kRecordMagic, kRecordMagic + sizeof kRecordMagic);
            for (int shift = 24; shift >= 0; shift -= 8)
                framed.push_back(static_cast<std::uint8_t>(field.value_len >> shift));
            framed.insert(framed.end(), field.value, field.value + field.value_len);
            if (auto fault = walk(*nested, framed, base + value_at - kHeaderBytes, depth + 1, out)) return fault;
        }
    }
    absent_below(TLVU_FIELD_END - 1);
    if (depth == 0 && list_end < encoding.size())
        out.add(
            {0, base + list_end, 0, "(not part of the encoding)",
             static_cast<std::uint32_t>(encoding.size() - list_end),
             span_decode::hex_lines(encoding.subspan(list_end), static_cast<std::uint32_t>(base + list_end))});
    return std::nullopt;
}

void print_walk(const walk_rows &rows) {
    const std::vector<walked_field> &fields = rows.shown;
    std::size_t name_width = 4;
    for (const walked_field &f : fields) name_width = std::max<std::size_t>(name_width, f.name.size() + 2 * f.depth);
    const int width = static_cast<int>(name_width);
    std::printf("  %6s  %6s  %-*s  %s\n", "offset", "number", width, "name", "length");
    for (const walked_field &f : fields) {
        const std::string name = std::string(2 * f.depth, ' ') + f.name;
        if (f.absent)
            std::printf("  %6s  %6" PRIu32 "  %-*s  %6s\n", "", f.number, width, name.c_str(), "absent");
        else if (f.number == 0)  // the record header, or bytes that follow the encoding
            std::printf("  %6" PRIu64 "  %6s  %-*s  %6" PRIu32 "\n", f.offset, "", width, name.c_str(), f.length);
        else
            std::printf("  %6" PRIu64 "  %6" PRIu32 "  %-*s  %6" PRIu32 "\n", f.offset, f.number, width, name.c_str(),
                        f.length);
        for (const std::string &line : f.raw) std::printf("  %s\n", line.c_str());
    }
    if (rows.not_shown != 0)
        std::printf("  ... %" PRIu64 " more rows not shown (at most %" PRIu32 " are)\n", rows.not_shown,
                    span_decode::kMaxWalkRowsShown);
}

}  // namespace

std::optional<std::string> print_tlv_walk(std::string_view what, std::span<const std::uint8_t> tlv,
                                          std::uint64_t base) {
    const tlv_kind *kind = kind_named(what);
    if (kind == nullptr) throw std::logic_error("no TLV record " + std::string(what));
    walk_rows fields;
    const std::optional<walk_fault> fault = walk(*kind, tlv, base, 0, fields);
    print_walk(fields);
    if (!fault) return std::nullopt;
    return fault->what + " (" + result_text(fault->code) + ")";
}

int inspect_tlv(const invocation &call) {
    const tlv_kind *kind = kind_named(call.what);
    if (kind == nullptr)
        throw usage_error("tlv: \"" + call.what +
                          "\" is not a TLV record: vsan-bitset, ssn-if, ssn, per-mod-counters or counters-payload");
    const std::vector<std::uint8_t> bytes = read_input(call.source);
    const std::string context = "tlv " + std::string(kind->what);
    if (bytes.size() > 0xFFFFFFFFu) throw malformed_input(context + ": longer than any encoding");
    const auto tlv_len = static_cast<std::uint32_t>(bytes.size());
    const std::string type(kind->layout.type_name);
    const std::string prefix(kind->prefix);

    std::printf("TLV encoding of %s, %s, walked by %s_field_get_next:\n", type.c_str(), bytes_text(tlv_len).c_str(),
                prefix.c_str());
    if (const auto fault = print_tlv_walk(kind->what, bytes, 0)) throw malformed_input(context + ": " + *fault);

    // The walk has checked that the encoding lies inside the input, so the size query, which
    // takes no length and trusts the encoding's own header, stays inside it too.
    const std::int32_t record_size = kind->get_struct_sz(data_of(bytes));
    if (record_size < 0) throw malformed_input(context + ": " + prefix + "_get_struct_sz cannot size a record for it");
    std::vector<std::uint8_t> record(std::max<std::size_t>(static_cast<std::size_t>(record_size), kind->layout.size));
    void *record_ref = record.data();
    const std::uint32_t code = kind->to_struct(&record_ref, data_of(bytes), tlv_len, TLVU_DECODE_INIT);
    if (code != 0) throw malformed_input(context + ": " + prefix + "_to_struct refuses it (" + result_text(code) + ")");
    std::printf(
        "%s decoded by %s_to_struct, host form (fields that the encoding lacks hold the record's initial "
        "values):\n",
        type.c_str(), prefix.c_str());
    span_decode::print_rows(stdout, span_decode::rows_of(kind->layout, record, span_decode::native_order()));
    return 0;
}

}  // namespace span_inspect
