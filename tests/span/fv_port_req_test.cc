// The FV port request senders, against mocks of the messaging layer (ovra_send with its eight
// arguments and a copy of the payload, ovra_errno_get) and of the assertion record. Payloads
// are checked byte by byte against literal bytes, which are the same on every host.
#include <dlfcn.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mocks.h"
#include "ovra/ovra.h"
#include "span_utils.h"
#include "stdout_capture.h"

namespace {

using bytes = std::vector<std::uint8_t>;

using ::testing::_;
using ::testing::AllOf;
using ::testing::DoAll;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::NotNull;
using ::testing::Pointee;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::SizeIs;
using ::testing::StrictMock;

using span_test_support::stdout_capture;

// A pointer into no object that the process loaded: the stack or the heap, not a constant of
// the library's.
MATCHER(InNoLoadedObject, "") {
    Dl_info info;
    if (dladdr(arg, &info) == 0) return true;
    *result_listener << "lies in " << info.dli_fname;
    return false;
}

// The mocks that every test here runs against: any call that a test does not expect fails it.
class Senders : public ::testing::Test {
  protected:
    // One send with any arguments, which returns `result`; its payload lands in `payload`.
    void expect_one_send(bytes &payload, std::int32_t result = 0) {
        EXPECT_CALL(ovra_, send).WillOnce(DoAll(SaveArg<3>(&payload), Return(result)));
    }
    StrictMock<span_test_support::ovra_mock> ovra_;
    StrictMock<span_test_support::assert_record_mock> asserts_;
};

// A payload of `size` zero bytes but for the listed (offset, byte) pairs.
bytes payload_of(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> nonzero) {
    bytes b(size, 0);
    for (const auto &[at, value] : nonzero) b.at(at) = value;
    return b;
}

struct payload_case {
    const char *name;
    span_fv_port_req_t req;
    bytes pre_init;  // the 540 bytes expected
    bytes cleanup;   // the 16 bytes expected
};

// The pre-init payload: word0 at 0, word1 at 4, 1 at 8, vsan_id at 14, the set's size (512,
// 00 00 02 00) at 18, bits from 22, 1 at 535, word2 at 536. VSAN n is bit n % 8 of bits byte
// n / 8. The cleanup payload: 0, word0, vsan_id, 80 00 00 00.
const payload_case kCases[] = {
    {"vsan0",
     {0x11223344u, 0x55667788u, 0x99AABBCCu, 0},
     payload_of(540, {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}, {4, 0x55}, {5, 0x66}, {6, 0x77}, {7, 0x88},
                      {8, 0x01}, {20, 0x02}, {22, 0x01}, {535, 0x01},
                      {536, 0x99}, {537, 0xAA}, {538, 0xBB}, {539, 0xCC}}),
     payload_of(16, {{4, 0x11}, {5, 0x22}, {6, 0x33}, {7, 0x44}, {12, 0x80}})},
    {"vsan1",
     {0x01020304u, 0x05060708u, 0x090A0B0Cu, 1},
     payload_of(540, {{0, 0x01}, {1, 0x02}, {2, 0x03}, {3, 0x04}, {4, 0x05}, {5, 0x06}, {6, 0x07}, {7, 0x08},
                      {8, 0x01}, {17, 0x01}, {20, 0x02}, {22, 0x02}, {535, 0x01},
                      {536, 0x09}, {537, 0x0A}, {538, 0x0B}, {539, 0x0C}}),
     payload_of(16, {{4, 0x01}, {5, 0x02}, {6, 0x03}, {7, 0x04}, {11, 0x01}, {12, 0x80}})},
    {"vsan2",
     {0x01020304u, 0x05060708u, 0x090A0B0Cu, 2},
     payload_of(540, {{0, 0x01}, {1, 0x02}, {2, 0x03}, {3, 0x04}, {4, 0x05}, {5, 0x06}, {6, 0x07}, {7, 0x08},
                      {8, 0x01}, {17, 0x02}, {20, 0x02}, {22, 0x04}, {535, 0x01},
                      {536, 0x09}, {537, 0x0A}, {538, 0x0B}, {539, 0x0C}}),
     payload_of(16, {{4, 0x01}, {5, 0x02}, {6, 0x03}, {7, 0x04}, {11, 0x02}, {12, 0x80}})},
    {"vsan100",
     {0xFFFFFFFFu, 0x00000000u, 0x80000001u, 100},
     payload_of(540, {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF},
                      {8, 0x01}, {17, 0x64}, {20, 0x02}, {34, 0x10}, {535, 0x01},
                      {536, 0x80}, {539, 0x01}}),
     payload_of(16, {{4, 0xFF}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {11, 0x64}, {12, 0x80}})},
    {"vsan4095",
     {0xA0B0C0D0u, 0x0000FFFFu, 0x12345678u, 4095},
     payload_of(540, {{0, 0xA0}, {1, 0xB0}, {2, 0xC0}, {3, 0xD0}, {6, 0xFF}, {7, 0xFF},
                      {8, 0x01}, {16, 0x0F}, {17, 0xFF}, {20, 0x02}, {533, 0x80}, {535, 0x01},
                      {536, 0x12}, {537, 0x34}, {538, 0x56}, {539, 0x78}}),
     payload_of(16, {{4, 0xA0}, {5, 0xB0}, {6, 0xC0}, {7, 0xD0}, {10, 0x0F}, {11, 0xFF}, {12, 0x80}})},
    // Beyond the set: carried in vsan_id, no bit set (the bit-set layer ignores it).
    {"vsan4096",
     {1u, 2u, 3u, 4096},
     payload_of(540, {{3, 0x01}, {7, 0x02}, {8, 0x01}, {16, 0x10}, {20, 0x02}, {535, 0x01}, {539, 0x03}}),
     payload_of(16, {{7, 0x01}, {10, 0x10}, {12, 0x80}})},
    {"vsanMax",
     {0u, 0u, 0u, 0xFFFFFFFFu},
     payload_of(540, {{8, 0x01}, {14, 0xFF}, {15, 0xFF}, {16, 0xFF}, {17, 0xFF}, {20, 0x02}, {535, 0x01}}),
     payload_of(16, {{8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {11, 0xFF}, {12, 0x80}})},
};

