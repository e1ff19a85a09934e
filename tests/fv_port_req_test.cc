// The FV port request senders, against a messaging service and an assertion
// facility interposed by this test: ovra_send records its eight arguments and a copy of the
// payload, ovra_errno_get hands out scripted error numbers, span_assert_record_write records
// its arguments (it is exported, so the library reaches it through the PLT, and this
// definition wins). Payloads are checked byte by byte against literal bytes, which are the
// same on every host.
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
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ovra/ovra.h"
#include "span_utils.h"
#include "stdout_capture.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct send_call {
    std::uint32_t handle;
    const void *dest_at;
    ovra_addr_t dest;
    std::uint32_t opcode;
    bytes payload;
    std::uint32_t length, arg, arg7, arg8;
};

struct assert_call {
    std::string function;
    std::int32_t line;
    bool operator==(const assert_call &) const = default;
};

std::vector<send_call> g_sends;
std::int32_t g_send_result = 0;
std::deque<std::int32_t> g_errnos;  // what successive ovra_errno_get calls return
std::vector<std::uint32_t> g_errno_handles;
std::vector<assert_call> g_asserts;

}  // namespace

extern "C" std::int32_t ovra_send(std::uint32_t handle, const ovra_addr_t *dest, std::uint32_t opcode,
                                  const void *payload, std::uint32_t length, std::uint32_t arg, std::uint32_t arg7,
                                  std::uint32_t arg8) {
    send_call c{handle, dest, dest ? *dest : ovra_addr_t{0, 0}, opcode, {}, length, arg, arg7, arg8};
    if (payload != nullptr) {
        const auto *p = static_cast<const std::uint8_t *>(payload);
        c.payload.assign(p, p + length);
    }
    g_sends.push_back(std::move(c));
    return g_send_result;
}

extern "C" std::int32_t ovra_errno_get(std::uint32_t handle) {
    g_errno_handles.push_back(handle);
    if (g_errnos.empty()) return 0;
    const std::int32_t e = g_errnos.front();
    g_errnos.pop_front();
    return e;
}

