// The operations meant for peer bytes, through the real TLV engine: the size query held to the
// length it is given whatever the encoding's header claims, the counters payload's decode held
// to the record's capacity, and the adapters without a length held to the longest message.
// Every input lies in an allocation of its exact size, so a read past it shows under the
// sanitizers; records have guard bytes behind them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "span_utils.h"
#include "tlv_families.h"
#include "tlv_test_support.h"
#include "tlvu/tlvu.h"

namespace {

using span_test::bytes;
using span_test::exact_copy;
using span_test::hex;

std::string error_line(const std::string &operation, std::uint32_t code) {
    char line[128];
    std::snprintf(line, sizeof line, "%s: ERR 0x%x\n", operation.c_str(), static_cast<unsigned>(code));
    return line;
}

// One counter, field 1 = 0x0A0B0C0D: 20 bytes.
#define COUNTER_FIELDS "00 00 00 01 00 00 00 04 0a 0b 0c 0d"
// The counters payload, head 0x11111111, 0x22222222 and a count of 64, then the array of 64
// counters 0xC1C1C1C1: 8 + 304 bytes.
#define PAYLOAD_64_HEAD                                                                                         \
    "00 00 00 01 00 00 00 04 11 11 11 11 00 00 00 02 00 00 00 04 22 22 22 22 00 00 00 03 00 00 00 04 00 00 00 " \
    "40 00 00 00 04 00 00 01 04 00 00 00 40 "
#define PAYLOAD_64 "54 56 01 00 00 00 01 30 " PAYLOAD_64_HEAD "c1*256"
// A header that claims 1 MiB of fields, and the first field header: 16 bytes in all.
#define CLAIMS_1_MIB "54 56 01 00 00 10 00 00 00 00 00 01 00 00 00 04"

class Bounded : public span_test::printed_lines, public ::testing::Test {};

// ---- <prefix>_get_struct_sz_len -----------------------------------------------------------------

struct size_case {
    std::string name;
    span_test::family ops;
    std::string given;  // the bytes handed over, all of them as tlv_len
    std::int32_t expected;
    std::uint32_t printed_code;  // 0: nothing printed
};

void PrintTo(const size_case &c, std::ostream *os) { *os << c.name; }

const size_case kSizeCases[] = {
    {"counter", span_test::kPerModHwCounters, "54 56 01 00 00 00 00 0c " COUNTER_FIELDS, 4, 0},
    {"counter_with_bytes_after_it", span_test::kPerModHwCounters, "54 56 01 00 00 00 00 0c " COUNTER_FIELDS " ee ee",
     4, 0},
    {"counter_truncated_by_one", span_test::kPerModHwCounters, "54 56 01 00 00 00 00 0c 00 00 00 01 00 00 00 04 0a 0b 0c",
     -1, TLVU_ERR_TRUNCATED},
    {"counter_claiming_one_byte_more_than_given", span_test::kPerModHwCounters,
     "54 56 01 00 00 00 00 0d " COUNTER_FIELDS, -1, TLVU_ERR_TRUNCATED},
    {"payload_of_64", span_test::kHwCountersPayload, PAYLOAD_64, SPAN_HW_COUNTERS_PAYLOAD_BYTES(64), 0},
    {"payload_of_64_truncated_by_one", span_test::kHwCountersPayload, "54 56 01 00 00 00 01 30 " PAYLOAD_64_HEAD "c1*255",
     -1, TLVU_ERR_TRUNCATED},
    {"payload_claiming_4_bytes_more_than_given", span_test::kHwCountersPayload,
     "54 56 01 00 00 00 01 34 " PAYLOAD_64_HEAD "c1*256", -1, TLVU_ERR_TRUNCATED},
    {"vsan_bitset_16_bytes_claiming_1_MiB", span_test::kVsanBitset, CLAIMS_1_MIB, -1, TLVU_ERR_TRUNCATED},
    {"ssn_if_16_bytes_claiming_1_MiB", span_test::kSsnIfHwPrgInfo, CLAIMS_1_MIB, -1, TLVU_ERR_TRUNCATED},
    {"ssn_16_bytes_claiming_1_MiB", span_test::kSsnHwPrgInfo, CLAIMS_1_MIB, -1, TLVU_ERR_TRUNCATED},
    {"counter_16_bytes_claiming_1_MiB", span_test::kPerModHwCounters, CLAIMS_1_MIB, -1, TLVU_ERR_TRUNCATED},
    {"payload_16_bytes_claiming_1_MiB", span_test::kHwCountersPayload, CLAIMS_1_MIB, -1, TLVU_ERR_TRUNCATED},
};

class BoundedSize : public Bounded, public ::testing::WithParamInterface<size_case> {};

TEST_P(BoundedSize, TheEncodingMustLieInsideTheLengthGiven) {
    const size_case &c = GetParam();
    const bytes given = hex(c.given);
    const auto exact = exact_copy(given);
    if (c.printed_code == 0)
        expect_printed({});
    else
        expect_printed({error_line(c.ops.prefix + "_get_struct_sz_len", c.printed_code)});
    EXPECT_EQ(c.ops.get_struct_sz_len(exact.get(), static_cast<std::uint32_t>(given.size())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedSize, ::testing::ValuesIn(kSizeCases), [](const auto &p) { return p.param.name; });

// ---- span_hw_counters_payload_to_struct_cap ------------------------------------------------------

constexpr std::uint32_t k64 = SPAN_HW_COUNTERS_PAYLOAD_BYTES(64);

struct cap_case {
    std::string name;
    std::string encoding;
    std::uint32_t record_cap;
    std::uint32_t expected;
};

void PrintTo(const cap_case &c, std::ostream *os) { *os << c.name; }

const cap_case kCapCases[] = {
    {"room_for_8_counters", PAYLOAD_64, SPAN_HW_COUNTERS_PAYLOAD_BYTES(8), SPAN_ERR_RECORD_TOO_SMALL},
    {"room_for_63_counters", PAYLOAD_64, SPAN_HW_COUNTERS_PAYLOAD_BYTES(63), SPAN_ERR_RECORD_TOO_SMALL},
    {"one_byte_short", PAYLOAD_64, k64 - 1, SPAN_ERR_RECORD_TOO_SMALL},
    {"no_room", PAYLOAD_64, 0, SPAN_ERR_RECORD_TOO_SMALL},
    {"exact_room", PAYLOAD_64, k64, 0},
    {"room_to_spare", PAYLOAD_64, k64 + 16, 0},
    {"truncated_by_one", "54 56 01 00 00 00 01 30 " PAYLOAD_64_HEAD "c1*255", k64, TLVU_ERR_TRUNCATED},
    {"claiming_4_bytes_more_than_given", "54 56 01 00 00 00 01 34 " PAYLOAD_64_HEAD "c1*256", k64,
     TLVU_ERR_TRUNCATED},
    {"16_bytes_claiming_1_MiB", CLAIMS_1_MIB, k64, TLVU_ERR_TRUNCATED},
};

// What the encoding of 64 counters decodes to, in host order.
bytes payload_64_record() {
    bytes r(k64, 0xC1);
    span_test::set_host_u32(&r[0], 0x11111111);
    span_test::set_host_u32(&r[4], 0x22222222);
    span_test::set_host_u32(&r[8], 64);
    return r;
}

class PayloadCap : public Bounded, public ::testing::WithParamInterface<cap_case> {};

TEST_P(PayloadCap, WritesNothingUnlessTheEncodingFitsTheRoom) {
    const cap_case &c = GetParam();
    const bytes encoding = hex(c.encoding);
    const auto exact = exact_copy(encoding);
    span_test::guarded_record record(c.record_cap, 0x5C);
    if (c.expected != 0)
        expect_printed({error_line("span_hw_counters_payload_to_struct_cap", c.expected)});
    else
        expect_printed({});
    EXPECT_EQ(span_hw_counters_payload_to_struct_cap(&record.ref(), exact.get(),
                                                     static_cast<std::uint32_t>(encoding.size()), c.record_cap,
                                                     TLVU_DECODE_INIT),
              c.expected);
    EXPECT_TRUE(record.guard_intact());
    if (c.expected != 0) {
        EXPECT_EQ(record.record(), bytes(c.record_cap, 0x5C));
        return;
    }
    bytes expected = payload_64_record();
    expected.resize(c.record_cap, 0x5C);  // room beyond the counters is left as it was
    EXPECT_EQ(record.record(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PayloadCap, ::testing::ValuesIn(kCapCases), [](const auto &p) { return p.param.name; });

// ---- The adapters without a length --------------------------------------------------------------

// A 1400-byte FIB message whose n places the encoding 1 MiB on, and an ACL message whose n
// makes 540 + 4 * n wrap 32 bits to 484 bytes before the message: each is refused before
// anything is read there, the record left reset.
TEST_F(Bounded, AdaptersWithoutALengthRefuseEncodingsBeyondTheLongestMessage) {
    struct {
        std::uint32_t (*adapter)(std::int32_t, const std::uint8_t *, span_ssn_if_hw_prg_info_t *);
        const char *name;
        std::size_t n_at;
        std::uint32_t n;
    } cases[] = {
        {span_fib_ssn_if_hw_prg_info_to_struct, "span_fib_ssn_if_hw_prg_info_to_struct", 536, 0x00100000u},
        {span_acl_ssn_if_hw_prg_info_to_struct, "span_acl_ssn_if_hw_prg_info_to_struct", 532, 0x3FFFFF00u},
    };
    span_ssn_if_hw_prg_info_t reset;
    std::memset(&reset, 0, sizeof reset);
    reset.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes message(1400, 0x33);
        span_test::set_big_u32(&message[c.n_at], c.n);
        const auto exact = exact_copy(message);
        span_ssn_if_hw_prg_info_t info;
        std::memset(&info, 0xFF, sizeof info);
        expect_printed({error_line(c.name, SPAN_ERR_MSG_TOO_SHORT)});
        EXPECT_EQ(c.adapter(0, exact.get(), &info), 0u);
        EXPECT_EQ(std::memcmp(&info, &reset, sizeof info), 0);
        check_printed();
    }
}

}  // namespace
