// span-inspect's own readers, in process: hex text in each form it reads (and each way it
// refuses one, with the line and column), the assertion log read piece by piece with torn,
// cut and stray pieces among whole records, and the v1 record's mapping that `msg` prints,
// against the library's own v1 conversion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assert_log.h"
#include "hex_input.h"
#include "if_index/if_index.h"
#include "inspect_error.h"
#include "span_decode/field_table.h"
#include "span_decode/layouts.h"
#include "span_utils.h"
#include "v1_record.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using span_inspect::parse_hex;
namespace alog = span_inspect::assert_log;

// ---- hex text -------------------------------------------------------------------------------

struct hex_case {
    // The generator at the end of the suite turns this into the test's name, so it has to be
    // unique within the suite and made of letters, digits or underscores.
    const char *name;
    std::string text;
    bytes want;
};

class HexForms : public ::testing::TestWithParam<hex_case> {};

// The limit argument is left to its default here. An exception from parse_hex also fails the case,
// since nothing catches it.
TEST_P(HexForms, SpellTheirBytes) { EXPECT_EQ(parse_hex(GetParam().text), GetParam().want); }

// These sixteen bytes are spelled out again in the XxdInclude text, whose length line says 16.
// Change the two together, because parse_hex checks a declared length against the array.
const bytes kCleanup{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x2a, 0x80, 0x00, 0x00, 0x00};

// Builds what a dump with a "*" line stands for. With rows = 3 the loops give 48 bytes, which is
// offset 0x30, where the text resumes after its star; the single last byte brings the total to 49,
// the closing offset 0x31.
bytes repeated_row(std::size_t rows, std::uint8_t last) {
    bytes b;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::uint8_t i = 0; i < 16; ++i) b.push_back(i);
    b.push_back(last);
    return b;
}

// The wanted bytes are worked out by hand. In the bare text "#" drops the rest of its line, and
// 0405 without a space is two bytes. In the hexdump the star stands for the rows at 0x10 and 0x20,
// because the next offset is 0x30. In the array 017 is octal, so 15, and the suffix of 255u does
// not count as a digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexForms,
    ::testing::Values(
        hex_case{"Empty", "", {}},
        hex_case{"BareWithCommentsAndPrefixes", "# header\n00 01 0x02,03\n\n0405  # tail\n", {0, 1, 2, 3, 4, 5}},
        hex_case{"BareWithCarriageReturns", "0001\r\n0203\r\n", {0, 1, 2, 3}},
        hex_case{"Xxd", "00000000: 0001 0203  ....\n00000004: 04                 .\n", {0, 1, 2, 3, 4}},
        hex_case{"HexdumpWithRepeatedRows",
                 "00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |................|\n"
                 "*\n"
                 "00000030  aa                                                |.|\n"
                 "00000031\n",
                 repeated_row(3, 0xaa)},
        // What `xxd -i cleanup.bin` prints for the cleanup payload.
        hex_case{"XxdInclude",
                 "unsigned char cleanup_bin[] = {\n"
                 "  0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x2a,\n"
                 "  0x80, 0x00, 0x00, 0x00\n"
                 "};\n"
                 "unsigned int cleanup_bin_len = 16;\n",
                 kCleanup},
        hex_case{"OneLineArrayAndLength", "unsigned char x[] = { 0x01, 0x02 };\nunsigned int x_len = 2;\n", {1, 2}},
        hex_case{"ArrayWithCommentsDecimalOctalAndTrailingComma",
                 "#include <stdint.h>\n"
                 "/* captured on the switch,\n"
                 "   port 3 */\n"
                 "static const uint8_t msg[4] =\n"
                 "{\n"
                 "    1, 0x2, 017, // three\n"
                 "    255u, /* the last */\n"
                 "};\n",
                 {1, 2, 15, 255}},
        hex_case{"EmptyArray", "unsigned char x[] = {};\nunsigned int x_len = 0;\n", {}}),
    [](const auto &test) { return std::string(test.param.name); });

struct bad_hex_case {
    const char *name;
    std::string text;
    // Goes to parse_hex as its limit. Small values such as 2 and 64 let a few bytes of text run
    // past it.
    std::size_t max_bytes;
    // The whole message, compared character for character, so a change of wording in the reader
    // has to be made here as well.
    const char *error;
};

