// The five records through the real TLV engine: round trips by way of the library's
// operations, golden encodings (the same bytes on the host and on the big-endian target), the
// defaults that the initialiser gives on decode, single fields and the field walk. The engine's
// error printer is a mock, so that the lines that the operations print can be checked.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "span_utils.h"
#include "tlv_families.h"
#include "tlv_test_support.h"
#include "tlvu/tlvu.h"

namespace {

using span_test::bytes;
using span_test::family;
using span_test::guarded_record;
using span_test::hex;
using span_test::set_host_u16;
using span_test::set_host_u32;

// ---- Records ------------------------------------------------------------------------------

// A record case: how to build it, how long its encoding must be, and which of its bytes no
// entry describes (they never travel).
struct record_case {
    // Also the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    std::string name;
    family ops;
    // The record as it lies in memory, in the byte order of the host that runs the test.
    bytes record;
    std::uint32_t encoded_bytes;
    // The default lies past the end of every record, so the loop that blanks untravelled bytes
    // does nothing unless a case sets it.
    std::size_t untravelled_from = SIZE_MAX;  // to the end of the record
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of a dump of the
// record's bytes.
void PrintTo(const record_case &c, std::ostream *os) { *os << c.name; }

// The step of 13 is odd, so the values repeat only after 256 bytes, and a byte that lands in the
// wrong place nearly always shows. With seed 1 the bytes begin 1, 14, 27.
bytes patterned(std::size_t n, unsigned seed) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return b;
}

bytes counters_payload(std::uint32_t n) {
    bytes b = patterned(SPAN_HW_COUNTERS_PAYLOAD_BYTES(n), 5);
    // The pattern has filled the count as well. It must be set to the true number, since the
    // encoder takes the length of the array from it.
    set_host_u32(&b[8], n);
    return b;
}

// The encoded sizes follow from 8 bytes of header for the whole and 8 for each field. The bitset
// gives 8 + (8 + 4) + (8 + 512) = 540. A payload of n counters gives 8 + 3 * 12 + (8 + 4 + 4n) =
// 56 + 4n, because its array carries a count of its own. The session record gives 8 + 4 * 12 + 7 *
// 9 = 119, its tail left out.
std::vector<record_case> round_trip_cases() {
    return {
        {"vsan_bitset", span_test::kVsanBitset, patterned(516, 1), 540},
        {"ssn_if_hw_prg_info", span_test::kSsnIfHwPrgInfo, patterned(544, 2), 672},
        {"ssn_hw_prg_info", span_test::kSsnHwPrgInfo, patterned(103, 3), 119, 23},
        {"per_mod_hw_counters", span_test::kPerModHwCounters, patterned(4, 4), 20},
        {"hw_counters_payload_0", span_test::kHwCountersPayload, counters_payload(0), 56},
        {"hw_counters_payload_1", span_test::kHwCountersPayload, counters_payload(1), 60},
        {"hw_counters_payload_1000", span_test::kHwCountersPayload, counters_payload(1000), 56 + 4000},
        {"hw_counters_payload_65536", span_test::kHwCountersPayload, counters_payload(65536), 56 + 4 * 65536},
    };
}

// Joins the checks on printed lines to the GoogleTest fixture, so that a test can state which
// error lines it expects before it makes the calls.
class Engine : public span_test::printed_lines, public ::testing::Test {};

class RoundTrip : public Engine, public ::testing::WithParamInterface<record_case> {};

TEST_P(RoundTrip, EncodeSizeDecodeGiveTheRecordBack) {
    const record_case &c = GetParam();
    // Expectations on a mock must be set before the calls they cover; an empty list means that no
    // step of the round trip may print an error.
    expect_printed({});
    const std::uint32_t size = c.ops.get_tlv_sz(c.record.data());
    // Asserted, not just expected: the buffer and the capacities below are all taken from this
    // size.
    ASSERT_EQ(size, c.encoded_bytes);

    // The 16 bytes of 0xEE lie beyond the capacity passed to the encoder, which is told of size
    // bytes only, so a write past that capacity changes them.
    bytes encoding(size + 16, 0xEE);
    std::uint32_t written = 0;
    ASSERT_EQ(c.ops.to_tlv(c.record.data(), encoding.data(), size, static_cast<std::uint32_t>(c.record.size()),
                           &written, 0),
              0u);
    EXPECT_EQ(written, size);
    EXPECT_EQ(bytes(encoding.begin() + size, encoding.end()), bytes(16, 0xEE)) << "wrote past its capacity";
    encoding.resize(size);  // an allocation of exactly the encoding, so an over-read shows

    // The size query returns a signed number because -1 reports failure, hence the cast of the
    // record's size.
    EXPECT_EQ(c.ops.get_struct_sz(encoding.data()), static_cast<std::int32_t>(c.record.size()));

    guarded_record decoded(c.record.size(), 0x00);
    // Flag 0 asks for no defaults, so a byte that no field describes keeps the 0x00 that the
    // record was filled with.
    ASSERT_EQ(c.ops.to_struct(&decoded.ref(), encoding.data(), size, 0), 0u);
    bytes want = c.record;
    // The source record has its pattern in these bytes too, but the decoded one still has its zero
    // fill. For the session record this blanks bytes 23 to 102.
    for (std::size_t i = c.untravelled_from; i < want.size(); ++i) want[i] = 0x00;
    EXPECT_EQ(decoded.record(), want);
    EXPECT_TRUE(decoded.guard_intact());
}

// The encoded size depends on the record's type alone (counted arrays aside): the session
// adapters size a decode from a freshly reset record.
TEST_P(RoundTrip, EncodedSizeDoesNotDependOnTheValues) {
    const record_case &c = GetParam();
    bytes zeros(c.record.size(), 0x00), ones(c.record.size(), 0xFF);
    // The payload is the exception: its count sets the encoded size. Left at all ones it would
    // claim 4294967295 counters, and left at zero it would give 56 bytes whatever the case, so
    // both copies take the real count.
    if (c.ops.table == &span_hw_counters_payload_tbl) {
        set_host_u32(&zeros[8], span_test::host_u32(&c.record[8]));
        set_host_u32(&ones[8], span_test::host_u32(&c.record[8]));
    }
    EXPECT_EQ(c.ops.get_tlv_sz(zeros.data()), c.encoded_bytes);
    EXPECT_EQ(c.ops.get_tlv_sz(ones.data()), c.encoded_bytes);
}

// The cases are built once, when the tests are registered, and the lambda names each test after
// its case.
INSTANTIATE_TEST_SUITE_P(AllFive, RoundTrip, ::testing::ValuesIn(round_trip_cases()),
                         [](const auto &p) { return p.param.name; });

// ---- Golden encodings -----------------------------------------------------------------------

// Encodings written out byte by byte: the interface between processes, the same on every host.
struct golden_case {
    std::string name;
    family ops;
    bytes record;  // host form
    std::string encoding;
    std::size_t untravelled_from = SIZE_MAX;
};

void PrintTo(const golden_case &c, std::ostream *os) { *os << c.name; }

// Four different bytes, so a missing byte swap shows: a little-endian host holds 04 03 02 01 and
// must still send 01 02 03 04.
bytes golden_per_mod() {
    bytes r(4);
    set_host_u32(&r[0], 0x01020304);
    return r;
}

bytes golden_payload() {
    bytes r(SPAN_HW_COUNTERS_PAYLOAD_BYTES(2));
    set_host_u32(&r[0], 0x11223344);
    set_host_u32(&r[4], 0x55667788);
    // The count must match the two counters that follow; it appears twice in the encoding, as
    // field 3 and at the head of the array in field 4.
    set_host_u32(&r[8], 2);
    set_host_u32(&r[12], 0xA0A1A2A3);
    set_host_u32(&r[16], 0xB0B1B2B3);
    return r;
}

bytes golden_hw_prg() {
    // The decode test fills its record with the same 0x99, so the tail compares equal exactly when
    // the decoder has left it alone.
    bytes r(103, 0x99);  // the tail does not travel
    set_host_u32(&r[0], 0x01020304);
    r[4] = 0x05, r[5] = 0x06, r[6] = 0x07, r[7] = 0x08;
    set_host_u32(&r[8], 0x090A0B0C);
    set_host_u32(&r[12], 0x0D0E0F10);
    set_host_u32(&r[16], 0x11121314);
    r[20] = 0x15, r[21] = 0x16, r[22] = 0x17;
    return r;
}

// Writes a bitset at offset `at` of a copy of the record and returns the copy: 0 for a bitset by
// itself, 28 for the one inside the session interface record.
bytes golden_vsans(std::size_t at, bytes r) {
    set_host_u32(&r[at], 512);
    std::memset(&r[at + 4], 0, 512);
    // VSAN n is bit n % 8 of byte n / 8, lowest bit first. The two ends of the range are set: 4095
    // / 8 = 511 and 4095 % 8 = 7, which gives 0x80 in the last byte.
    r[at + 4] = 0x01;          // VSAN 0
    r[at + 4 + 511] = 0x80;    // VSAN 4095
    return r;
}

// The bytes from offset 8 to 27 count up from 03 to 16 hex, so two fields that are swapped, or a
// 16-bit value in the wrong byte order, cannot go unnoticed.
bytes golden_ssn_if() {
    bytes r(544);
    set_host_u32(&r[0], 0x0A000001);
    set_host_u32(&r[4], 0x0A000002);
    r[8] = 3, r[9] = 4, r[10] = 5, r[11] = 6;
    set_host_u16(&r[12], 0x0708);
    set_host_u16(&r[14], 0x090A);
    set_host_u16(&r[16], 0x0B0C);
    set_host_u16(&r[18], 0x0D0E);
    set_host_u32(&r[20], 0x0F101112);
    set_host_u32(&r[24], 0x13141516);
    return golden_vsans(28, r);
}

// The last four bytes of the 8-byte header give the length of what follows, here 12. Each field is
// then a 4-byte number, a 4-byte length and the value, all big-endian.
const char kGoldenPerMod[] = "54 56 01 00 00 00 00 0c  00 00 00 01 00 00 00 04 01 02 03 04";

// The array's length of 0x0c covers its own count as well as the counters: 4 + 2 * 4 = 12.
const char kGoldenPayload[] =
    "54 56 01 00 00 00 00 38"
    " 00 00 00 01 00 00 00 04 11 22 33 44"
    " 00 00 00 02 00 00 00 04 55 66 77 88"
    " 00 00 00 03 00 00 00 04 00 00 00 02"
    " 00 00 00 04 00 00 00 0c 00 00 00 02 a0 a1 a2 a3 b0 b1 b2 b3";

// Four words of 12 bytes and seven single bytes of 9 make 48 + 63 = 111, the 0x6f of the header.
const char kGoldenHwPrg[] =
    "54 56 01 00 00 00 00 6f"
    " 00 00 00 01 00 00 00 04 01 02 03 04"
    " 00 00 00 02 00 00 00 01 05"
    " 00 00 00 03 00 00 00 01 06"
    " 00 00 00 04 00 00 00 01 07"
    " 00 00 00 05 00 00 00 01 08"
    " 00 00 00 06 00 00 00 04 09 0a 0b 0c"
    " 00 00 00 07 00 00 00 04 0d 0e 0f 10"
    " 00 00 00 08 00 00 00 04 11 12 13 14"
    " 00 00 00 09 00 00 00 01 15"
    " 00 00 00 0a 00 00 00 01 16"
    " 00 00 00 0b 00 00 00 01 17";

// 00*510 stands for 510 zero bytes, which with the 01 before and the 80 after make up the 512 of
// the bitmap. The header's 0x214 is 12 + 520 = 532.
const char kGoldenVsans[] =
    "54 56 01 00 00 00 02 14"
    " 00 00 00 01 00 00 00 04 00 00 02 00"
    " 00 00 00 02 00 00 02 00 01 00*510 80";

// Field 13 holds the fields of a bitset without the 8-byte header that a bitset has by itself, so
// its length is 532 and not 540. The whole comes to 0x298 = 664 bytes behind the header.
const char kGoldenSsnIf[] =
    "54 56 01 00 00 00 02 98"
    " 00 00 00 01 00 00 00 04 0a 00 00 01"
    " 00 00 00 02 00 00 00 04 0a 00 00 02"
    " 00 00 00 03 00 00 00 01 03"
    " 00 00 00 04 00 00 00 01 04"
    " 00 00 00 05 00 00 00 01 05"
    " 00 00 00 06 00 00 00 01 06"
    " 00 00 00 07 00 00 00 02 07 08"
    " 00 00 00 08 00 00 00 02 09 0a"
    " 00 00 00 09 00 00 00 02 0b 0c"
    " 00 00 00 0a 00 00 00 02 0d 0e"
    " 00 00 00 0b 00 00 00 04 0f 10 11 12"
    " 00 00 00 0c 00 00 00 04 13 14 15 16"
    " 00 00 00 0d 00 00 02 14"
    "   00 00 00 01 00 00 00 04 00 00 02 00"
    "   00 00 00 02 00 00 02 00 01 00*510 80";

// Each name is also the file name of a fuzz seed, so renaming a case means renaming its seed.
std::vector<golden_case> golden_cases() {
    return {
        {"per_mod_hw_counters", span_test::kPerModHwCounters, golden_per_mod(), kGoldenPerMod},
        {"hw_counters_payload", span_test::kHwCountersPayload, golden_payload(), kGoldenPayload},
        {"ssn_hw_prg_info", span_test::kSsnHwPrgInfo, golden_hw_prg(), kGoldenHwPrg, 23},
        {"vsan_bitset", span_test::kVsanBitset, golden_vsans(0, bytes(516)), kGoldenVsans},
        {"ssn_if_hw_prg_info", span_test::kSsnIfHwPrgInfo, golden_ssn_if(), kGoldenSsnIf},
    };
}

class Golden : public Engine, public ::testing::WithParamInterface<golden_case> {};

TEST_P(Golden, EncodesToTheCheckedInBytes) {
    const golden_case &c = GetParam();
    const bytes want = hex(c.encoding);
    // Eight bytes more than needed, and the encoder is told of them, so the test also shows that
    // it reports the length written and not the capacity.
    bytes got(want.size() + 8, 0xEE);
    std::uint32_t written = 0;
    ASSERT_EQ(c.ops.to_tlv(c.record.data(), got.data(), static_cast<std::uint32_t>(got.size()),
                           static_cast<std::uint32_t>(c.record.size()), &written, 0),
              0u);
    ASSERT_EQ(written, want.size());
    got.resize(written);
    EXPECT_EQ(got, want);
}

TEST_P(Golden, DecodesFromTheCheckedInBytes) {
    const golden_case &c = GetParam();
    const bytes encoding = hex(c.encoding);
    // Filled with the value that golden_hw_prg gives its tail, so the whole record can be compared
    // although the tail is not in the encoding.
    guarded_record decoded(c.record.size(), 0x99);
    ASSERT_EQ(c.ops.to_struct(&decoded.ref(), encoding.data(), static_cast<std::uint32_t>(encoding.size()), 0), 0u);
    EXPECT_EQ(decoded.record(), c.record);
    EXPECT_TRUE(decoded.guard_intact());
    EXPECT_EQ(c.ops.get_struct_sz(encoding.data()), static_cast<std::int32_t>(c.record.size()));
}

// The fuzz target's seeds are these encodings, each behind the byte that picks its table; a
// change of format must renew them too.
TEST_P(Golden, FuzzSeedHoldsTheGoldenEncoding) {
    const golden_case &c = GetParam();
    std::ifstream in(std::string(SPAN_FUZZ_CORPUS_DIR) + "/" + c.name, std::ios::binary);
    ASSERT_TRUE(in) << "no seed " << c.name;
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stops the test here if the seed is empty, since begin() + 1 would then lie past the end.
    ASSERT_FALSE(seed.empty());
    EXPECT_EQ(bytes(seed.begin() + 1, seed.end()), hex(c.encoding));
}

INSTANTIATE_TEST_SUITE_P(FiveRecords, Golden, ::testing::ValuesIn(golden_cases()),
                         [](const auto &p) { return p.param.name; });

// ---- Defaults through the initialiser ---------------------------------------------------------

// The session hardware-programming record without fields 3, 4 and 7: 89 bytes, followed by
// bytes that are not part of it, since the adapter hands the decoder the full-record size.
const char kHwPrgWithoutDefaultedFields[] =
    "54 56 01 00 00 00 00 51"
    " 00 00 00 01 00 00 00 04 01 02 03 04"
    " 00 00 00 02 00 00 00 01 05"
    " 00 00 00 05 00 00 00 01 08"
    " 00 00 00 06 00 00 00 04 09 0a 0b 0c"
    " 00 00 00 08 00 00 00 04 11 12 13 14"
    " 00 00 00 09 00 00 00 01 15"
    " 00 00 00 0a 00 00 00 01 16"
    " 00 00 00 0b 00 00 00 01 17"
    " ee*30";

// The header's 0x51 gives 8 + 81 = 89 bytes, and the 30 bytes of 0xEE bring the buffer up to the
// full 119. The decoder must stop at the length in the header and not read the filler as fields.
TEST_F(Engine, AdapterDecodeGivesDefaultsForFieldsTheEncodingLacks) {
    const bytes encoding = hex(kHwPrgWithoutDefaultedFields);
    span_ssn_hw_prg_info_t info;
    // All ones, a value that differs from each default, so a default that was not written would
    // show.
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(span_set_ssn_hw_prg_info_to_struct(encoding.data(), &info), 0u);
    bytes want = golden_hw_prg();
    // Fields 3, 4 and 7 are the absent ones; they lie at offsets 5, 6 and 12 of the record, and
    // their defaults are 16, 16 and 2112.
    want[5] = 16;
    want[6] = 16;
    set_host_u32(&want[12], 2112);
    std::fill(want.begin() + 23, want.end(), 0x00);  // the defaults zero the tail
    bytes got(sizeof info);
    std::memcpy(got.data(), &info, sizeof info);
    EXPECT_EQ(got, want);
}

// The counterpart of the test above: the same encoding with flag 0, and with its exact length of
// 89. Neither the absent fields nor the tail are touched, so a caller must have set them
// beforehand.
TEST_F(Engine, WithoutTheFlagAbsentFieldsKeepWhatTheRecordHeld) {
    const bytes encoding = hex(kHwPrgWithoutDefaultedFields);
    guarded_record decoded(103, 0xFF);
    ASSERT_EQ(span_ssn_hw_prg_info_to_struct(&decoded.ref(), encoding.data(), 89, 0), 0u);
    bytes want = golden_hw_prg();
    want[5] = 0xFF;
    want[6] = 0xFF;
    set_host_u32(&want[12], 0xFFFFFFFF);
    std::fill(want.begin() + 23, want.end(), 0xFF);
    EXPECT_EQ(decoded.record(), want);
}

TEST_F(Engine, AdapterRefusesANullRecordWithoutWritingThroughIt) {
    const bytes encoding = hex(kGoldenHwPrg);
    // The line names the decode operation that the adapter calls, not the adapter itself, and its
    // number is the code that the adapter returns.
    expect_printed({"span_ssn_hw_prg_info_to_struct: ERR 0x544c0001\n"});
    EXPECT_EQ(span_set_ssn_hw_prg_info_to_struct(encoding.data(), nullptr), TLVU_ERR_NULL_ARG);
}

TEST_F(Engine, FailedDecodeThroughTheLibraryPrintsOneLineNamingTheOperation) {
    bytes encoding = hex(kGoldenSsnIf);
    guarded_record decoded(544);
    expect_printed({"span_ssn_if_hw_prg_info_to_struct: ERR 0x544c0003\n",
                    "span_ssn_if_hw_prg_info_get_struct_sz: ERR 0x544c0004\n"});
    // Only 100 bytes are given of an encoding whose header claims 664 behind it.
    EXPECT_EQ(span_ssn_if_hw_prg_info_to_struct(&decoded.ref(), encoding.data(), 100, 1), TLVU_ERR_TRUNCATED);
    // The size query can return no code, just -1, so the printed line is the one place where the
    // reason shows. The fourth byte of this header is 01, where the golden encodings have 00.
    EXPECT_EQ(span_ssn_if_hw_prg_info_get_struct_sz(hex("54 56 01 01 00 00 00 00").data()), -1);
}

// The engine's own printer writes the formatted line to standard error.
TEST_F(Engine, ErrorPrintWritesTheLineToStandardError) {
    using print_fn = int (*)(const char *, ...);
    // The mock takes the place of this symbol in the test program. RTLD_NEXT looks past the
    // calling object to the next definition in load order, which is the engine's own; it is null
    // if no later object has one.
    auto engine_print = reinterpret_cast<print_fn>(dlsym(RTLD_NEXT, "tlvu_error_print"));
    ASSERT_NE(engine_print, nullptr);
    std::FILE *capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Text still buffered for standard error must go out before the descriptor is switched, or it
    // would land in the capture file.
    std::fflush(stderr);
    // Keeps a second descriptor to the real standard error, since the dup2 below closes the
    // original one.
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    engine_print("%s: ERR 0x%x\n", "span_vsan_bitset_to_tlv", 5u);
    // Pushes out anything that is still buffered while the descriptor points at the capture file.
    std::fflush(stderr);
    // Restored before the next assertion, so that a failure further down is reported on the real
    // standard error.
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its file offset with the capture stream, so the write has
    // left the offset at the end of the line.
    std::rewind(capture);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, capture), nullptr);
    std::fclose(capture);
    EXPECT_STREQ(line, "span_vsan_bitset_to_tlv: ERR 0x5\n");
}

