// The TLV operations and adapters against mocks of the engine's operations and of its error
// printer, so the arguments that reach the engine, the lines printed and the results handed
// back can all be seen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "mocks.h"
#include "span_utils.h"
#include "tlv_families.h"
#include "tlvu/tlvu.h"

namespace {

using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;

using span_test::erased_to_tlv;
using span_test::family;

// The parameterized suites below draw on this list, so one test body runs once for each family; a
// family added here gets all of those tests without further code.
const family kFamilies[] = {
    span_test::kVsanBitset,        span_test::kSsnIfHwPrgInfo,    span_test::kSsnHwPrgInfo,
    span_test::kPerModHwCounters, span_test::kHwCountersPayload,
};

// Expectations name the format and the finished line as separate arguments, so an operation that
// prints the right text through another format still fails.
const char kFormat[] = "%s: ERR 0x%x\n";

// Builds the line as the printer should render it: lower-case hex with no padding, so code 5 for
// span_x_to_tlv gives "span_x_to_tlv: ERR 0x5" and a newline. The literal repeats kFormat and has
// to change together with it. snprintf cuts at 127 characters, which leaves ample room for the
// operation names used here.
std::string error_line(const std::string &operation, std::uint32_t code) {
    char line[128];
    std::snprintf(line, sizeof line, "%s: ERR 0x%x\n", operation.c_str(), static_cast<unsigned>(code));
    return line;
}

// Distinct objects for every pointer argument, so a swapped pair shows.
struct arguments {
    // The engine is mocked, so these bytes serve as addresses rather than as data. That is why
    // tests can pass lengths such as 672 with the 16-byte tlv, or a capacity of 4096 for this
    // record.
    alignas(8) unsigned char record[600] = {};
    // Points into the same object, so a copy of arguments would still refer to the original's
    // record. The fixtures hold a single instance and never copy it.
    void *record_ptr = record;
    std::uint8_t tlv[16] = {};
    std::uint8_t buf[16] = {};
    std::uint32_t written = 0;
    std::uint32_t out_len = 0;
    alignas(8) unsigned char out[16] = {};
    tlvu_field_itr_t itr{};
    tlvu_field_t field{};
};

// Strict mocks: a call into the engine or a printed line that a test does not expect fails it.
class engine_test {
  protected:
    // GoogleTest builds a new fixture for each test, so expectations do not carry over, and the
    // mocks check them when the fixture is destroyed.
    StrictMock<span_test_support::tlvu_engine_mock> engine_;
    StrictMock<span_test_support::tlvu_print_mock> printer_;
    arguments a_;
};

// Results the engine may hand back: success, small and large codes, the top bit, all ones.
const std::uint32_t kResults[] = {0u, 5u, 0x544C0003u, 0x80000000u, 0xFFFFFFFFu};

// Each test body runs for 25 pairs, five families by five results, which shows that a result is
// passed on unchanged whatever its value.
class Operations : public engine_test, public ::testing::TestWithParam<std::tuple<family, std::uint32_t>> {
  protected:
    const family &f() const { return std::get<0>(GetParam()); }
    std::uint32_t result() const { return std::get<1>(GetParam()); }
    // Has to run before the operation is called. For result 0 it sets no expectation, and the
    // strict printer then fails the test on any line, so silence on success is checked as well.
    void expect_print_if_failed(const std::string &operation) {
        if (result() != 0) EXPECT_CALL(printer_, error_print(kFormat, error_line(operation, result())));
    }
};

TEST_P(Operations, ToStructPassesItsArgumentsThenTheTableThenTheFlag) {
    EXPECT_CALL(engine_, tlv_to_struct(&a_.record_ptr, a_.tlv, 672u, f().table, 0x2Au)).WillOnce(Return(result()));
    expect_print_if_failed(f().prefix + "_to_struct");
    EXPECT_EQ(f().to_struct(&a_.record_ptr, a_.tlv, 672, 0x2A), result());
}

TEST_P(Operations, ToTlvPassesBufferAndCapacityFirstTheTableThirdTheRecordFourth) {
    // The operation takes the record first and the engine takes it fourth. Capacity 16, record
    // length 544 and flags 0x77 differ from one another, so exchanging two of these 32-bit
    // arguments, which the compiler would accept, breaks the match.
    EXPECT_CALL(engine_, struct_to_tlv(a_.buf, 16u, f().table, a_.record, 544u, &a_.written, 0x77u))
        .WillOnce(Return(result()));
    expect_print_if_failed(f().prefix + "_to_tlv");
    EXPECT_EQ(f().to_tlv(a_.record, a_.buf, 16, 544, &a_.written, 0x77), result());
}

// No printer expectation is set even for the failing-looking results, so a printed line fails the
// test. The result is a size here, and 0xFFFFFFFF has to come back as it is.
TEST_P(Operations, GetTlvSzPrintsNothingAndReturnsTheEngineResult) {
    EXPECT_CALL(engine_, table_size(f().table, a_.record)).WillOnce(Return(result()));
    EXPECT_EQ(f().get_tlv_sz(a_.record), result());
}

TEST_P(Operations, GetFieldPrintsNothingAndReturnsTheEngineResult) {
    EXPECT_CALL(engine_, get_field(a_.tlv, 99u, 13u, a_.out, &a_.out_len, f().table)).WillOnce(Return(result()));
    EXPECT_EQ(f().get_field(a_.tlv, 99, 13, a_.out, &a_.out_len), result());
}

// The last two arguments, 2 and 9, keep their order behind the inserted table. A failure is
// returned without a printed line, unlike in the two conversions above.
TEST_P(Operations, FieldItrInitPassesTheTableFourth) {
    EXPECT_CALL(engine_, itr_init(&a_.itr, a_.tlv, 98u, f().table, 2u, 9u)).WillOnce(Return(result()));
    EXPECT_EQ(f().field_itr_init(&a_.itr, a_.tlv, 98, 2, 9), result());
}

TEST_P(Operations, FieldGetNextPassesItsArgumentsUnchanged) {
    EXPECT_CALL(engine_, itr_get_next(&a_.itr, &a_.field)).WillOnce(Return(result()));
    EXPECT_EQ(f().field_get_next(&a_.itr, &a_.field), result());
}

// Test names must be unique within a suite and hold only letters, digits and underscores. The
// fixed eight hex digits give each result its own suffix: 5 becomes _00000005.
std::string family_and_result_name(const ::testing::TestParamInfo<std::tuple<family, std::uint32_t>> &info) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(std::get<1>(info.param)));
    return std::get<0>(info.param).prefix + "_" + code;
}

