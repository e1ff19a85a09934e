// The judgement of a build's descriptor tables against a wire baseline: every change that the
// engine's evolution rules call breaking fails, naming the table and the field; a new field
// above a table's highest number passes and is listed.
#include "wire_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {


// A record with an integer, a fixed array and a nested single; and a record with a counted array
// of packed elements.
constexpr char kBaseline[] =
    "# comment lines and blank ones are skipped\n"
    "\n"
    "outer 1 1 4 4 -\n"
    "outer 2 3 1 8 -\n"
    "outer 3 1 516 516 inner\n"
    "inner 1 1 4 4 -\n"
    "inner 2 3 1 512 -\n"
    "payload 1 1 4 4 -\n"
    "payload 2 5 4 0 element\n"
    "element 1 1 4 4 -\n";

// One row of the table-driven test. The build's text is made from the row's baseline by taking out
// `drop` and appending `add`; both texts then go through parse() and compare(). A row so states
// only its difference, and one with empty lists must give an empty verdict. A changed entry is
// written as its old line in `drop` and its new one in `add`: without the drop, parse() would
// refuse the field as listed twice.
struct change_case {
    std::string name;
    std::vector<std::string> drop;  // baseline lines the build lacks
    std::vector<std::string> add;   // lines the build has besides
    std::vector<std::string> breaking;   // each fault's line starts so, in this order
    std::vector<std::string> additions;  // likewise for the changes that pass
    // Last and defaulted, so that a row may leave it out. Only number_reused_in_a_gap gives its
    // own, because it needs a table with a hole in its numbers: outer with 1 and 3 but no 2.
    std::string baseline = kBaseline;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// change_case. Without it a failing row would be shown as raw bytes instead of its name.
void PrintTo(const change_case &c, std::ostream *os) { *os << c.name; }

// Lines are compared whole and without their newline, so a `drop` entry must match the baseline's
// text to the character; one that matches nothing leaves the text as it was.
std::string edited(const std::string &text, const change_case &c) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (std::find(c.drop.begin(), c.drop.end(), line) == c.drop.end()) out += line + "\n";
    // Added lines go to the end, away from the rest of their table: in field_renumbered, "outer 5
    // 3 1 8 -" comes after the element line. The rows therefore also need compare() to collect a
    // table's entries by name and not by position.
    for (const std::string &line : c.add) out += line + "\n";
    return out;
}

// The expected strings are prefixes, so a row quotes only as much of a message as matters to it,
// such as "outer field 5". Order and number must match exactly; an empty `starts` demands an empty
// `got`.
void expect_lines_start(const std::vector<std::string> &got, const std::vector<std::string> &starts) {
    // The fatal assertion keeps the loop from indexing past the end of `starts`. It leaves only
    // this helper, so the caller still checks its second list.
    ASSERT_EQ(got.size(), starts.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].starts_with(starts[i])) << got[i];
}

class WireChange : public ::testing::TestWithParam<change_case> {};

TEST_P(WireChange, IsJudgedByTheEvolutionRules) {
    const change_case &c = GetParam();
    // The baseline is the first argument. Swapped, a field added by the build would look like one
    // removed from it.
    const span_wire::verdict v =
        span_wire::compare(span_wire::parse(c.baseline), span_wire::parse(edited(c.baseline, c)));
    expect_lines_start(v.breaking, c.breaking);
    expect_lines_start(v.additions, c.additions);
}