// ---- One field, and the walk over the fields --------------------------------------------------

TEST_F(Engine, GetFieldGivesEachKindInHostForm) {
    const bytes encoding = hex(kGoldenSsnIf);
    const auto len = static_cast<std::uint32_t>(encoding.size());
    std::uint8_t out[600];
    // Holds the room on the way in and the length used on the way out, so it is set again before
    // each call that needs the full buffer.
    std::uint32_t out_len = sizeof out;
    ASSERT_EQ(span_ssn_if_hw_prg_info_get_field(encoding.data(), len, 11, out, &out_len), 0u);
    EXPECT_EQ(out_len, 4u);
    EXPECT_EQ(span_test::host_u32(out), 0x0F101112u);

    out_len = sizeof out;
    ASSERT_EQ(span_ssn_if_hw_prg_info_get_field(encoding.data(), len, 13, out, &out_len), 0u);
    // The nested record comes back as its 516 bytes in memory, not as the 532 bytes that it takes
    // in the encoding.
    ASSERT_EQ(out_len, 516u);
    EXPECT_EQ(bytes(out, out + 516), golden_vsans(0, bytes(516)));

    const bytes payload = hex(kGoldenPayload);
    out_len = sizeof out;
    ASSERT_EQ(span_hw_counters_payload_get_field(payload.data(), static_cast<std::uint32_t>(payload.size()), 4, out,
                                                 &out_len),
              0u);
    // Two counters of 4 bytes: the count at the head of the array is not part of what is returned.
    ASSERT_EQ(out_len, 8u);
    EXPECT_EQ(span_test::host_u32(out), 0xA0A1A2A3u);
    EXPECT_EQ(span_test::host_u32(out + 4), 0xB0B1B2B3u);
}