INSTANTIATE_TEST_SUITE_P(AllFiveFamilies, Operations,
                         ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::ValuesIn(kResults)),
                         family_and_result_name);

// _get_struct_sz: what the engine returns and writes, and what the operation makes of it.
struct struct_size_case {
    std::string name;
    std::uint32_t engine_result;
    // When false, the mock leaves the size variable alone, so the operation returns whatever it
    // had put there itself; written_size is then ignored.
    bool engine_writes;
    std::uint32_t written_size;
    std::int32_t expected;
};

void PrintTo(const struct_size_case &c, std::ostream *os) { *os << c.name; }

// The result decides, not the size: 544 written along with code 3 still gives -1. Success without
// a write gives 0, which holds only if the operation clears its variable first.
const struct_size_case kStructSizeCases[] = {
    {"SuccessWithoutWriting", 0, false, 0, 0},
    {"SuccessWith544", 0, true, 544, 544},
    {"FailureWith544Written", 3, true, 544, -1},
    {"FailureWithoutWriting", 0xFFFFFFFFu, false, 0, -1},
};

// The two size queries: the encoding's own header bounds the first (length 0 to the engine),
// the caller's length the second.
struct size_query {
    // Appended to the family's prefix, this gives both the name expected in the printed line and
    // part of the test's name.
    std::string suffix;
    // The length the engine should receive, which for the second query must equal the 16 that its
    // lambda passes.
    std::uint32_t engine_len;
    std::int32_t (*call)(const family &, const std::uint8_t *tlv);
};

void PrintTo(const size_query &q, std::ostream *os) { *os << q.suffix; }