class HexFaults : public ::testing::TestWithParam<bad_hex_case> {};

// Only malformed_input is caught, so an exception of another type fails the case too.
TEST_P(HexFaults, NameTheLineAndColumn) {
    try {
        (void)parse_hex(GetParam().text, GetParam().max_bytes);
        // Reached when parse_hex returns normally. Without it, a faulty text that was accepted
        // would pass the test unnoticed.
        ADD_FAILURE() << "accepted";
    } catch (const span_inspect::malformed_input &e) {
        EXPECT_STREQ(e.what(), GetParam().error);
    }
}

// The StarFarPastTheLimit message spells this limit out as 67108864 bytes (64 MiB), so a new limit
// needs a new message there.
constexpr std::size_t kMax = span_inspect::kMaxInputBytes;

// Lines and columns count from 1: in "02 0g" on the second line the g is column 5. Some faults
// point at the offending character, others at the start of its token, as with "020" at column 6.
// ElementPast64Bits uses 2^64 + 1, which would wrap to 1 in 64 bits and look like a good byte if
// overflow went unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexFaults,
    ::testing::Values(
        bad_hex_case{"BareNotHex", "00 01\n02 0g\n", kMax, "line 2, column 5: 'g' is not a hex digit"},
        bad_hex_case{"BareOdd", "0001 020\n", kMax, "line 1, column 6: odd number of hex digits in \"020\""},
        bad_hex_case{"BarePastTheLimit", "00 01 02\n", 2,
                     "line 1, column 7: the bytes run past the 2 bytes that span-inspect reads"},
        bad_hex_case{"XxdOffsetDisagrees", "00000000: 0000 0000  ....\n00000008: 0000  ..\n", kMax,
                     "line 2, column 1: the dump says offset 0x8, but 4 bytes came before it"},
        bad_hex_case{"DumpEndsWithStar", "00000000  00 00 00 00  |....|\n*\n\n", kMax,
                     "line 2, column 1: the dump ends with \"*\" and no offset after it"},
        bad_hex_case{"StarDoesNotContinue", "00000000  00 00 00 00  |....|\n*\n00000006\n", kMax,
                     "line 3, column 1: the offset after \"*\" does not continue the repeated row"},
        bad_hex_case{"StarPastTheLimit", "00000000  00 00 00 00  |....|\n*\n00000050\n", 64,
                     "line 3, column 1: the dump's offset 0x50 lies beyond the 64 bytes that span-inspect reads"},
        bad_hex_case{"StarFarPastTheLimit", "00000000  00 00 00 00  |....|\n*\n7fffffffffff\n", kMax,
                     "line 3, column 1: the dump's offset 0x7fffffffffff lies beyond the 67108864 bytes (64 MiB) "
                     "that span-inspect reads"},
        bad_hex_case{"ArrayElementTooLarge", "unsigned char x[] = { 0x100 };\n", kMax,
                     "line 1, column 23: 0x100 does not fit in a byte"},
        bad_hex_case{"ArrayNotADigit", "unsigned char x[] = { 0x0g };\n", kMax,
                     "line 1, column 26: 'g' is not a digit of \"0x0g\""},
        bad_hex_case{"ArrayNotOctal", "unsigned char x[] = { 08 };\n", kMax,
                     "line 1, column 24: '8' is not a digit of \"08\""},
        bad_hex_case{"ArrayMissingComma", "unsigned char x[] = {\n  0x01 0x02 };\n", kMax,
                     "line 2, column 8: expected \",\" between two bytes"},
        bad_hex_case{"ArrayDoubleComma", "unsigned char x[] = { 1, , 2 };\n", kMax,
                     "line 1, column 26: expected a byte before \",\""},
        bad_hex_case{"ArrayCharacter", "unsigned char x[] = { 'a' };\n", kMax,
                     "line 1, column 23: \"'\" is not a byte of the array"},
        bad_hex_case{"LengthDisagrees", "unsigned char x[] = { 1, 2 };\nunsigned int x_len = 3;\n", kMax,
                     "line 2, column 22: x_len says 3 bytes, but the array holds 2"},
        // A length past the limit, or past 64 bits, is named as it was written.
        bad_hex_case{"LengthOfAllOnes", "unsigned char x[] = { 1 };\nunsigned int x_len = 4294967295;\n", kMax,
                     "line 2, column 22: x_len says 4294967295 bytes, but the array holds 1"},
        bad_hex_case{"LengthPast64Bits", "unsigned char x[] = { 1 };\nunsigned int x_len = 0x10000000000000000;\n",
                     kMax, "line 2, column 22: x_len says 0x10000000000000000 bytes, but the array holds 1"},
        bad_hex_case{"ElementPast64Bits", "unsigned char x[] = { 18446744073709551617 };\n", kMax,
                     "line 1, column 23: 18446744073709551617 does not fit in a byte"},
        bad_hex_case{"SecondArray", "unsigned char x[] = { 1 };\n{ 2 };\n", kMax,
                     "line 2, column 1: a second array: span-inspect reads one"},
        bad_hex_case{"TextAfterTheArray", "unsigned char x[] = { 1 };\nx[0] = 2;\n", kMax,
                     "line 2, column 2: unexpected '[' after the array: only \"NAME = LENGTH;\" may follow it"},
        bad_hex_case{"NoOpeningBrace", "unsigned char x[] = 0x01;\n", kMax,
                     "line 1, column 25: expected \"{\" to begin the array"},
        bad_hex_case{"NoClosingBrace", "unsigned char x[] = {\n 1, 2\n", kMax,
                     "line 2, column 1: the array has no closing \"}\""},
        bad_hex_case{"CommentNeverEnds", "unsigned char x[] = { 1 /* two\n", kMax,
                     "line 1, column 25: the comment that begins here never ends"},
        bad_hex_case{"LengthWithoutSemicolon", "unsigned char x[] = { 1 };\nunsigned int x_len = 1\n", kMax,
                     "line 2, column 1: the declaration that begins here has no \";\""}),
    [](const auto &test) { return std::string(test.param.name); });