class Payload : public Senders, public ::testing::WithParamInterface<payload_case> {};

TEST_P(Payload, PreInitBytes) {
    const payload_case &c = GetParam();
    const span_fv_port_req_t before = c.req;
    bytes payload;
    expect_one_send(payload);
    ASSERT_EQ(span_send_fv_port_pre_init_config_req(7, &c.req, 0), 0u);
    ASSERT_EQ(payload.size(), 540u);
    for (std::size_t i = 0; i < 540; ++i) EXPECT_EQ(payload[i], c.pre_init[i]) << "byte " << i;
    EXPECT_EQ(std::memcmp(&before, &c.req, sizeof before), 0);
}

TEST_P(Payload, CleanupBytes) {
    const payload_case &c = GetParam();
    bytes payload;
    expect_one_send(payload);
    ASSERT_EQ(span_send_fv_port_cleanup_req(7, &c.req, 0), 0u);
    ASSERT_EQ(payload.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(payload[i], c.cleanup[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, Payload, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using PreInitPayload = Senders;

TEST_F(PreInitPayload, Vsan1AndVsan2DifferOnlyInVsanIdAndTheirBit) {
    const span_fv_port_req_t one = {0xCAFEBABEu, 0x0BADF00Du, 0xDEADBEEFu, 1};
    span_fv_port_req_t two = one;
    two.vsan_id = 2;
    bytes first, second;
    {
        ::testing::InSequence in_order;
        expect_one_send(first);
        expect_one_send(second);
    }
    ASSERT_EQ(span_send_fv_port_pre_init_config_req(1, &one, 0), 0u);
    ASSERT_EQ(span_send_fv_port_pre_init_config_req(1, &two, 0), 0u);
    ASSERT_EQ(first.size(), 540u);
    ASSERT_EQ(second.size(), 540u);
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < 540; ++i)
        if (first[i] != second[i]) differ.push_back(i);
    EXPECT_THAT(differ, ElementsAre(17u, 22u));
    EXPECT_EQ(first[22], 0x02);
    EXPECT_EQ(second[22], 0x04);
}

TEST_F(PreInitPayload, ExactlyOneBitForEveryVsanBelow4096) {
    for (std::uint32_t vsan = 0; vsan < 4096; ++vsan) {
        const span_fv_port_req_t req = {0, 0, 0, vsan};
        bytes p;
        expect_one_send(p);
        ASSERT_EQ(span_send_fv_port_pre_init_config_req(1, &req, 0), 0u);
        ASSERT_TRUE(::testing::Mock::VerifyAndClearExpectations(&ovra_)) << "VSAN " << vsan;
        ASSERT_EQ(p.size(), 540u);
        int bits = 0;
        for (std::size_t i = 22; i < 534; ++i) bits += __builtin_popcount(p[i]);
        ASSERT_EQ(bits, 1) << "VSAN " << vsan;
        ASSERT_EQ(p[22 + vsan / 8], 1u << (vsan % 8)) << "VSAN " << vsan;
    }
}

// The eight arguments of each send, in the order the sends were made; the destination handed
// over is a copy of the call's own, not the library's constant. Nothing asks for an error
// number, and nothing is recorded as misuse (the mocks are strict).
TEST_F(Senders, SendArguments) {
    const span_fv_port_req_t req = {1, 2, 3, 4};
    const auto fv_port = AllOf(NotNull(), Pointee(AllOf(Field(&ovra_addr_t::word0, 0xFE000001u),
                                                        Field(&ovra_addr_t::word1, 0x00000044u))),
                               InNoLoadedObject());
    {
        ::testing::InSequence in_order;
        EXPECT_CALL(ovra_, send(0xDEADBEEFu, fv_port, 340u, SizeIs(540), 540u, 0xCAFEF00Du, 0u, 0u))
            .WillOnce(Return(0));
        EXPECT_CALL(ovra_, send(0x01234567u, fv_port, 333u, SizeIs(16), 16u, 0xFFFFFFFFu, 0u, 0u))
            .WillOnce(Return(0));
    }
    ASSERT_EQ(span_send_fv_port_pre_init_config_req(0xDEADBEEFu, &req, 0xCAFEF00Du), 0u);
    ASSERT_EQ(span_send_fv_port_cleanup_req(0x01234567u, &req, 0xFFFFFFFFu), 0u);
}

struct sender {
    const char *name;
    std::uint32_t (*send)(std::uint32_t, const span_fv_port_req_t *, std::uint32_t);
    std::int32_t null_line;
};

const sender kSenders[] = {
    {"span_send_fv_port_pre_init_config_req", span_send_fv_port_pre_init_config_req, 196},
    {"span_send_fv_port_cleanup_req", span_send_fv_port_cleanup_req, 242},
};

class EachSender : public Senders, public ::testing::WithParamInterface<sender> {};

TEST_P(EachSender, FailedSendPrintsOneLineAndReturnsTheSecondErrorNumber) {
    const sender &s = GetParam();
    EXPECT_CALL(ovra_, send).WillOnce(Return(-1));
    EXPECT_CALL(ovra_, errno_get(0x55u)).WillOnce(Return(ECONNREFUSED)).WillOnce(Return(EAGAIN));
    const span_fv_port_req_t req = {1, 2, 3, 4};
    stdout_capture out;
    const std::uint32_t result = s.send(0x55u, &req, 9);
    EXPECT_EQ(out.text(), std::string(s.name) + ": ovra send error " + std::strerror(ECONNREFUSED) + "\n");
    EXPECT_EQ(result, static_cast<std::uint32_t>(EAGAIN));
}

TEST_P(EachSender, FailureLineIsExact) {
    const sender &s = GetParam();
    EXPECT_CALL(ovra_, send).WillOnce(Return(-1));
    EXPECT_CALL(ovra_, errno_get(_)).WillRepeatedly(Return(ENOENT));
    const span_fv_port_req_t req = {1, 2, 3, 4};
    stdout_capture out;
    EXPECT_EQ(s.send(1, &req, 0), static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(out.text(), std::string(s.name) + ": ovra send error No such file or directory\n");
}

// Silent: one send, no error number asked for (the mocks are strict), nothing printed.
TEST_P(EachSender, AnyOtherResultIsSuccessAndSilent) {
    const sender &s = GetParam();
    for (std::int32_t result : {0, 1, 540, INT32_MAX, -2, -1000, INT32_MIN}) {
        SCOPED_TRACE(result);
        EXPECT_CALL(ovra_, send).WillOnce(Return(result));
        const span_fv_port_req_t req = {1, 2, 3, 4};
        stdout_capture out;
        EXPECT_EQ(s.send(1, &req, 0), 0u);
        EXPECT_EQ(out.text(), "");
        EXPECT_TRUE(::testing::Mock::VerifyAndClearExpectations(&ovra_));
    }
}

// One assertion record, and no send nor error number (the mocks are strict).
TEST_P(EachSender, NullRequestRecordsAnAssertionAndSendsNothing) {
    const sender &s = GetParam();
    EXPECT_CALL(asserts_, write(std::string(s.name), s.null_line));
    stdout_capture out;
    EXPECT_EQ(s.send(1, nullptr, 0), SPAN_ERR_NULL_ARG);
    EXPECT_EQ(out.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Both, EachSender, ::testing::ValuesIn(kSenders),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