const size_query kSizeQueries[] = {
    {"_get_struct_sz", 0, [](const family &f, const std::uint8_t *tlv) { return f.get_struct_sz(tlv); }},
    {"_get_struct_sz_len", 16, [](const family &f, const std::uint8_t *tlv) { return f.get_struct_sz_len(tlv, 16); }},
};

class StructSize : public engine_test,
                   public ::testing::TestWithParam<std::tuple<family, struct_size_case, size_query>> {};

TEST_P(StructSize, SizeVariableStartsAtZeroAndTheLengthGoesThird) {
    const auto &[f, c, query] = GetParam();
    EXPECT_CALL(engine_, struct_size_from_tlv(::testing::NotNull(), a_.tlv, query.engine_len, f.table))
        .WillOnce([&](std::uint32_t *size, const std::uint8_t *, std::uint32_t, const tlvu_table_t *) {
            // Checked inside the call because the variable belongs to the operation and is out of
            // the test's reach once it returns.
            EXPECT_EQ(*size, 0u);
            if (c.engine_writes) *size = c.written_size;
            return c.engine_result;
        });
    if (c.engine_result != 0)
        EXPECT_CALL(printer_, error_print(kFormat, error_line(f.prefix + query.suffix, c.engine_result)));
    EXPECT_EQ(query.call(f, a_.tlv), c.expected);
}

INSTANTIATE_TEST_SUITE_P(AllFiveFamilies, StructSize,
                         ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::ValuesIn(kStructSizeCases),
                                            ::testing::ValuesIn(kSizeQueries)),
                         [](const auto &p) {
                             return std::get<0>(p.param).prefix + std::get<2>(p.param).suffix + "_" +
                                    std::get<1>(p.param).name;
                         });

// To the engine a length of 0 means "bounded by the encoding's header": the bounded query
// refuses it without calling the engine.
class BoundedStructSize : public engine_test, public ::testing::TestWithParam<family> {};

// The engine has no expectation, so any call to it fails the test. The caller sees only -1; the
// reason appears in the printed line alone.
TEST_P(BoundedStructSize, ZeroLengthIsRefusedWithoutAskingTheEngine) {
    EXPECT_CALL(printer_, error_print(kFormat, error_line(GetParam().prefix + "_get_struct_sz_len",
                                                         SPAN_ERR_MSG_TOO_SHORT)));
    EXPECT_EQ(GetParam().get_struct_sz_len(a_.tlv, 0), -1);
}

INSTANTIATE_TEST_SUITE_P(AllFiveFamilies, BoundedStructSize, ::testing::ValuesIn(kFamilies),
                         [](const auto &p) { return p.param.prefix; });

// The counters payload's decode with a record capacity: the engine sizes the record from the
// encoding, with the real length, before it may decode; a record too small is never handed
// to it, nor is a length of 0 (which the engine would take as no bound).
struct cap_case {
    std::string name;
    std::uint32_t tlv_len;
    std::uint32_t size_result;  // the size query's result
    std::uint32_t size;         // and the size it writes
    std::uint32_t record_cap;
    // Whether a decode is expected at all. When false, the strict engine mock turns any decode
    // into a failure, and decode_result is unused.
    bool decodes;
    std::uint32_t decode_result;
    // Serves both as the return value and, when not 0, as the code in the printed line.
    std::uint32_t expected;
};

void PrintTo(const cap_case &c, std::ostream *os) { *os << c.name; }