// A dump's "*" fills memory only up to the limit: a few bytes of text may ask for 64 MiB, and
// get it, but not one byte more.
TEST(HexLimits, AStarExpandsExactlyToTheLimit) {
    // One full row and a star, left open: the offset that each call below appends decides how far
    // the star reaches.
    const std::string dump = "00000000  01 02 03 04 05 06 07 08  09 0a 0b 0c 0d 0e 0f 10  |................|\n*\n";
    // 0x400 is 1024, so the row of 16 is repeated to make 64 rows and the result fills the limit
    // exactly.
    const bytes all = parse_hex(dump + "00000400\n", 1024);
    ASSERT_EQ(all.size(), 1024u);
    // 1023 is 15 modulo 16, so the last byte is the last of the repeated row.
    EXPECT_EQ(all[1023], 0x10);
    // 0x410 is 1040, one row of 16 bytes past the limit.
    EXPECT_THROW((void)parse_hex(dump + "00000410\n", 1024), span_inspect::malformed_input);
}

// ---- the assertion log ----------------------------------------------------------------------

std::string header(const std::string &function, int line, int pid) {
    // The time and file are fixed, and expect_whole looks for the same two strings. The space
    // before the line feed belongs to the format.
    const std::string text = "ASSERT: 2024-03-07 09:15:02: file ../feature/span/utils/span_utils, function " +
                             function + ", line " + std::to_string(line) + ", pid: " + std::to_string(pid) + " \n";
    // The zero byte ends the header piece. It is added as a one-character string because appending
    // the literal "\0" would add nothing.
    return text + std::string(1, '\0');
}

// The expected messages below write this separator's length, 67 bytes, into their offsets, and
// give the heading's as 13. A change to either constant shifts those numbers.
const std::string kSep(alog::kSeparator);
const std::string kHeading(alog::kHeading);

// One whole record as the facility writes it, with `frames` frame lines.
std::string whole_record(const std::string &function, int line, int pid, int frames) {
    // The order of the pieces is what the parser relies on: separator, header, heading, then the
    // frame lines.
    std::string r = kSep + header(function, line, pid) + kHeading;
    // The frame's number goes into its text, so a test can tell whether frames are kept in order:
    // frames[2] must hold "+0x2".
    for (int f = 0; f < frames; ++f) r += "/usr/lib/libspan_utils.so.1(" + function + "+0x" + std::to_string(f) + ")[0x1000]\n";
    return r;
}