TEST_F(Engine, GetFieldReportsTheRoomItNeedsAndFieldsItLacks) {
    const bytes encoding = hex(kGoldenSsnIf);
    const auto len = static_cast<std::uint32_t>(encoding.size());
    std::uint8_t out[600];
    std::memset(out, 0x5A, sizeof out);
    // One byte less than the nested record needs.
    std::uint32_t out_len = 515;
    EXPECT_EQ(span_ssn_if_hw_prg_info_get_field(encoding.data(), len, 13, out, &out_len), TLVU_ERR_NO_SPACE);
    // A refused call still reports the room required, so a caller can allocate that much and ask
    // again.
    EXPECT_EQ(out_len, 516u);
    EXPECT_EQ(bytes(out, out + sizeof out), bytes(sizeof out, 0x5A)) << "wrote without room";
    out_len = sizeof out;
    EXPECT_EQ(span_ssn_if_hw_prg_info_get_field(encoding.data(), len, 14, out, &out_len), TLVU_ERR_NOT_FOUND);
    EXPECT_EQ(span_ssn_if_hw_prg_info_get_field(encoding.data(), len, 0, out, &out_len), TLVU_ERR_NOT_FOUND);
    const bytes without = hex(kHwPrgWithoutDefaultedFields);
    // Field 7 belongs to this record but is missing from the encoding. The answer is the same as
    // for a number that the record does not have, so the code alone cannot tell the two apart.
    EXPECT_EQ(span_ssn_hw_prg_info_get_field(without.data(), 89, 7, out, &out_len), TLVU_ERR_NOT_FOUND);
}