// A payload takes 12 bytes of head and 4 for each counter, so 64 counters need 12 + 4 * 64 = 268
// bytes.
constexpr std::uint32_t k64 = SPAN_HW_COUNTERS_PAYLOAD_BYTES(64);
// The limit is inclusive: a capacity of 268 decodes a 268-byte record and 267 is refused. Room for
// eight counters is 44 bytes, far short of 268.
const cap_case kCapCases[] = {
    {"ExactCapDecodes", 99, 0, k64, k64, true, 0, 0},
    {"RoomToSpareDecodes", 99, 0, SPAN_HW_COUNTERS_PAYLOAD_BYTES(2), 4096, true, 0, 0},
    {"OneByteShortIsRefused", 99, 0, k64, k64 - 1, false, 0, SPAN_ERR_RECORD_TOO_SMALL},
    {"EightCountersOfRoomForSixtyFourIsRefused", 99, 0, k64, SPAN_HW_COUNTERS_PAYLOAD_BYTES(8), false, 0,
     SPAN_ERR_RECORD_TOO_SMALL},
    {"FailedSizeQueryIsHandedBackUndecoded", 99, 0x544C0003u, 0, 4096, false, 0, 0x544C0003u},
    {"FailedDecodeIsHandedBack", 99, 0, SPAN_HW_COUNTERS_PAYLOAD_BYTES(3), SPAN_HW_COUNTERS_PAYLOAD_BYTES(3), true,
     0x544C0007u, 0x544C0007u},
    {"ZeroLengthIsRefusedUnasked", 0, 0, 0, 4096, false, 0, SPAN_ERR_MSG_TOO_SHORT},
};

class PayloadCap : public engine_test, public ::testing::TestWithParam<cap_case> {};