extern "C" void span_assert_record_write(const char *function, std::int32_t line) {
    g_asserts.push_back({function ? function : "(null)", line});
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using span_test_support::stdout_capture;

void reset(std::int32_t send_result = 0) {
    g_sends.clear();
    g_send_result = send_result;
    g_errnos.clear();
    g_errno_handles.clear();
    g_asserts.clear();
}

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

class Payload : public ::testing::TestWithParam<payload_case> {
  protected:
    void SetUp() override { reset(); }
};

TEST_P(Payload, PreInitBytes) {
    const payload_case &c = GetParam();
    const span_fv_port_req_t before = c.req;
    ASSERT_EQ(span_send_fv_port_pre_init_config_req(7, &c.req, 0), 0u);
    ASSERT_THAT(g_sends, SizeIs(1));
    ASSERT_EQ(g_sends[0].payload.size(), 540u);
    for (std::size_t i = 0; i < 540; ++i) EXPECT_EQ(g_sends[0].payload[i], c.pre_init[i]) << "byte " << i;
    EXPECT_EQ(std::memcmp(&before, &c.req, sizeof before), 0);
}

TEST_P(Payload, CleanupBytes) {
    const payload_case &c = GetParam();
    ASSERT_EQ(span_send_fv_port_cleanup_req(7, &c.req, 0), 0u);
    ASSERT_THAT(g_sends, SizeIs(1));
    ASSERT_EQ(g_sends[0].payload.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(g_sends[0].payload[i], c.cleanup[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, Payload, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(PreInitPayload, Vsan1AndVsan2DifferOnlyInVsanIdAndTheirBit) {
    reset();
    const span_fv_port_req_t one = {0xCAFEBABEu, 0x0BADF00Du, 0xDEADBEEFu, 1};
    span_fv_port_req_t two = one;
    two.vsan_id = 2;
    ASSERT_EQ(span_send_fv_port_pre_init_config_req(1, &one, 0), 0u);
    ASSERT_EQ(span_send_fv_port_pre_init_config_req(1, &two, 0), 0u);
    ASSERT_THAT(g_sends, SizeIs(2));
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < 540; ++i)
        if (g_sends[0].payload[i] != g_sends[1].payload[i]) differ.push_back(i);
    EXPECT_THAT(differ, ElementsAre(17u, 22u));
    EXPECT_EQ(g_sends[0].payload[22], 0x02);
    EXPECT_EQ(g_sends[1].payload[22], 0x04);
}

TEST(PreInitPayload, ExactlyOneBitForEveryVsanBelow4096) {
    for (std::uint32_t vsan = 0; vsan < 4096; ++vsan) {
        reset();
        const span_fv_port_req_t req = {0, 0, 0, vsan};
        ASSERT_EQ(span_send_fv_port_pre_init_config_req(1, &req, 0), 0u);
        const bytes &p = g_sends.at(0).payload;
        int bits = 0;
        for (std::size_t i = 22; i < 534; ++i) bits += __builtin_popcount(p[i]);
        ASSERT_EQ(bits, 1) << "VSAN " << vsan;
        ASSERT_EQ(p[22 + vsan / 8], 1u << (vsan % 8)) << "VSAN " << vsan;
    }
}

// The eight arguments of each send.
TEST(Senders, SendArguments) {
    reset();
    const span_fv_port_req_t req = {1, 2, 3, 4};
    ASSERT_EQ(span_send_fv_port_pre_init_config_req(0xDEADBEEFu, &req, 0xCAFEF00Du), 0u);
    ASSERT_EQ(span_send_fv_port_cleanup_req(0x01234567u, &req, 0xFFFFFFFFu), 0u);
    ASSERT_THAT(g_sends, SizeIs(2));

    // What each send must carry, in the order the sends were made.
    const struct {
        const char *sender;
        std::uint32_t handle, opcode, length, arg;
    } want[] = {
        {"pre-init", 0xDEADBEEFu, 340u, 540u, 0xCAFEF00Du},
        {"cleanup", 0x01234567u, 333u, 16u, 0xFFFFFFFFu},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].sender);
        const send_call &call = g_sends[i];
        EXPECT_EQ(call.handle, want[i].handle);
        ASSERT_NE(call.dest_at, nullptr);
        EXPECT_EQ(call.dest.word0, 0xFE000001u);
        EXPECT_EQ(call.dest.word1, 0x00000044u);
        EXPECT_EQ(call.opcode, want[i].opcode);
        EXPECT_EQ(call.length, want[i].length);
        EXPECT_EQ(call.arg, want[i].arg);
        EXPECT_EQ(call.arg7, 0u);
        EXPECT_EQ(call.arg8, 0u);
        // The destination handed over is a copy of the call's own, not the library's constant.
        Dl_info info;
        EXPECT_EQ(dladdr(call.dest_at, &info), 0) << "the destination lies in " << info.dli_fname;
    }

    EXPECT_THAT(g_errno_handles, IsEmpty());
    EXPECT_THAT(g_asserts, IsEmpty());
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

class EachSender : public ::testing::TestWithParam<sender> {
  protected:
    void SetUp() override { reset(); }
};

TEST_P(EachSender, FailedSendPrintsOneLineAndReturnsTheSecondErrorNumber) {
    const sender &s = GetParam();
    reset(-1);
    g_errnos = {ECONNREFUSED, EAGAIN};
    const span_fv_port_req_t req = {1, 2, 3, 4};
    stdout_capture out;
    const std::uint32_t result = s.send(0x55u, &req, 9);
    EXPECT_EQ(out.text(), std::string(s.name) + ": ovra send error " + std::strerror(ECONNREFUSED) + "\n");
    EXPECT_EQ(result, static_cast<std::uint32_t>(EAGAIN));
    EXPECT_THAT(g_errno_handles, ElementsAre(0x55u, 0x55u));
    EXPECT_THAT(g_sends, SizeIs(1));
}

TEST_P(EachSender, FailureLineIsExact) {
    const sender &s = GetParam();
    reset(-1);
    g_errnos = {ENOENT, ENOENT};
    const span_fv_port_req_t req = {1, 2, 3, 4};
    stdout_capture out;
    EXPECT_EQ(s.send(1, &req, 0), static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(out.text(), std::string(s.name) + ": ovra send error No such file or directory\n");
}

TEST_P(EachSender, AnyOtherResultIsSuccessAndSilent) {
    const sender &s = GetParam();
    for (std::int32_t result : {0, 1, 540, INT32_MAX, -2, -1000, INT32_MIN}) {
        SCOPED_TRACE(result);
        reset(result);
        const span_fv_port_req_t req = {1, 2, 3, 4};
        stdout_capture out;
        EXPECT_EQ(s.send(1, &req, 0), 0u);
        EXPECT_EQ(out.text(), "");
        EXPECT_THAT(g_errno_handles, IsEmpty());
        EXPECT_THAT(g_sends, SizeIs(1));
    }
}

TEST_P(EachSender, NullRequestRecordsAnAssertionAndSendsNothing) {
    const sender &s = GetParam();
    stdout_capture out;
    EXPECT_EQ(s.send(1, nullptr, 0), SPAN_ERR_NULL_ARG);
    EXPECT_EQ(SPAN_ERR_NULL_ARG, 0x40340015u);
    EXPECT_EQ(out.text(), "");
    EXPECT_THAT(g_asserts, ElementsAre(assert_call{s.name, s.null_line}));
    EXPECT_THAT(g_sends, IsEmpty());
    EXPECT_THAT(g_errno_handles, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Both, EachSender, ::testing::ValuesIn(kSenders),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
