// Bytes, fields and stretches of bytes in the JSON documents, written and read back.
#include "json_doc.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "hex_input.h"
#include "inspect_error.h"

namespace span_inspect {

// Turns decoded records into JSON values and turns such values back into bytes. Writing picks the
// shape of a value from its field's description (integer, list of VSAN numbers, or hex), and
// write_fields makes the same choice to read it back, so the two must change together. The readers
// in doc fetch values through member and check them with text, number and hex, adding each key or
// index to the path on the way. Whatever they cannot accept goes to refuse, which throws with that
// path, so callers need no error returns.
void print_document(const json &doc) {
    // Text that is not UTF-8 (a header of the log, a frame) is kept, its bad bytes replaced.
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// The high half of each byte comes first, so 0x0a gives "0a" and no bytes give an empty string.
// doc::hex reads the result back.
std::string hex_text(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

json fields_json(const std::vector<span_decode::row> &rows) {
    json fields = json::array();
    for (const span_decode::row &r : rows) {
        json f = {{"offset", r.offset}, {"size", r.size}, {"name", r.name}};
        // This test has to come first: a row without a description carries only a remark, and the
        // later branches dereference desc.
        if (r.desc == nullptr) {
            f["note"] = r.value;
        } else if (span_decode::reads_as_integer(*r.desc)) {
            f["value"] = r.integer;
        } else if (r.desc->kind == span::wire_kind::vsan_bits) {
            f["value"] = span_decode::vsans_in(r.bytes);
        } else {
            f["value"] = hex_text(r.bytes);
        }
        fields.push_back(std::move(f));
    }
    return fields;
}

// The range is half open, so at 4 and end 6 give the two bytes 4 and 5. The caller keeps at <= end
// <= input.size(), as subspan does not check it.
json bytes_piece(std::span<const std::uint8_t> input, std::uint64_t at, std::uint64_t end) {
    return {{"offset", at}, {"bytes", hex_text(input.subspan(at, end - at))}};
}

json fault_json(std::uint64_t offset, std::string_view what) { return {{"offset", offset}, {"what", what}}; }

namespace doc {

// An empty path is the JSON pointer of the whole document, hence the words put in its place.
void refuse(const std::string &path, const std::string &what) {
    throw malformed_input((path.empty() ? std::string("the document") : path) + ": " + what);
}

// A value that is no object gives false here, where member would throw; the optional parts of a
// document are asked for this way.
bool has(const json &object, std::string_view key) { return object.is_object() && object.contains(key); }

// The reference points into `object`, so it must not outlive it.
const json &member(const json &object, const std::string &path, std::string_view key) {
    if (!object.is_object()) refuse(path, "is not an object");
    const auto found = object.find(key);
    if (found == object.end()) refuse(path, "has no \"" + std::string(key) + "\"");
    return *found;
}

std::string text(const json &object, const std::string &path, std::string_view key) {
    const json &value = member(object, path, key);
    if (!value.is_string()) refuse(path + "/" + std::string(key), "is not a string");
    return value.get<std::string>();
}

// The JSON parser stores integers without a minus sign as unsigned, so 5 passes while -1, 5.0 and
// "5" are refused. The limit `max` is itself allowed.
std::uint64_t number(const json &value, const std::string &path, std::uint64_t max) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max)
        refuse(path, "is not an integer from 0 to " + std::to_string(max) + ": " +
                         value.dump(-1, ' ', false, json::error_handler_t::replace));
    return value.get<std::uint64_t>();
}

std::uint32_t u32(const json &object, const std::string &path, std::string_view key) {
    return static_cast<std::uint32_t>(
        number(member(object, path, key), path + "/" + std::string(key), std::numeric_limits<std::uint32_t>::max()));
}

std::vector<std::uint8_t> hex(const json &value, const std::string &path) {
    if (!value.is_string()) refuse(path, "is not a string of hex digits");
    const std::string &text = value.get_ref<const std::string &>();
    if (text.size() % 2 != 0) refuse(path, "an odd number of hex digits");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // Characters are counted from 1 in the message: in "0g" it is character 2 that is refused.
    // refuse does not return, so the lambda needs no value after it.
    const auto digit = [&](std::size_t i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        refuse(path, "character " + std::to_string(i + 1) + " is not a hex digit");
    };
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(digit(i) << 4 | digit(i + 1)));
    return bytes;
}

void append_piece(const json &object, const std::string &path, std::string_view key, std::vector<std::uint8_t> &out) {
    if (!has(object, key)) return;
    const std::string at = path + "/" + std::string(key);
    // The piece is decoded in full before `out` is touched, so a refused piece adds nothing. A key
    // that is present but holds no object is refused by member.
    const std::vector<std::uint8_t> bytes = hex(member(member(object, path, key), at, "bytes"), at + "/bytes");
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Fields are found by name and may come in any order; the "offset" and "size" that fields_json
// wrote are not read, so editing them has no effect. Each field is written as it is reached, so a
// refusal leaves the earlier ones in `record`.
void write_fields(const span_decode::layout &l, const json &fields, const std::string &path,
                  std::endian order, std::span<std::uint8_t> record) {
    if (!fields.is_array()) refuse(path, "is not an array");
    // The layout's rows name every field as the documents do.
    const std::vector<std::uint8_t> zero(l.size);
    // Only names, offsets, sizes and descriptions are used from these rows, which is why a record
    // of zero bytes will do to make them.
    const std::vector<span_decode::row> rows = span_decode::rows_of(l, zero, order);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string at = path + "/" + std::to_string(i);
        const std::string name = text(fields[i], at, "name");
        const span_decode::row *row = nullptr;
        for (const span_decode::row &r : rows)
            if (r.name == name && r.desc != nullptr) row = &r;
        if (row == nullptr) refuse(at + "/name", "\"" + name + "\" is no field of " + std::string(l.type_name));
        const json &value = member(fields[i], at, "value");
        const std::string value_at = at + "/value";
        const std::span<std::uint8_t> bytes = record.subspan(row->offset, row->size);
        if (span_decode::reads_as_integer(*row->desc)) {
            // The largest value that the field's bytes can hold: 255 for one byte, 65535 for two.
            const std::uint64_t max = row->size == 4 ? 0xFFFFFFFFu : (std::uint64_t{1} << (8 * row->size)) - 1;
            const std::uint64_t n = number(value, value_at, max);
            for (std::uint32_t b = 0; b < row->size; ++b) {
                // For 0x1234 in two bytes, big-endian order shifts by 8 and then 0, giving 12 34;
                // little-endian shifts by 0 and then 8, giving 34 12.
                const std::uint32_t shift = 8 * (order == std::endian::big ? row->size - 1 - b : b);
                bytes[b] = static_cast<std::uint8_t>(n >> shift);
            }
        } else if (row->desc->kind == span::wire_kind::vsan_bits) {
            if (!value.is_array()) refuse(value_at, "is not an array of VSAN numbers");
            // The list replaces the whole set, so bits that `record` held before must go first; an
            // empty list leaves the set empty.
            std::fill(bytes.begin(), bytes.end(), 0);
            for (std::size_t v = 0; v < value.size(); ++v) {
                const auto vsan = number(value[v], value_at + "/" + std::to_string(v), bytes.size() * 8 - 1);
                // VSAN 10 is bit 2 of byte 1, so it sets 0x04 there. The limit passed to number
                // keeps the index inside the field, and a VSAN listed twice changes nothing.
                bytes[vsan / 8] = static_cast<std::uint8_t>(bytes[vsan / 8] | 1u << (vsan % 8));
            }
        } else {
            const std::vector<std::uint8_t> given = hex(value, value_at);
            // Opaque bytes must fill the field exactly; they are neither padded nor cut.
            if (given.size() != bytes.size())
                refuse(value_at, std::to_string(given.size()) + " bytes, but the field is " +
                                     std::to_string(bytes.size()));
            std::copy(given.begin(), given.end(), bytes.begin());
        }
    }
}

void apply_force_size(const json &document, std::vector<std::uint8_t> &out) {
    // This also guards the lookup below: on a const object, operator[] requires the key to exist.
    if (!has(document, "force_size")) return;
    // A document cannot ask for more than span-inspect would read back.
    out.resize(number(document["force_size"], "/force_size", kMaxInputBytes));
}

}  // namespace doc
}  // namespace span_inspect