// The header the facility writes for a function name too long for its 500-byte text buffer.
std::string cut_header(const std::string &function) {
    // The name has to be long enough for the header to exceed kHeaderMaxChars. For a shorter one
    // the resize below would pad with zero bytes instead of cutting.
    std::string text = header(function, 548, 7);
    // The cut takes the end of the text with it, including the line feed, so the piece ends in its
    // zero byte alone: 499 characters and the zero make 500 bytes.
    text.resize(alog::kHeaderMaxChars);
    return text + std::string(1, '\0');
}

// Checks a record that nothing has damaged. Callers compare the offset and the interleaved flag
// themselves, since those depend on what surrounds the record.
void expect_whole(const alog::record &r, const std::string &function, int line, int pid, std::size_t frames) {
    EXPECT_EQ(r.header, alog::piece_state::whole);
    EXPECT_EQ(r.heading, alog::piece_state::whole);
    // The fallbacks here and below are values that no test header holds, so a field that was not
    // read shows up as a failed comparison instead of a read of an empty optional.
    EXPECT_EQ(r.function.value_or("(none)"), function);
    EXPECT_EQ(r.line.value_or(-1), line);
    EXPECT_EQ(r.pid.value_or(-1), pid);
    EXPECT_EQ(r.time.value_or(""), "2024-03-07 09:15:02");
    EXPECT_EQ(r.file.value_or(""), "../feature/span/utils/span_utils");
    EXPECT_EQ(r.frames.size(), frames);
    EXPECT_FALSE(r.frames_torn);
}

// Turns the faults into their messages, in the parser's order, so that one comparison checks their
// number, order, offsets and wording. The log's size is passed along because describe takes it as
// well.
std::vector<std::string> faults_of(const alog::parsed_log &log) {
    std::vector<std::string> texts;
    for (const alog::fault &f : log.faults) texts.push_back(alog::describe(f, log.size));
    return texts;
}

TEST(AssertLog, WholeRecords) {
    const std::string log = whole_record("span_send_fv_port_cleanup_req", 242, 11, 3) +
                            whole_record("span_ssn_hw_prg_info_default_init", 548, 12, 2);
    const alog::parsed_log parsed = alog::parse(log);
    ASSERT_EQ(parsed.records.size(), 2u);
    EXPECT_THAT(faults_of(parsed), ::testing::IsEmpty());
    expect_whole(parsed.records[0], "span_send_fv_port_cleanup_req", 242, 11, 3);
    expect_whole(parsed.records[1], "span_ssn_hw_prg_info_default_init", 548, 12, 2);
    // The search starts at 1 to pass over the separator at offset 0, so it finds where the second
    // record begins.
    EXPECT_EQ(parsed.records[1].offset, log.find(kSep, 1));
    EXPECT_EQ(parsed.records[0].frames[2], "/usr/lib/libspan_utils.so.1(span_send_fv_port_cleanup_req+0x2)[0x1000]");
    EXPECT_FALSE(parsed.records[0].interleaved);
}

// A record whose pieces fall among another's, as two threads write them at the same moment.
TEST(AssertLog, InterleavedRecordsKeepTheirPieces) {
    // Both separators come first, then both headers, then each heading with its own frames. The
    // expected result hands the pieces out in order: the first header and the first heading go to
    // record 0, the second ones to record 1, and frame lines follow the latest heading.
    const std::string log = kSep + kSep + header("span_a", 1, 100) + header("span_b", 2, 200) + kHeading +
                            "a0\na1\n" + kHeading + "b0\n";
    const alog::parsed_log parsed = alog::parse(log);
    ASSERT_EQ(parsed.records.size(), 2u);
    EXPECT_THAT(faults_of(parsed), ::testing::IsEmpty());
    EXPECT_EQ(parsed.records[0].pid, 100);
    EXPECT_EQ(parsed.records[1].pid, 200);
    EXPECT_THAT(parsed.records[0].frames, ::testing::ElementsAre("a0", "a1"));
    EXPECT_THAT(parsed.records[1].frames, ::testing::ElementsAre("b0"));
    EXPECT_TRUE(parsed.records[0].interleaved);
    EXPECT_TRUE(parsed.records[1].interleaved);
}