// What the walk reports of a field. The length is that in the encoding, so the bitset in field 13
// counts 532; `known` tells whether the iterator gave a descriptor for the number.
struct walked {
    std::uint32_t number;
    std::uint32_t value_len;
    bool known;
    // Lets whole vectors of fields be compared in one expectation.
    bool operator==(const walked &) const = default;
};

// Collects the fields numbered from min to max, both included; a max of 0 sets no upper limit. The
// code that ended the walk goes to end_code, so a caller can tell a normal end from an error.
std::vector<walked> walk(const bytes &encoding, std::uint32_t min, std::uint32_t max, std::uint32_t &end_code) {
    std::vector<walked> seen;
    tlvu_field_itr_t itr;
    end_code = span_ssn_if_hw_prg_info_field_itr_init(&itr, encoding.data(),
                                                      static_cast<std::uint32_t>(encoding.size()), min, max);
    // After a failed start the iterator is not used, and the list stays empty.
    if (end_code != 0) return seen;
    tlvu_field_t field;
    // Any code but 0 ends the loop, the normal end as well as an error.
    while ((end_code = span_ssn_if_hw_prg_info_field_get_next(&itr, &field)) == 0)
        seen.push_back({field.field_num, field.value_len, field.desc != nullptr});
    // The end is sticky.
    EXPECT_EQ(span_ssn_if_hw_prg_info_field_get_next(&itr, &field), end_code);
    return seen;
}

