// `tlv`: a TLV encoding of one of the five records, its fields as the library's iterator
// operations walk them, then the record that the library's _to_struct decodes from it.
//
// The engine says what is wrong with an encoding (its code) but not where. The walk says
// where: a fault stops it at the field header after the last field it yielded. The few words of
// the wire format (tlvu.h) that this file reads itself serve only to explain a fault, and to
// open up nested records, which the engine's walk yields as one field whose value is the nested
// record's field list.
#include <algorithm>
#include <bit>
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
#include "json_doc.h"
#include "span_decode/field_table.h"
#include "span_decode/layouts.h"
#include "span_utils.h"
#include "tlv_records.h"
#include "tlv_walk.h"
#include "tlvu/tlvu.h"

namespace span_inspect {
namespace {

// The wire format of tlvu.h: a record header (TLVU_RECORD_MAGIC, then the fields' length), then
// fields of a header (number, value length) and the value; all big-endian.
constexpr std::uint32_t kRecordHeaderBytes = TLVU_RECORD_HEADER_BYTES;
constexpr std::uint32_t kFieldHeaderBytes = TLVU_FIELD_HEADER_BYTES;
// The magic's four bytes as they stand on the wire.
constexpr std::uint8_t kRecordMagic[4] = {TLVU_RECORD_MAGIC >> 24, (TLVU_RECORD_MAGIC >> 16) & 0xFF,
                                          (TLVU_RECORD_MAGIC >> 8) & 0xFF, TLVU_RECORD_MAGIC & 0xFF};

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
    bool unknown = false;          // a number that the table lacks (a newer peer's)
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
    std::uint64_t offset;  // of the input, where the walk stopped
};

// Explains why the field list of `kind` in encoding[kRecordHeaderBytes, list_end) stopped at the
// field header at `at` (offsets within `encoding`; `base` turns them into the input's).
[[nodiscard]] std::string explain_field(const tlv_kind &kind, std::span<const std::uint8_t> encoding, std::uint64_t at,
                                        std::uint64_t list_end, std::uint64_t base, std::uint32_t previous,
                                        std::uint32_t code) {
    const std::string where = " at offset " + std::to_string(base + at);
    const std::uint64_t left = list_end - at;
    if (left < kFieldHeaderBytes)
        return "truncated field header" + where + ": " + bytes_text(left) +
               " of its 8 before the field list ends at offset " + std::to_string(base + list_end);
    const std::uint32_t number = span::load_big<std::uint32_t>(&encoding[at]);
    const std::uint32_t length = span::load_big<std::uint32_t>(&encoding[at + 4]);
    const std::string field = "field " + std::to_string(number) + " (" + name_of(kind, number) + ")" + where;
    switch (code) {
    case TLVU_ERR_TRUNCATED:
        return "truncated value of " + field + ": " + bytes_text(length) + ", but the field list ends at offset " +
               std::to_string(base + list_end) + ", " + bytes_text(left - kFieldHeaderBytes) + " after the field header";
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
    if (code == TLVU_ERR_TRUNCATED && length < kRecordHeaderBytes)
        return walk_fault{code,
                          "truncated record header at offset " + std::to_string(base) + ": " + bytes_text(length) +
                              " of its 8",
                          base};
    if (code == TLVU_ERR_TRUNCATED)
        return walk_fault{code, "truncated encoding: its record header at offset " + std::to_string(base) +
                                    " gives fields of " + bytes_text(span::load_big<std::uint32_t>(&encoding[4])) +
                                    ", to offset " +
                                    std::to_string(base + kRecordHeaderBytes + span::load_big<std::uint32_t>(&encoding[4])) +
                                    ", but the input ends at offset " + std::to_string(base + length),
                          base};
    if (code == TLVU_ERR_BAD_HEADER && encoding[0] == kRecordMagic[0] && encoding[1] == kRecordMagic[1] &&
        encoding[2] != kRecordMagic[2])
        return walk_fault{code, "record header at offset " + std::to_string(base) + " of format version " +
                                    std::to_string(encoding[2]) + ": this build reads version " +
                                    std::to_string(kRecordMagic[2]) + " only",
                          base};
    if (code == TLVU_ERR_BAD_HEADER) {
        char seen[16];
        std::snprintf(seen, sizeof seen, "%02x %02x %02x %02x", encoding[0], encoding[1], encoding[2], encoding[3]);
        return walk_fault{
            code, "bad record header at offset " + std::to_string(base) + ": it begins " + seen + ", not 54 56 01 00",
            base};
    }
    if (code != 0) return walk_fault{code, "the walk cannot begin at offset " + std::to_string(base), base};
    // The record header has passed: the field list lies inside the encoding.
    const std::uint64_t list_end = kRecordHeaderBytes + std::uint64_t{span::load_big<std::uint32_t>(&encoding[4])};
    if (depth == 0) out.add({0, base, 0, "(record header)", span::load_big<std::uint32_t>(&encoding[4]), {}});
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
        if (code != 0) {
            // The engine leaves the walk at the header it refused.
            const auto refused_at = static_cast<std::uint64_t>(itr.next - encoding.data());
            return walk_fault{code, explain_field(kind, encoding, refused_at, list_end, base, previous, code),
                              base + refused_at};
        }
        absent_below(field.field_num);
        const auto value_at = static_cast<std::uint64_t>(field.value - encoding.data());
        walked_field row{depth, base + value_at - kFieldHeaderBytes, field.field_num, "(unknown field)", field.value_len,
                         {}};
        if (field.desc != nullptr) {
            row.name = name_of(kind, field.field_num);
        } else {
            row.unknown = true;
            row.raw = span_decode::hex_lines(encoding.subspan(value_at, field.value_len),
                                             static_cast<std::uint32_t>(base + value_at));
        }
        out.add(std::move(row));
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
            if (auto fault = walk(*nested, framed, base + value_at - kFieldHeaderBytes, depth + 1, out)) return fault;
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

// The rows of the field list at `depth`, from rows[i] on, whose bytes are input[begin, end), as
// a document's {"fields": [...], "unread": {...}}: what the walk did not reach (after a fault,
// or past the rows kept) is given as it is, so that the document holds every byte.
json list_json(const std::vector<walked_field> &rows, std::size_t &i, std::uint32_t depth,
               std::span<const std::uint8_t> input, std::uint64_t begin, std::uint64_t end) {
    json fields = json::array();
    std::uint64_t cursor = begin;
    for (; i < rows.size() && rows[i].depth == depth && (rows[i].number != 0 || rows[i].absent);) {
        const walked_field &f = rows[i++];
        if (f.absent) {
            fields.push_back({{"number", f.number}, {"name", f.name}, {"absent", true}});
            continue;
        }
        json entry = {{"offset", f.offset}, {"number", f.number}, {"name", f.name}, {"length", f.length}};
        if (f.unknown) entry["unknown"] = true;
        const std::uint64_t value_at = f.offset + kFieldHeaderBytes;
        if (i < rows.size() && rows[i].depth == depth + 1) {
            json nested = list_json(rows, i, depth + 1, input, value_at, value_at + f.length);
            for (auto &[key, value] : nested.items()) entry[key] = std::move(value);
        } else {
            entry["value"] = hex_text(input.subspan(value_at, f.length));
        }
        fields.push_back(std::move(entry));
        cursor = value_at + f.length;
    }
    json list = {{"fields", std::move(fields)}};
    if (cursor < end) list["unread"] = bytes_piece(input, cursor, end);
    return list;
}

}  // namespace

walked_encoding walk_tlv(std::string_view what, std::span<const std::uint8_t> input, std::uint64_t base,
                         std::uint64_t length, bool print) {
    const tlv_kind *kind = kind_named(what);
    if (kind == nullptr) throw std::logic_error("no TLV record " + std::string(what));
    walk_rows rows;
    const std::optional<walk_fault> fault = walk(*kind, input.subspan(base, length), base, 0, rows);
    if (print) print_walk(rows);
    walked_encoding result;
    if (fault) {
        result.fault = fault->what + " (" + result_text(fault->code) + ")";
        result.fault_offset = fault->offset;
    }
    result.encoding = {{"offset", base}};
    std::size_t i = 0;
    std::uint64_t begin = base;
    result.end = base + length;
    const std::vector<walked_field> &shown = rows.shown;
    if (!shown.empty() && shown[0].depth == 0 && shown[0].number == 0 && shown[0].raw.empty()) {
        result.encoding["magic"] = hex_text(input.subspan(base, sizeof kRecordMagic));
        result.encoding["length"] = shown[0].length;
        begin = base + kRecordHeaderBytes;
        result.end = begin + shown[0].length;
        i = 1;
    }
    json list = list_json(shown, i, 0, input, begin, result.end);
    for (auto &[key, value] : list.items()) result.encoding[key] = std::move(value);
    return result;
}

namespace {

// A field list of a document ({"fields", "unread"}) as bytes.
void build_list(const json &list, const std::string &path, std::vector<std::uint8_t> &out) {
    if (doc::has(list, "fields")) {
        const json &fields = doc::member(list, path, "fields");
        if (!fields.is_array()) doc::refuse(path + "/fields", "is not an array");
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const json &entry = fields[i];
            const std::string at = path + "/fields/" + std::to_string(i);
            if (doc::has(entry, "absent") && entry["absent"] == true) continue;
            const std::uint32_t number = doc::u32(entry, at, "number");
            std::vector<std::uint8_t> value;
            if (doc::has(entry, "fields"))
                build_list(entry, at, value);
            else if (doc::has(entry, "value"))
                value = doc::hex(entry["value"], at + "/value");
            else
                doc::refuse(at, "has neither \"value\" nor \"fields\"");
            if (value.size() > 0xFFFFFFFFu) doc::refuse(at, "a value longer than any field can be");
            const std::uint32_t length = doc::has(entry, "force_length") ? doc::u32(entry, at, "force_length")
                                                                          : static_cast<std::uint32_t>(value.size());
            const std::size_t header_at = out.size();
            out.resize(header_at + kFieldHeaderBytes);
            span::store_big<std::uint32_t>(&out[header_at], number);
            span::store_big<std::uint32_t>(&out[header_at + 4], length);
            out.insert(out.end(), value.begin(), value.end());
        }
    }
    doc::append_piece(list, path, "unread", out);
}

}  // namespace

void build_encoding(const json &encoding, const std::string &path, std::vector<std::uint8_t> &out) {
    if (!encoding.is_object()) doc::refuse(path, "is not an object");
    if (!doc::has(encoding, "magic")) {
        if (doc::has(encoding, "fields") && !encoding["fields"].empty())
            doc::refuse(path, "has fields but no \"magic\": fields follow a record header");
        return build_list(encoding, path, out);
    }
    const std::vector<std::uint8_t> magic = doc::hex(encoding["magic"], path + "/magic");
    if (magic.size() != sizeof kRecordMagic)
        doc::refuse(path + "/magic", bytes_text(magic.size()) + ", but a record header begins with 4 (54560100)");
    std::vector<std::uint8_t> list;
    build_list(encoding, path, list);
    if (list.size() > 0xFFFFFFFFu) doc::refuse(path, "fields longer than any encoding can hold");
    const std::uint32_t length = doc::has(encoding, "force_length") ? doc::u32(encoding, path, "force_length")
                                                                     : static_cast<std::uint32_t>(list.size());
    out.insert(out.end(), magic.begin(), magic.end());
    const std::size_t length_at = out.size();
    out.resize(length_at + 4);
    span::store_big<std::uint32_t>(&out[length_at], length);
    out.insert(out.end(), list.begin(), list.end());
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

    if (!call.json)
        std::printf("TLV encoding of %s, %s, walked by %s_field_get_next:\n", type.c_str(), bytes_text(tlv_len).c_str(),
                    prefix.c_str());
    const walked_encoding walked = walk_tlv(kind->what, bytes, 0, bytes.size(), !call.json);
    json doc = {{"kind", "tlv"},
                {"what", kind->what},
                {"type", type},
                {"size", bytes.size()},
                {"walked_by", prefix + "_field_get_next"},
                {"encoding", walked.encoding}};
    if (walked.end < bytes.size()) doc["after"] = bytes_piece(bytes, walked.end, bytes.size());
    // With --json a fault prints the document, which lists it, before it is reported.
    const auto fault = [&](std::uint64_t offset, const std::string &what) {
        if (call.json) {
            doc["faults"] = json::array({fault_json(offset, what)});
            print_document(doc);
        }
        throw malformed_input(context + ": " + what);
    };
    if (walked.fault) fault(walked.fault_offset, *walked.fault);

    // The walk has checked that the encoding lies inside the input, so the size query, which
    // takes no length and trusts the encoding's own header, stays inside it too.
    const std::int32_t record_size = kind->get_struct_sz(data_of(bytes));
    if (record_size < 0) fault(0, prefix + "_get_struct_sz cannot size a record for it");
    std::vector<std::uint8_t> record(std::max<std::size_t>(static_cast<std::size_t>(record_size), kind->layout.size));
    void *record_ref = record.data();
    const std::uint32_t code = kind->to_struct(&record_ref, data_of(bytes), tlv_len, TLVU_DECODE_INIT);
    if (code != 0) fault(0, prefix + "_to_struct refuses it (" + result_text(code) + ")");
    const std::vector<span_decode::row> rows =
        span_decode::rows_of(kind->layout, record, std::endian::native);
    if (call.json) {
        doc["record"] = {{"decoded_by", prefix + "_to_struct"}, {"fields", fields_json(rows)}};
        doc["faults"] = json::array();
        print_document(doc);
        return 0;
    }
    std::printf(
        "%s decoded by %s_to_struct, host form (fields that the encoding lacks hold the record's initial "
        "values):\n",
        type.c_str(), prefix.c_str());
    span_decode::print_rows(stdout, rows);
    return 0;
}

std::vector<std::uint8_t> build_tlv(const json &doc) {
    std::vector<std::uint8_t> out;
    build_encoding(doc::member(doc, "", "encoding"), "/encoding", out);
    doc::append_piece(doc, "", "after", out);
    return out;
}

}  // namespace span_inspect