// A log read while a record is being appended ends inside that record's first words: they are
// its torn header, not a frame line of the record before it, which stays whole and on its own.
TEST(AssertLog, ALogEndingInAHeadersFirstWordsTearsThatHeaderAlone) {
    // "ASSE" has no line feed and comes right after a separator, which is what marks it as the
    // start of a header.
    const std::string log = whole_record("span_first", 242, 1, 2) + kSep + "ASSE";
    const alog::parsed_log parsed = alog::parse(log);
    ASSERT_EQ(parsed.records.size(), 2u);
    expect_whole(parsed.records[0], "span_first", 242, 1, 2);
    EXPECT_FALSE(parsed.records[0].interleaved);
    EXPECT_EQ(parsed.records[1].header, alog::piece_state::torn);
    EXPECT_FALSE(parsed.records[1].interleaved);
}

struct damage_case {
    const char *name;
    std::string damaged;  // what stands before a whole record of "span_next", line 196, pid 99
    std::size_t records;  // before that one
    // The messages in order. One tear can cause two: a heading that follows a torn header no
    // longer belongs to any record and is reported as well.
    std::vector<std::string> faults;
};

class AssertLogDamage : public ::testing::TestWithParam<damage_case> {};

// Whatever is torn, cut or stray before it, the record after it is read whole, and every
// fault is named at its offset.
TEST_P(AssertLogDamage, TheNextRecordIsWhole) {
    const damage_case &c = GetParam();
    const std::string log = c.damaged + whole_record("span_next", 196, 99, 2);
    const alog::parsed_log parsed = alog::parse(log);
    // The records that the damaged part yields, plus the one appended. A part without a whole
    // separator yields none.
    ASSERT_EQ(parsed.records.size(), c.records + 1);
    expect_whole(parsed.records.back(), "span_next", 196, 99, 2);
    // The next record has to start exactly where the damage ends, so skipping must not swallow any
    // of its separator.
    EXPECT_EQ(parsed.records.back().offset, c.damaged.size());
    EXPECT_EQ(faults_of(parsed), c.faults);
}

// Its length depends on the function, line and pid, so the offsets after it are computed from its
// size and not written as numbers.
const std::string kHeader1 = header("span_first", 242, 1);
const std::size_t kHeading1 = kSep.size() + kHeader1.size();  // where record 1's heading begins
const std::size_t kFrames1 = kHeading1 + kHeading.size();
const std::string kRecord1Head = kSep + kHeader1 + kHeading;
// At 600 characters the name alone overfills the 499 that the header keeps, so the cut falls
// inside the name.
const std::string kLongName(600, 'x');

// Offsets can be traced by adding piece lengths. TornHeaderThenItsHeading has 67 bytes of
// separator and 40 of header, so the heading begins at 107; its 13 bytes and the 3 of "f0\n" are
// the 16 skipped, up to 123. In ZeroByteInAFrameLine the skip counts from the start of the frame
// line at +3, not from the zero byte at +5, which makes 6 bytes up to +9. The stray text passes
// its length, 13, because a plain literal would end at its inner zero byte.
INSTANTIATE_TEST_SUITE_P(
    Pieces, AssertLogDamage,
    ::testing::Values(
        damage_case{"TornFrameLine", kRecord1Head + "/usr/lib/libspan_u", 1,
                    {"torn frame line at offset " + std::to_string(kFrames1) + ": no line feed before the piece at "
                     "offset " + std::to_string(kFrames1 + 18)}},
        damage_case{"TornHeader", kSep + kHeader1.substr(0, 40), 1,
                    {"torn header at offset 67: 40 bytes without its line feed and zero byte, then the piece at "
                     "offset 107"}},
        damage_case{"HeaderTornInItsFirstWords", kSep + "ASS", 1,
                    {"torn header at offset 67: 3 bytes without its line feed and zero byte, then the piece at "
                     "offset 70"}},
        damage_case{"TornHeaderThenItsHeading", kSep + kHeader1.substr(0, 40) + kHeading + "f0\n", 1,
                    {"torn header at offset 67: 40 bytes without its line feed and zero byte, then the piece at "
                     "offset 107",
                     "a backtrace heading at offset 107 outside any record; skipped 16 bytes, to the next record "
                     "separator at offset 123"}},
        damage_case{"TornHeading", kSep + kHeader1 + kHeading.substr(0, 6), 1,
                    {"torn backtrace heading at offset " + std::to_string(kHeading1) +
                     ": 6 of its 13 bytes, then the piece at offset " + std::to_string(kHeading1 + 6)}},
        damage_case{"TornSeparator", kSep.substr(0, 30), 0,
                    {"torn record separator at offset 0 (30 of its 67 bytes); skipped 30 bytes, to the next "
                     "record separator at offset 30"}},
        damage_case{"CutHeaderKeepsItsFrames", kSep + cut_header(kLongName) + kHeading + "f0\nf1\n", 1,
                    {"the header at offset 67 is cut at 499 characters, as the facility's text buffer cuts a longer "
                     "one: the rest of it is lost"}},
        damage_case{"MalformedHeader", kSep + "ASSERT: yesterday, somewhere \n" + std::string(1, '\0') + kHeading, 1,
                    {"malformed header at offset 67: no \": file \" after the time at offset 75"}},
        damage_case{"StrayBytesBeforeAnyRecord", std::string("garbage\0more\n", 13), 0,
                    {"a frame line at offset 0 outside any record; skipped 13 bytes, to the next record separator "
                     "at offset 13"}},
        damage_case{"ZeroBytes", std::string(5, '\0'), 0,
                    {"unexpected zero byte at offset 0; skipped 5 bytes, to the next record separator at offset 5"}},
        damage_case{"ZeroByteInAFrameLine", kRecord1Head + "f0\nf1" + std::string(1, '\0') + "f2\n", 1,
                    {"unexpected zero byte at offset " + std::to_string(kFrames1 + 5) + ", in the frame line at "
                     "offset " + std::to_string(kFrames1 + 3) + "; skipped 6 bytes, to the next record separator at "
                     "offset " + std::to_string(kFrames1 + 9)}},
        damage_case{"StrayLineFeeds", "\n", 0,
                    {"unexpected line feed at offset 0; skipped 1 byte, to the next record separator at offset 1"}},
        damage_case{"HeaderWithoutSeparator", kHeader1, 0,
                    {"a header at offset 0 outside any record; skipped " + std::to_string(kHeader1.size()) +
                     " bytes, to the next record separator at offset " + std::to_string(kHeader1.size())}}),
    [](const auto &test) { return std::string(test.param.name); });

