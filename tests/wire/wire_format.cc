// The baseline's lines, and the judgement of a build's tables against them.
#include "wire_format.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <sstream>

namespace span_wire {
namespace {

constexpr std::uint32_t kSingle = 1;   // TLVU_KIND_SINGLE
constexpr std::uint32_t kCounted = 5;  // TLVU_KIND_COUNTED
// Stands in the nested column of an entry without a nested table. A word is needed there because
// parse() splits on whitespace and insists on six words per line.
constexpr std::string_view kNone = "-";

using fields = std::map<std::uint32_t, entry>;     // one table's entries by number
using tables = std::map<std::string, fields>;      // by table symbol

// The whole token must be a decimal number: from_chars takes no sign and no leading space, "12x"
// fails because parsing stops before its end, and "4294967296" fails as out of range. `line` and
// `what` only serve the message.
[[nodiscard]] std::uint32_t number_of(std::string_view token, std::size_t line, const char *what) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc{} || end != token.data() + token.size())
        throw bad_baseline("line " + std::to_string(line) + ": the " + what + " \"" + std::string(token) +
                           "\" is not a 32-bit number");
    return value;
}

// A table appears here only through an entry, so no inner map is empty; compare() relies on that
// when it takes a table's last key. Of two entries with the same table and number the later one
// wins.
[[nodiscard]] tables by_table(const std::vector<entry> &entries) {
    tables out;
    for (const entry &e : entries) out[e.table][e.number] = e;
    return out;
}

// Tables whose records travel packed: the elements of an array, and the nested records inside
// those, which carry no field headers.
[[nodiscard]] std::set<std::string> packed_tables(const tables &all) {
    std::set<std::string> packed;
    // The seed: tables named directly as the element of a non-single field.
    for (const auto &[name, entries] : all)
        for (const auto &[number, e] : entries)
            if (e.kind != kSingle && e.nested != kNone) packed.insert(e.nested);
    // Repeats until a pass adds nothing. If A holds an array of B, and B a single C, the seed is
    // {B}, the first pass adds C, the second adds nothing and ends the loop. Tables that nest each
    // other end it too, since inserting a known name does not count as growth.
    for (bool grew = true; grew;) {
        grew = false;
        // Walks a copy, so that names inserted during this pass wait for the next one.
        for (const std::string &name : std::set<std::string>(packed)) {
            const auto found = all.find(name);
            // A nested name may have no entries of its own in this list; it stays packed but leads
            // no further.
            if (found == all.end()) continue;
            for (const auto &[number, e] : found->second)
                if (e.nested != kNone) grew |= packed.insert(e.nested).second;
        }
    }
    return packed;
}

[[nodiscard]] std::string field_name(const std::string &table, std::uint32_t number) {
    return table + " field " + std::to_string(number);
}

[[nodiscard]] std::string shape(const entry &e) {
    return "kind " + std::to_string(e.kind) + ", element size " + std::to_string(e.elem_size) + ", total size " +
           std::to_string(e.total_size) + ", nested table " + e.nested;
}

template <class T>
void note(std::vector<std::string> &changes, const char *what, const T &baseline, const T &build) {
    if (baseline == build) return;
    std::ostringstream text;
    text << what << " " << baseline << " in the baseline, " << build << " in the build";
    changes.push_back(text.str());
}

[[nodiscard]] std::string joined(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

// One field as the baseline and the build have it.
void compare_field(const entry &was, const entry &is, verdict &out) {
    // Kept apart because a size change alone can be harmless, while a change of kind or nested
    // table never is.
    std::vector<std::string> shape_changes, size_changes;
    note(shape_changes, "kind", was.kind, is.kind);
    note(shape_changes, "nested table", was.nested, is.nested);
    note(size_changes, "element size", was.elem_size, is.elem_size);
    note(size_changes, "total size", was.total_size, is.total_size);
    const std::string field = field_name(was.table, was.number) + ": ";
    // A nested single's sizes are its nested record's in memory, which the wire does not carry:
    // they change with that record when it gains a field.
    if (shape_changes.empty() && was.kind == kSingle && was.nested != kNone) {
        if (!size_changes.empty())
            out.additions.push_back(field + joined(size_changes) + ", the size of its nested record");
        return;
    }
    // One line per field, shape first: a single that became an array reports its kind and its
    // sizes together.
    shape_changes.insert(shape_changes.end(), size_changes.begin(), size_changes.end());
    if (!shape_changes.empty()) out.breaking.push_back(field + joined(shape_changes));
}

}  // namespace