// The case names become parts of test names, so they must be unique and hold only letters, digits
// and underscores. Two pairs of rows mark the borders of the rules. A new outer field 4 passes,
// being above the highest number 3, while a new field 2 in the gap breaks. The outer field 3 may
// grow from 516 to 520 because its nested record gained 4 bytes, while the fixed array inner field
// 2 may not go from 512 to 1024.
INSTANTIATE_TEST_SUITE_P(
    Changes, WireChange,
    ::testing::Values(
        change_case{"none", {}, {}, {}, {}},
        change_case{"field_added_at_the_end", {}, {"outer 4 1 2 2 -"}, {}, {"outer field 4 (kind 1, element size 2"}},
        // The nested record grows with its new field; the wire never carries its size.
        change_case{"field_added_in_a_nested_record",
                    {"outer 3 1 516 516 inner"},
                    {"outer 3 1 520 520 inner", "inner 3 1 4 4 -"},
                    {},
                    {"inner field 3 (kind 1", "outer field 3: element size 516 in the baseline, 520 in the build"}},
        change_case{"new_table", {}, {"extra 1 1 4 4 -"}, {}, {"extra: a new table, of 1 fields"}},
        change_case{"field_removed",
                    {"outer 2 3 1 8 -"},
                    {},
                    {"outer field 2: in the baseline (kind 3, element size 1, total size 8, nested table -), not in "
                     "the build"},
                    {}},
        change_case{"field_renumbered",
                    {"outer 2 3 1 8 -"},
                    {"outer 5 3 1 8 -"},
                    {"outer field 2: in the baseline"},
                    {"outer field 5"}},
        change_case{"number_reused_in_a_gap",
                    {},
                    {"outer 2 1 4 4 -"},
                    {"outer field 2 (kind 1, element size 4, total size 4, nested table -): not in the baseline, yet "
                     "below the table's highest number there, 3"},
                    {},
                    edited(kBaseline, change_case{"", {"outer 2 3 1 8 -"}, {}, {}, {}})},
        change_case{"kind_changed",
                    {"outer 2 3 1 8 -"},
                    {"outer 2 1 1 1 -"},
                    {"outer field 2: kind 3 in the baseline, 1 in the build; total size 8 in the baseline, 1 in "
                     "the build"},
                    {}},
        change_case{"integer_widened",
                    {"outer 1 1 4 4 -"},
                    {"outer 1 1 8 8 -"},
                    {"outer field 1: element size 4 in the baseline, 8 in the build; total size 4"},
                    {}},
        change_case{"fixed_array_resized",
                    {"inner 2 3 1 512 -"},
                    {"inner 2 3 1 1024 -"},
                    {"inner field 2: total size 512 in the baseline, 1024 in the build"},
                    {}},
        change_case{"nested_table_replaced",
                    {"outer 3 1 516 516 inner"},
                    {"outer 3 1 516 516 other", "other 1 1 4 4 -"},
                    {"outer field 3: nested table inner in the baseline, other in the build"},
                    {"other: a new table"}},
        change_case{"nested_table_taken_away",
                    {"outer 3 1 516 516 inner"},
                    {"outer 3 1 516 516 -"},
                    {"outer field 3: nested table inner in the baseline, - in the build"},
                    {}},
        change_case{"table_gone",
                    {"inner 1 1 4 4 -", "inner 2 3 1 512 -"},
                    {},
                    {"inner field 1: in the baseline", "inner field 2: in the baseline"},
                    {}},
        change_case{"field_added_to_a_packed_element",
                    {},
                    {"element 2 1 4 4 -"},
                    {"element field 2 (kind 1, element size 4, total size 4, nested table -): new in a table whose "
                     "records travel packed"},
                    {}},
        change_case{"field_added_behind_the_counted_array",
                    {},
                    {"payload 3 1 4 4 -"},
                    {"payload field 3 (kind 1, element size 4, total size 4, nested table -): new behind the counted "
                     "array, field 2"},
                    {}},
        change_case{"counted_array_element_changed",
                    {"payload 2 5 4 0 element"},
                    {"payload 2 5 8 0 element"},
                    {"payload field 2: element size 4 in the baseline, 8 in the build"},
                    {}}),
    [](const auto &p) { return p.param.name; });

// Table t is split around u and its numbers come falling. The output must put t first, since it
// was seen first, and join its lines as 1, 2 before u.
TEST(WireBaseline, FormatGivesEachTablesLinesInRisingNumbers) {
    const std::vector<span_wire::entry> entries = span_wire::parse("t 2 1 4 4 -\nu 1 1 1 1 -\nt 1 1 2 2 u\n");
    EXPECT_EQ(span_wire::format(entries), "t 1 1 2 2 u\nt 2 1 4 4 -\nu 1 1 1 1 -\n");
    // What format() writes must be readable by parse() again, with no entry lost.
    EXPECT_EQ(span_wire::parse(span_wire::format(entries)).size(), 3u);
}

TEST(WireBaseline, MalformedLinesAreRefusedByLine) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"t 1 1 4 4 -\nt 2 1 4 4\n", "line 2: 5 words, not the 6 of"},
        {"t 1 1 4 x -\n", "line 1: the total size \"x\" is not a 32-bit number"},
        {"t 1 1 4 4294967296 -\n", "line 1: the total size \"4294967296\" is not a 32-bit number"},
        {"t 1 1 4 4 -\n# again:\nt 1 1 4 4 -\n", "line 3: t field 1 is listed twice"},
    };
    for (const auto &c : cases) {
        try {
            (void)span_wire::parse(c.text);
            // A non-fatal failure, so the cases after this one are still tried. An exception of
            // another type is not caught here and fails the whole test.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const span_wire::bad_baseline &e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith(c.message));
        }
    }
}

}  // namespace