// The expected length of the name is found by building a header with an empty name: the position
// of ", line" in it is where a name would begin, and what remains of the 499 characters is the
// part of the name that fits.
TEST(AssertLog, ACutHeaderKeepsTheFieldsItHolds) {
    const std::string log = kSep + cut_header(kLongName) + kHeading + "f0\n";
    const alog::parsed_log parsed = alog::parse(log);
    ASSERT_EQ(parsed.records.size(), 1u);
    const alog::record &r = parsed.records[0];
    EXPECT_EQ(r.header, alog::piece_state::cut);
    EXPECT_EQ(r.time, "2024-03-07 09:15:02");
    EXPECT_EQ(r.file, "../feature/span/utils/span_utils");
    // The name as far as the buffer held it; the line and pid did not fit.
    EXPECT_EQ(r.function.value_or("").size(), alog::kHeaderMaxChars - header("", 0, 0).find(", line"));
    // All of the name is x, so no neighbouring text of the header has slipped into it.
    EXPECT_EQ(r.function.value_or("").find_first_not_of('x'), std::string_view::npos);
    // Fields that were cut off stay empty instead of being reported as zero.
    EXPECT_FALSE(r.line);
    EXPECT_FALSE(r.pid);
    EXPECT_THAT(r.frames, ::testing::ElementsAre("f0"));
}

// A short write may end any piece of a record at any byte: the record after it is read whole.
// (A cut between two pieces is a record that lost its later pieces; the pieces that follow are
// then taken for the two records' written at the same moment.)
TEST(AssertLog, ATearAnywhereInsideAPieceLosesNoLaterRecord) {
    const std::string first = whole_record("span_first", 242, 1, 3);
    const std::string next = whole_record("span_next", 196, 99, 2);
    // The ends of the separator and of the header. The ends of the heading and of the frame lines
    // need no exception, as a record that stops there merely has fewer frames. kHeading1 fits here
    // because first has the same function, line and pid as kHeader1.
    const std::set<std::size_t> between_pieces{kSep.size(), kHeading1};
    // Runs from 1 to size - 1, so at least one byte of the first record is present and at least
    // one is missing.
    for (std::size_t cut = 1; cut < first.size(); ++cut) {
        if (between_pieces.count(cut) != 0) continue;
        const std::string log = first.substr(0, cut) + next;
        const alog::parsed_log parsed = alog::parse(log);
        ASSERT_FALSE(parsed.records.empty()) << cut;
        expect_whole(parsed.records.back(), "span_next", 196, 99, 2);
        EXPECT_EQ(parsed.records.back().offset, cut) << cut;
        // Just an upper bound, since the count depends on which piece the cut falls in.
        // AssertLogDamage checks the exact messages for chosen tears.
        EXPECT_LE(parsed.faults.size(), 2u) << cut;
    }
}