// Reads one entry per line and throws bad_baseline at the first malformed one. Empty text gives an
// empty list.
std::vector<entry> parse(std::string_view text) {
    std::vector<entry> out;
    std::set<std::pair<std::string, std::uint32_t>> seen;
    std::istringstream in{std::string(text)};
    std::string line;
    // Blank and comment lines count too, so a message's number is the line's place in the text.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string token; words >> token;) tokens.push_back(token);
        // Only a line whose first word starts with '#' is a comment; behind an entry, a '#' would
        // be a seventh word and is refused.
        if (tokens.empty() || tokens[0][0] == '#') continue;
        if (tokens.size() != 6)
            throw bad_baseline("line " + std::to_string(number) + ": " + std::to_string(tokens.size()) +
                               " words, not the 6 of <table> <number> <kind> <element size> <total size> <nested>");
        entry e{tokens[0],
                number_of(tokens[1], number, "field number"),
                number_of(tokens[2], number, "kind"),
                number_of(tokens[3], number, "element size"),
                number_of(tokens[4], number, "total size"),
                tokens[5]};
        // Refused here because by_table() would silently keep just the later of the two.
        if (!seen.emplace(e.table, e.number).second)
            throw bad_baseline("line " + std::to_string(number) + ": " + field_name(e.table, e.number) +
                               " is listed twice");
        out.push_back(std::move(e));
    }
    return out;
}

// Tables keep the order of their first appearance, while the fields within each are sorted by
// number, so reordering a table's fields does not change the text.
std::string format(const std::vector<entry> &entries) {
    std::vector<std::string> order;
    for (const entry &e : entries)
        if (std::find(order.begin(), order.end(), e.table) == order.end()) order.push_back(e.table);
    const tables all = by_table(entries);
    std::string out;
    for (const std::string &name : order)
        for (const auto &[number, e] : all.at(name))
            out += e.table + " " + std::to_string(e.number) + " " + std::to_string(e.kind) + " " +
                   std::to_string(e.elem_size) + " " + std::to_string(e.total_size) + " " + e.nested + "\n";
    return out;
}

// Judges each baseline table field by field, then the fields and tables that only the build has.
// Identical inputs leave both lists of the verdict empty.
verdict compare(const std::vector<entry> &baseline, const std::vector<entry> &build) {
    const tables was = by_table(baseline);
    const tables is = by_table(build);
    // A table counts as packed if either side puts it in an array.
    std::set<std::string> packed = packed_tables(was);
    packed.merge(packed_tables(is));
    verdict out;
    for (const auto &[name, old_fields] : was) {
        const auto found = is.find(name);
        // Stands in for a table that the build lacks, so that each of its baseline fields is
        // reported as removed.
        const fields no_fields;
        const fields &new_fields = found == is.end() ? no_fields : found->second;
        for (const auto &[number, e] : old_fields) {
            const auto now = new_fields.find(number);
            if (now == new_fields.end())
                out.breaking.push_back(field_name(name, number) + ": in the baseline (" + shape(e) +
                                       "), not in the build: removed or renumbered");
            else
                compare_field(e, now->second, out);
        }
        // New numbers are measured against the baseline's highest. With fields 1, 2 and 4 there, a
        // new 3 is breaking, and a new 5 is an addition unless the table is packed or has a
        // counted array.
        const std::uint32_t highest = old_fields.rbegin()->first;
        // Zero means that the baseline table has no counted array.
        std::uint32_t counted = 0;
        for (const auto &[number, e] : old_fields)
            if (e.kind == kCounted) counted = number;
        for (const auto &[number, e] : new_fields) {
            if (old_fields.contains(number)) continue;
            const std::string field = field_name(name, number) + " (" + shape(e) + ")";
            // The order of these tests picks the reason reported when several apply; a number
            // below the highest is named first.
            if (number < highest)
                out.breaking.push_back(field + ": not in the baseline, yet below the table's highest number there, " +
                                       std::to_string(highest) + ": a number reused or moved");
            else if (packed.contains(name))
                out.breaking.push_back(field + ": new in a table whose records travel packed, as array elements "
                                               "without field numbers, so a reader cannot skip it");
            else if (counted != 0)
                out.breaking.push_back(field + ": new behind the counted array, field " + std::to_string(counted) +
                                       ", which must stay the table's last");
            else
                out.additions.push_back(field + ": new, above the table's highest number in the baseline, " +
                                        std::to_string(highest));
        }
    }
    // A new table is one addition, whatever its fields; a field of an existing table that refers
    // to it is judged above.
    for (const auto &[name, new_fields] : is)
        if (!was.contains(name))
            out.additions.push_back(name + ": a new table, of " + std::to_string(new_fields.size()) + " fields");
    return out;
}

}  // namespace span_wire