TEST_F(Engine, FieldWalkYieldsEveryFieldInWireOrderThenEnds) {
    std::uint32_t end = 0;
    const auto seen = walk(hex(kGoldenSsnIf), 1, 0, end);
    EXPECT_EQ(end, TLVU_ITR_END);
    const std::vector<walked> want = {{1, 4, true},  {2, 4, true},  {3, 1, true},  {4, 1, true},   {5, 1, true},
                                      {6, 1, true},  {7, 2, true},  {8, 2, true},  {9, 2, true},   {10, 2, true},
                                      {11, 4, true}, {12, 4, true}, {13, 532, true}};
    EXPECT_EQ(seen, want);
}

TEST_F(Engine, FieldWalkKeepsToItsRangeAndShowsUnknownNumbers) {
    std::uint32_t end = 0;
    EXPECT_EQ(walk(hex(kGoldenSsnIf), 3, 5, end), (std::vector<walked>{{3, 1, true}, {4, 1, true}, {5, 1, true}}));
    EXPECT_EQ(end, TLVU_ITR_END);
    // The header's 0x19 is 9 + 8 + 8 = 25. Fields 0x20 and 0x21 have empty values and no entry in
    // the table, and the walk yields them without a descriptor and carries on.
    const bytes with_unknown = hex("54 56 01 00 00 00 00 19  00 00 00 03 00 00 00 01 07"
                                   " 00 00 00 20 00 00 00 00  00 00 00 21 00 00 00 00");
    EXPECT_EQ(walk(with_unknown, 1, 0, end),
              (std::vector<walked>{{3, 1, true}, {32, 0, false}, {33, 0, false}}));
    EXPECT_EQ(end, TLVU_ITR_END);
}

TEST_F(Engine, FieldWalkStopsAtAMalformedFieldAndStaysStopped) {
    std::uint32_t end = 0;
    // Field 3 holds two bytes where its entry says one.
    const bytes bad = hex("54 56 01 00 00 00 00 16  00 00 00 01 00 00 00 04 0a 00 00 01"
                          " 00 00 00 03 00 00 00 02 07 07");
    // Field 1 is yielded before the fault in field 3 is found, so a caller may have acted on some
    // fields by the time the error arrives.
    EXPECT_EQ(walk(bad, 1, 0, end), (std::vector<walked>{{1, 4, true}}));
    EXPECT_EQ(end, TLVU_ERR_FIELD_LENGTH);
    // The header claims five bytes and one follows.
    EXPECT_EQ(walk(hex("54 56 01 00 00 00 00 05 00"), 1, 0, end), std::vector<walked>{});
    EXPECT_EQ(end, TLVU_ERR_TRUNCATED);
    // Outside the range a field is passed over, but checked all the same.
    EXPECT_EQ(walk(bad, 1, 1, end), (std::vector<walked>{{1, 4, true}}));
    EXPECT_EQ(end, TLVU_ERR_FIELD_LENGTH);
}

}  // namespace