// Nor does a byte that a write lost anywhere in a record.
TEST(AssertLog, AByteMissingAnywhereLosesNoLaterRecord) {
    const std::string first = whole_record("span_first", 242, 1, 3);
    const std::string next = whole_record("span_next", 196, 99, 2);
    // The last pass drops the final line feed, so the next separator directly follows the text of
    // an unfinished frame line.
    for (std::size_t gone = 0; gone < first.size(); ++gone) {
        const std::string damaged = first.substr(0, gone) + first.substr(gone + 1);
        const std::string log = damaged + next;
        const alog::parsed_log parsed = alog::parse(log);
        // Faults are not counted in this test: a byte lost from the function name, for one, still
        // leaves a well-formed header.
        ASSERT_FALSE(parsed.records.empty()) << gone;
        expect_whole(parsed.records.back(), "span_next", 196, 99, 2);
        EXPECT_EQ(parsed.records.back().offset, damaged.size()) << gone;
    }
}

// Every prefix of a log reads without a fault when it ends between pieces, and with exactly
// one, at the piece that it cuts, otherwise.
TEST(AssertLog, EveryPrefixHasAtMostOneFault) {
    const std::string log = whole_record("span_first", 242, 1, 2);
    std::set<std::size_t> ends{kSep.size(), kHeading1, kFrames1};
    // Adds the position after each frame's line feed; the increment also moves the search past the
    // one just found. Starting at kFrames1 leaves out the header's line feed, which is not the end
    // of its piece because a zero byte follows. The end of the whole log is among these positions.
    for (std::size_t at = kFrames1; (at = log.find('\n', at)) != std::string::npos;) ends.insert(++at);
    // Includes both the empty prefix and the whole log, neither of which may have a fault.
    for (std::size_t cut = 0; cut <= log.size(); ++cut) {
        const alog::parsed_log parsed = alog::parse(std::string_view(log).substr(0, cut));
        // A record exists once its separator is complete, so prefixes shorter than 67 bytes give
        // none.
        EXPECT_EQ(parsed.records.size(), cut < kSep.size() ? 0u : 1u) << cut;
        // The conditional applies to the whole "or": zero faults for the empty prefix or a cut at
        // a piece's end, otherwise one.
        EXPECT_EQ(parsed.faults.size(), cut == 0 || ends.count(cut) != 0 ? 0u : 1u) << cut;
        // Nothing follows the cut piece, so the place where reading resumes is the end of the
        // prefix.
        for (const alog::fault &f : parsed.faults) EXPECT_EQ(f.resume, cut) << cut;
    }
}

// ---- the v1 record's mapping ----------------------------------------------------------------

std::uint32_t native_u32(const std::uint8_t *at, std::uint32_t width) {
    // Reads in the machine's own byte order. A width other than 1 or 2 is read as four bytes, so
    // that many must be available.
    std::uint32_t v = 0;
    if (width == 1) return *at;
    if (width == 2) {
        // A variable of the exact width gives the right number in either byte order. Two bytes
        // copied into a 32-bit one would land in its upper half on a big-endian machine.
        std::uint16_t v16;
        std::memcpy(&v16, at, 2);
        return v16;
    }
    std::memcpy(&v, at, 4);
    return v;
}