// Expectations are set only for the steps a case should reach, and the sequence fixes their order:
// size query, decode, printed line. A decode before the size is known therefore fails.
TEST_P(PayloadCap, SizesWithTheRealLengthThenDecodesOnlyWhatFits) {
    const cap_case &c = GetParam();
    ::testing::InSequence in_order;
    if (c.tlv_len != 0)
        EXPECT_CALL(engine_,
                    struct_size_from_tlv(::testing::NotNull(), a_.tlv, c.tlv_len, &span_hw_counters_payload_tbl))
            .WillOnce([&](std::uint32_t *size, const std::uint8_t *, std::uint32_t, const tlvu_table_t *) {
                *size = c.size;
                return c.size_result;
            });
    if (c.decodes)
        EXPECT_CALL(engine_, tlv_to_struct(&a_.record_ptr, a_.tlv, c.tlv_len, &span_hw_counters_payload_tbl, 0x2Au))
            .WillOnce(Return(c.decode_result));
    // The line carries the name of the capacity variant. A further line under the plain to_struct
    // name would be unexpected and fail, so an error is reported once.
    if (c.expected != 0)
        EXPECT_CALL(printer_, error_print(kFormat, error_line("span_hw_counters_payload_to_struct_cap", c.expected)));
    EXPECT_EQ(span_hw_counters_payload_to_struct_cap(&a_.record_ptr, a_.tlv, c.tlv_len, c.record_cap, 0x2A),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PayloadCap, ::testing::ValuesIn(kCapCases), [](const auto &p) { return p.param.name; });

// The session hardware-programming adapter: size from the record as it stands, then decode it
// in place with flag 1; it writes nothing itself.
class HwPrgAdapter : public engine_test, public ::testing::Test {};

TEST_F(HwPrgAdapter, ToStructSizesTheSameRecordThenDecodesWithFlagOne) {
    span_ssn_hw_prg_info_t info;
    // A nonzero fill makes a cleared or overwritten byte visible. The mocked engine writes
    // nothing, so any difference found by the final memcmp comes from the adapter.
    std::memset(&info, 0x6B, sizeof info);
    const span_ssn_hw_prg_info_t before = info;
    ::testing::InSequence in_order;
    EXPECT_CALL(engine_, table_size(&span_ssn_hw_prg_info_tlvu_tbl, &info)).WillOnce(Return(119u));
    // The address of the record pointer is matched loosely because the adapter holds that pointer
    // itself; the action checks that it leads to info. The length 119 is the size query's result
    // handed on.
    EXPECT_CALL(engine_, tlv_to_struct(_, a_.tlv, 119u, &span_ssn_hw_prg_info_tlvu_tbl, 1u))
        .WillOnce([&](void **record_ref, const std::uint8_t *, std::uint32_t, const tlvu_table_t *, std::uint32_t) {
            EXPECT_EQ(*record_ref, &info);
            return 0u;
        });
    EXPECT_EQ(span_set_ssn_hw_prg_info_to_struct(a_.tlv, &info), 0u);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

TEST_F(HwPrgAdapter, FailedDecodeIsPrintedOnceUnderTheOperationName) {
    span_ssn_hw_prg_info_t info{};
    ::testing::InSequence in_order;
    EXPECT_CALL(engine_, table_size(&span_ssn_hw_prg_info_tlvu_tbl, &info)).WillOnce(Return(119u));
    EXPECT_CALL(engine_, tlv_to_struct(_, a_.tlv, 119u, &span_ssn_hw_prg_info_tlvu_tbl, 1u))
        .WillOnce(Return(0x544C0006u));
    // The name is that of the underlying operation, not of the adapter called below, so the
    // adapter must not print a line of its own.
    EXPECT_CALL(printer_, error_print(kFormat, "span_ssn_hw_prg_info_to_struct: ERR 0x544c0006\n"));
    EXPECT_EQ(span_set_ssn_hw_prg_info_to_struct(a_.tlv, &info), 0x544C0006u);
}

// The adapter and the second names add nothing: the engine sees what the operation they stand
// for would pass, and its result and printed name come back.
struct to_tlv_forwarder {
    std::string name;
    // A common signature with an untyped record lets forwarders for different record types share
    // one table and one test body.
    std::uint32_t (*forwarder)(const void *, std::uint8_t *, std::uint32_t, std::uint32_t, std::uint32_t *,
                               std::uint32_t);
    const tlvu_table_t *table;
    std::string printed_as;
};

void PrintTo(const to_tlv_forwarder &f, std::ostream *os) { *os << f.name; }

const to_tlv_forwarder kToTlvForwarders[] = {
    {"set_ssn_hw_prg_info_to_tlv", erased_to_tlv<span_ssn_hw_prg_info_t, span_set_ssn_hw_prg_info_to_tlv>,
     &span_ssn_hw_prg_info_tlvu_tbl, "span_ssn_hw_prg_info_to_tlv"},
    {"set_ssn_if_hw_prg_info_to_tlv", erased_to_tlv<span_ssn_if_hw_prg_info_t, span_set_ssn_if_hw_prg_info_to_tlv>,
     &span_ssn_if_hw_prg_info_tlvu_tbl, "span_ssn_if_hw_prg_info_to_tlv"},
};

class ToTlvForwarder : public engine_test,
                       public ::testing::TestWithParam<std::tuple<to_tlv_forwarder, std::uint32_t>> {};

TEST_P(ToTlvForwarder, PassesSixArgumentsInOrder) {
    const to_tlv_forwarder &f = std::get<0>(GetParam());
    const std::uint32_t result = std::get<1>(GetParam());
    // Both forwarders get record length 103, whatever their record type, since the value only has
    // to arrive unchanged. Capacity 12, length 103 and flags 4 differ so that a swap shows.
    EXPECT_CALL(engine_, struct_to_tlv(a_.buf, 12u, f.table, a_.record, 103u, &a_.written, 4u))
        .WillOnce(Return(result));
    if (result != 0) EXPECT_CALL(printer_, error_print(kFormat, error_line(f.printed_as, result)));
    EXPECT_EQ(f.forwarder(a_.record, a_.buf, 12, 103, &a_.written, 4), result);
}

INSTANTIATE_TEST_SUITE_P(Adapters, ToTlvForwarder,
                         ::testing::Combine(::testing::ValuesIn(kToTlvForwarders), ::testing::Values(0u, 9u)),
                         [](const auto &p) {
                             return std::get<0>(p.param).name + (std::get<1>(p.param) ? "_fails" : "_succeeds");
                         });

TEST_F(HwPrgAdapter, SecondNameOfSessionInterfaceGetTlvSz) {
    span_ssn_if_hw_prg_info_t info{};
    // The two actions are used in turn, one for each call below, and a third call would fail. The
    // second shows that all ones is returned as a size, with nothing printed.
    EXPECT_CALL(engine_, table_size(&span_ssn_if_hw_prg_info_tlvu_tbl, &info))
        .WillOnce(Return(672u))
        .WillOnce(Return(0xFFFFFFFFu));
    EXPECT_EQ(span_get_ssn_if_hw_prg_info_get_tlv_sz(&info), 672u);
    EXPECT_EQ(span_get_ssn_if_hw_prg_info_get_tlv_sz(&info), 0xFFFFFFFFu);
}

}  // namespace