// The result points into the caller's vector and is valid as long as that vector is unchanged. A
// name that is not found gives nullptr, which the callers assert against before using it.
const span_decode::row *row_named(const std::vector<span_decode::row> &rows, std::string_view name) {
    for (const span_decode::row &r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

// The table that `msg` prints beside a v1 record says what the library's conversion does to
// each member, for a v1 record whose every byte differs.
TEST(V1Mapping, IsWhatTheLibraryConversionDoes) {
    bytes v1(sizeof(span_src_port_cfg_t));
    // As 37 is odd, the values modulo 256 repeat only after 256 bytes: 11, 48, 85, and 270 becomes
    // 14 at i = 7. A swapped or misplaced byte therefore changes what is read.
    for (std::size_t i = 0; i < v1.size(); ++i) v1[i] = static_cast<std::uint8_t>(i * 37 + 11);
    span_src_port_cfg_t v1_rec;
    std::memcpy(&v1_rec, v1.data(), v1.size());
    constexpr std::uint8_t kBefore = 0xA5;
    span_ssn_if_hw_prg_info_t info;
    // Filling the output first makes members that the conversion leaves alone recognisable. It
    // covers padding too, which the comparison of whole structs at the end relies on.
    std::memset(&info, kBefore, sizeof info);
    ASSERT_EQ(span_set_ssn_if_hw_prg_info_to_struct_from_v1(&v1_rec, &info), 0u);
    bytes host(sizeof info);
    std::memcpy(host.data(), &info, sizeof info);

    // The two sides are decoded in different byte orders, the v1 bytes as big-endian and the
    // result as the host's, so equal values mean that the conversion handled the order.
    const auto v1_rows = span_decode::rows_of(span_decode::src_port_cfg, v1, std::endian::big);
    const auto host_rows = span_decode::rows_of(span_decode::ssn_if_hw_prg_info, host, std::endian::native);
    // members guards against a member listed twice; read collects the v1 fields that some member
    // is filled from, and the last loop tests all the others.
    std::set<std::string> members, read;
    for (const span_inspect::v1_fill &fill : span_inspect::v1_fills()) {
        SCOPED_TRACE(fill.member);
        EXPECT_TRUE(members.insert(fill.member).second) << "named twice";
        const span_decode::row *member = row_named(host_rows, fill.member);
        ASSERT_NE(member, nullptr);
        const std::uint8_t *value = &host[member->offset];
        switch (fill.source) {
        case span::v1_source::copied: {
            const span_decode::row *from = row_named(v1_rows, fill.v1_field);
            ASSERT_NE(from, nullptr);
            EXPECT_EQ(member->value, from->value);  // the v1 side read big-endian, as it travels
            read.insert(fill.v1_field);
            break;
        }
        case span::v1_source::ntoh_if_index: {
            const span_decode::row *from = row_named(v1_rows, fill.v1_field);
            ASSERT_NE(from, nullptr);
            std::uint32_t wire;
            std::memcpy(&wire, &v1[from->offset], 4);
            // The wire bytes are copied unconverted and given to the library's own function, so
            // the expected value does not repeat its rules here.
            EXPECT_EQ(native_u32(value, 4), ntoh_if_index(wire));
            read.insert(fill.v1_field);
            break;
        }
        case span::v1_source::set:
            // The table states the number itself, which must come out whatever the v1 record
            // holds. The member's size picks the width to read.
            EXPECT_EQ(native_u32(value, member->size), fill.value);
            break;
        case span::v1_source::kept:
            // Each byte of the member must still be the fill value 0xA5.
            EXPECT_EQ(bytes(value, value + member->size), bytes(member->size, kBefore));
            break;
        case span::v1_source::vsan_set:
            ADD_FAILURE() << "a VSAN set is shown as its rows";
            break;
        }
    }
    // Every listed member was found among the rows and none is listed twice, so equal counts mean
    // that no row is left without a source.
    EXPECT_EQ(members.size(), host_rows.size()) << "every member has its source";

    // The v1 fields that the table names no member for are not read.
    for (const span_decode::row &r : v1_rows) {
        if (read.count(r.name) != 0) continue;
        SCOPED_TRACE(r.name);
        span_src_port_cfg_t changed = v1_rec;
        auto *raw = reinterpret_cast<std::uint8_t *>(&changed);
        // Flipping all eight bits changes every byte of the field, whatever it held before.
        for (std::uint32_t i = 0; i < r.size; ++i) raw[r.offset + i] ^= 0xFF;
        span_ssn_if_hw_prg_info_t again;
        // The same fill as in the first conversion, otherwise kept members and padding would
        // differ for a reason unrelated to the field under test.
        std::memset(&again, kBefore, sizeof again);
        ASSERT_EQ(span_set_ssn_if_hw_prg_info_to_struct_from_v1(&changed, &again), 0u);
        EXPECT_EQ(std::memcmp(&again, &info, sizeof info), 0);
    }
}

}  // namespace
