// Session-interface information out of peer messages, against mocks of the TLV engine, its
// error printer and the interface-index layer: the test sees where each adapter reads the TLV
// encoding, what record the decoder is handed, and every interface-index call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "mocks.h"
#include "ovra/ovra.h"
#include "span_utils.h"
#include "tlvu/tlvu.h"

namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::Mock;
using ::testing::NiceMock;
using ::testing::Pointee;
using ::testing::Return;

constexpr std::uint32_t kTlvLen = 77;  // what the engine's mock reports as encoded size
// What the record header of a peer's encoding gives as its fields length, and so the extent
// that the length-aware forms decode: on purpose not this build's encoded size.
constexpr std::uint32_t kPeerFieldsLen = 100;
constexpr std::uint32_t kPeerTlvLen = 8 + kPeerFieldsLen;

std::vector<std::uint8_t> bytes_of(const void *p, std::size_t n) {
    const auto *b = static_cast<const std::uint8_t *>(p);
    return {b, b + n};
}

using adapter_fn = std::uint32_t (*)(std::int32_t, const std::uint8_t *, span_ssn_if_hw_prg_info_t *);
using bounded_fn = std::uint32_t (*)(std::int32_t, const std::uint8_t *, std::uint32_t, span_ssn_if_hw_prg_info_t *);

void put_big32(std::vector<std::uint8_t> &msg, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) msg[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A record header at `at` whose fields length is `fields_len`; the fields are the message's
// filler, which the engine's mock never reads.
void put_record_header(std::vector<std::uint8_t> &msg, std::size_t at, std::uint32_t fields_len) {
    put_big32(msg, at, 0x54560100);
    put_big32(msg, at + 4, fields_len);
}

// A v1 record at the start of a message: byte0..2 = 0xB0..0xB2, if_index_a/b, word, and VSAN
// bits 0x5A..., with a `size` of 0 that must not matter.
void put_v1(std::vector<std::uint8_t> &msg) {
    msg[0] = 0xB0;
    msg[1] = 0xB1;
    msg[2] = 0xB2;
    msg[3] = 0xEE;                                      // pad
    std::uint32_t a = 0x0A0A0A0A, b = 0x0B0B0B0B;       // interface indexes, as stored
    std::memcpy(&msg[4], &a, 4);
    std::memcpy(&msg[8], &b, 4);
    put_big32(msg, 12, 0xC0DEC0DE);                     // word, big-endian
    put_big32(msg, 16, 0);                              // vsans.size
    for (std::size_t i = 0; i < 512; ++i) msg[20 + i] = static_cast<std::uint8_t>(0x5A ^ i);
}

std::vector<std::uint8_t> reset_record_bytes() {
    span_ssn_if_hw_prg_info_t r;
    std::memset(&r, 0, sizeof r);
    r.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
    return bytes_of(&r, sizeof r);
}

// What the mocks do unless a test says otherwise: the engine sizes every record at kTlvLen and
// decodes successfully, and interface indexes come back changed, so that each shows where it
// went.
class PeerMessages : public ::testing::Test {
  protected:
    PeerMessages() {
        ON_CALL(engine_, table_size).WillByDefault(Return(kTlvLen));
        ON_CALL(engine_, tlv_to_struct).WillByDefault(Return(0u));
        ON_CALL(if_index_, ntoh).WillByDefault([](std::uint32_t v) { return v ^ 0x00FF00FFu; });
    }

    // The one decode that the adapter must ask for: `len` bytes at `tlv`, with flag 1, into
    // `record`, which holds the reset record by then; the engine returns `result`.
    void expect_decode(const std::uint8_t *tlv, std::uint32_t len, span_ssn_if_hw_prg_info_t *record,
                       std::uint32_t result = 0) {
        EXPECT_CALL(engine_, tlv_to_struct(Pointee(static_cast<void *>(record)), tlv, len, _, 1u))
            .WillOnce([result](void **record_ref, const std::uint8_t *, std::uint32_t, const tlvu_table_t *,
                               std::uint32_t) {
                EXPECT_EQ(bytes_of(*record_ref, sizeof(span_ssn_if_hw_prg_info_t)), reset_record_bytes());
                return result;
            });
    }
    void expect_no_decode() { EXPECT_CALL(engine_, tlv_to_struct).Times(0); }

    NiceMock<span_test_support::tlvu_engine_mock> engine_;
    NiceMock<span_test_support::tlvu_print_mock> printer_;
    NiceMock<span_test_support::if_index_mock> if_index_;
};

struct offset_case {
    std::string name;
    adapter_fn adapter;
    bounded_fn bounded;
    std::int32_t selector;
    std::size_t n_offset;   // where the adapter reads n (ignored when n_offset == 0)
    std::uint32_t n;
    long tlv_offset;        // -1: the v1 form
};

const offset_case kOffsetCases[] = {
    {"fib_v1", span_fib_ssn_if_hw_prg_info_to_struct, span_fib_ssn_if_hw_prg_info_to_struct_len, 545, 536, 9, -1},
    {"fib_n0", span_fib_ssn_if_hw_prg_info_to_struct, span_fib_ssn_if_hw_prg_info_to_struct_len, 0, 536, 0, 544},
    {"fib_n5", span_fib_ssn_if_hw_prg_info_to_struct, span_fib_ssn_if_hw_prg_info_to_struct_len, 0, 536, 5, 549},
    {"fib_other_selector", span_fib_ssn_if_hw_prg_info_to_struct, span_fib_ssn_if_hw_prg_info_to_struct_len, 544, 536,
     2, 546},
    {"acl_n3", span_acl_ssn_if_hw_prg_info_to_struct, span_acl_ssn_if_hw_prg_info_to_struct_len, 545, 532, 3, 552},
    {"acl_v1", span_acl_ssn_if_hw_prg_info_to_struct, span_acl_ssn_if_hw_prg_info_to_struct_len, 544, 532, 3, -1},
    {"fcfwd_sel0", span_fcfwd_ssn_if_hw_prg_info_to_struct, span_fcfwd_ssn_if_hw_prg_info_to_struct_len, 0, 0, 0, 536},
    {"fcfwd_sel1", span_fcfwd_ssn_if_hw_prg_info_to_struct, span_fcfwd_ssn_if_hw_prg_info_to_struct_len, 1, 0, 0, -1},
    {"fcfwd_sel_minus1", span_fcfwd_ssn_if_hw_prg_info_to_struct, span_fcfwd_ssn_if_hw_prg_info_to_struct_len, -1, 0,
     0, -1},
};

class AdapterOffsets : public PeerMessages, public ::testing::WithParamInterface<offset_case> {
  protected:
    std::vector<std::uint8_t> message() const {
        const offset_case &c = GetParam();
        std::vector<std::uint8_t> msg(1024, 0x33);
        put_v1(msg);
        if (c.n_offset != 0) put_big32(msg, c.n_offset, c.n);
        if (c.tlv_offset >= 0) put_record_header(msg, static_cast<std::size_t>(c.tlv_offset), kPeerFieldsLen);
        return msg;
    }
    // Runs `read` (an adapter on `msg` into `info`), which must return 0 having read the form
    // that the case describes: the v1 record, or the encoding at its offset, of which the
    // decoder is handed `tlv_len` bytes.
    template <class Read>
    void expect_read_as_described(const std::vector<std::uint8_t> &msg, span_ssn_if_hw_prg_info_t &info,
                                  std::uint32_t tlv_len, Read read) {
        const offset_case &c = GetParam();
        if (c.tlv_offset < 0) {
            expect_no_decode();
        } else {
            expect_decode(msg.data() + c.tlv_offset, tlv_len, &info);
        }
        EXPECT_EQ(read(), 0u);
        if (c.tlv_offset < 0) {
            EXPECT_EQ(info.f4_u8, 0xB0);  // the v1 record was read
        }
    }
};

TEST_P(AdapterOffsets, ReadsTheFormTheSelectorPicksWhereTheFormatPutsIt) {
    const auto msg = message();
    span_ssn_if_hw_prg_info_t info;
    std::memset(&info, 0xFF, sizeof info);
    // Without a length, this build's own encoded size, whatever the encoding's header says.
    expect_read_as_described(msg, info, kTlvLen,
                             [&] { return GetParam().adapter(GetParam().selector, msg.data(), &info); });
}

// The length-aware form reads the encoding as far as its own record header says, and asks
// nothing of this build's encoded size.
TEST_P(AdapterOffsets, LengthAwareFormReadsTheSameOnAnExactMessage) {
    const offset_case &c = GetParam();
    const auto msg = message();
    const std::uint32_t exact = c.tlv_offset < 0 ? 532u : static_cast<std::uint32_t>(c.tlv_offset) + kPeerTlvLen;
    span_ssn_if_hw_prg_info_t info;
    std::memset(&info, 0xFF, sizeof info);
    EXPECT_CALL(engine_, table_size).Times(0);
    expect_read_as_described(msg, info, kPeerTlvLen, [&] { return c.bounded(c.selector, msg.data(), exact, &info); });

    // One byte short: refused, nothing decoded, the record untouched.
    Mock::VerifyAndClearExpectations(&engine_);
    expect_no_decode();
    std::memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(c.bounded(c.selector, msg.data(), exact - 1, &info), SPAN_ERR_MSG_TOO_SHORT);
    EXPECT_EQ(bytes_of(&info, sizeof info), std::vector<std::uint8_t>(sizeof info, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(ThreeFormats, AdapterOffsets, ::testing::ValuesIn(kOffsetCases),
                         [](const auto &param_info) { return param_info.param.name; });

// The adapters without a length take no message to be longer than the messaging service's
// longest payload, the library's own constant (the library does not link the messaging layer
// for it).
static_assert(SPAN_PEER_MSG_MAX_BYTES == OVRA_MAX_PAYLOAD);

// n values that place the encoding at the end of the longest message, just past it, far past
// it, and where 32-bit arithmetic would wrap the offset (to 484 bytes before the message, or
// back to its offset 540).
struct far_case {
    std::string name;
    adapter_fn adapter;
    std::string adapter_name;
    std::size_t n_offset;
    std::uint32_t n;
    long tlv_offset;  // -1: refused
};

constexpr long kMax = SPAN_PEER_MSG_MAX_BYTES;
const far_case kFarCases[] = {
    {"fib_encoding_ends_at_the_last_byte", span_fib_ssn_if_hw_prg_info_to_struct,
     "span_fib_ssn_if_hw_prg_info_to_struct", 536, kMax - 544 - kTlvLen, kMax - kTlvLen},
    {"fib_one_byte_past", span_fib_ssn_if_hw_prg_info_to_struct, "span_fib_ssn_if_hw_prg_info_to_struct", 536,
     kMax - 544 - kTlvLen + 1, -1},
    {"fib_1_MiB_past", span_fib_ssn_if_hw_prg_info_to_struct, "span_fib_ssn_if_hw_prg_info_to_struct", 536,
     0x00100000u, -1},
    {"fib_all_ones", span_fib_ssn_if_hw_prg_info_to_struct, "span_fib_ssn_if_hw_prg_info_to_struct", 536,
     0xFFFFFFFFu, -1},
    {"acl_last_entry_that_fits", span_acl_ssn_if_hw_prg_info_to_struct, "span_acl_ssn_if_hw_prg_info_to_struct", 532,
     (kMax - 540 - kTlvLen) / 4, 540 + (kMax - 540 - kTlvLen) / 4 * 4},
    {"acl_one_entry_past", span_acl_ssn_if_hw_prg_info_to_struct, "span_acl_ssn_if_hw_prg_info_to_struct", 532,
     (kMax - 540 - kTlvLen) / 4 + 1, -1},
    {"acl_wraps_to_before_the_message", span_acl_ssn_if_hw_prg_info_to_struct,
     "span_acl_ssn_if_hw_prg_info_to_struct", 532, 0x3FFFFF00u, -1},
    {"acl_wraps_to_offset_540", span_acl_ssn_if_hw_prg_info_to_struct, "span_acl_ssn_if_hw_prg_info_to_struct", 532,
     0x40000000u, -1},
    {"acl_all_ones", span_acl_ssn_if_hw_prg_info_to_struct, "span_acl_ssn_if_hw_prg_info_to_struct", 532, 0xFFFFFFFFu,
     -1},
};

void PrintTo(const far_case &c, std::ostream *os) { *os << c.name; }

class FarEncodings : public PeerMessages, public ::testing::WithParamInterface<far_case> {};

TEST_P(FarEncodings, BeyondTheLongestMessageNothingIsReadAndTheResetRecordStays) {
    const far_case &c = GetParam();
    std::vector<std::uint8_t> msg(SPAN_PEER_MSG_MAX_BYTES, 0x33);
    put_big32(msg, c.n_offset, c.n);
    span_ssn_if_hw_prg_info_t info;
    std::memset(&info, 0xFF, sizeof info);
    if (c.tlv_offset >= 0) {
        EXPECT_CALL(engine_, tlv_to_struct(_, msg.data() + c.tlv_offset, _, _, _));
        EXPECT_CALL(printer_, error_print).Times(0);
        EXPECT_EQ(c.adapter(0, msg.data(), &info), 0u);
        return;
    }
    expect_no_decode();
    char line[128];
    std::snprintf(line, sizeof line, "%s: ERR 0x%x\n", c.adapter_name.c_str(), SPAN_ERR_MSG_TOO_SHORT);
    EXPECT_CALL(printer_, error_print(_, std::string(line)));
    EXPECT_EQ(c.adapter(0, msg.data(), &info), 0u);
    EXPECT_EQ(bytes_of(&info, sizeof info), reset_record_bytes());
}

INSTANTIATE_TEST_SUITE_P(FibAndAcl, FarEncodings, ::testing::ValuesIn(kFarCases),
                         [](const auto &param_info) { return param_info.param.name; });

TEST_F(PeerMessages, V1MappingCrossesPairsAndSharesOneInterfaceIndexCall) {
    std::vector<std::uint8_t> msg(532);
    put_v1(msg);
    span_ssn_if_hw_prg_info_t info;
    std::memset(&info, 0xFF, sizeof info);
    info.f8_u16 = 0x0808;
    info.f10_u16 = 0x1010;
    span_src_port_cfg_t v1;
    std::memcpy(&v1, msg.data(), sizeof v1);

    {
        InSequence in_order;
        EXPECT_CALL(if_index_, ntoh(0x0B0B0B0Bu));
        EXPECT_CALL(if_index_, ntoh(0x0A0A0A0Au));
    }
    ASSERT_EQ(span_set_ssn_if_hw_prg_info_to_struct_from_v1(&v1, &info), 0u);
    EXPECT_EQ(info.f1_if_index, 0x0B0B0B0Bu ^ 0x00FF00FFu);
    EXPECT_EQ(info.f2_if_index, info.f1_if_index);
    EXPECT_EQ(info.f12_if_index, 0x0A0A0A0Au ^ 0x00FF00FFu);
    EXPECT_EQ(info.f4_u8, 0xB0);
    EXPECT_EQ(info.f5_u8, 0xB1);
    EXPECT_EQ(info.f3_u8, 0xB2);
    EXPECT_EQ(info.f6_u8, 0);
    EXPECT_EQ(info.f7_u16, 0);
    EXPECT_EQ(info.f9_u16, 0);
    EXPECT_EQ(info.f8_u16, 0x0808);
    EXPECT_EQ(info.f10_u16, 0x1010);
    EXPECT_EQ(info.f11_u32, 0xC0DEC0DEu);
    EXPECT_EQ(info.f13_vsans.size, 512u);
    EXPECT_EQ(bytes_of(info.f13_vsans.bits, 512), std::vector<std::uint8_t>(msg.begin() + 20, msg.end()));
}

TEST_F(PeerMessages, NullArguments) {
    expect_no_decode();
    EXPECT_CALL(if_index_, ntoh).Times(0);
    std::vector<std::uint8_t> msg(1024, 0);
    span_ssn_if_hw_prg_info_t info;
    span_src_port_cfg_t v1{};
    EXPECT_EQ(span_set_ssn_if_hw_prg_info_to_struct(msg.data(), nullptr), SPAN_ERR_NULL_ARG);
    std::memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(span_set_ssn_if_hw_prg_info_to_struct_len(msg.data(), 1024, nullptr), SPAN_ERR_NULL_ARG);
    EXPECT_EQ(span_set_ssn_if_hw_prg_info_to_struct_len(nullptr, 1024, &info), SPAN_ERR_NULL_ARG);
    EXPECT_EQ(bytes_of(&info, sizeof info), std::vector<std::uint8_t>(sizeof info, 0xFF));
    EXPECT_EQ(span_set_ssn_if_hw_prg_info_to_struct_from_v1(nullptr, &info), SPAN_ERR_NULL_ARG);
    EXPECT_EQ(span_set_ssn_if_hw_prg_info_to_struct_from_v1(&v1, nullptr), SPAN_ERR_NULL_ARG);
    for (adapter_fn adapter : {span_fib_ssn_if_hw_prg_info_to_struct, span_acl_ssn_if_hw_prg_info_to_struct,
                               span_fcfwd_ssn_if_hw_prg_info_to_struct}) {
        EXPECT_EQ(adapter(0, nullptr, &info), 0u);
        EXPECT_EQ(adapter(0, msg.data(), nullptr), 0u);
    }
    for (bounded_fn bounded : {span_fib_ssn_if_hw_prg_info_to_struct_len, span_acl_ssn_if_hw_prg_info_to_struct_len,
                               span_fcfwd_ssn_if_hw_prg_info_to_struct_len}) {
        EXPECT_EQ(bounded(0, nullptr, 1024, &info), SPAN_ERR_NULL_ARG);
        EXPECT_EQ(bounded(0, msg.data(), 1024, nullptr), SPAN_ERR_NULL_ARG);
    }
}

// The legacy adapters report a failed decoding only through the printed line; the
// length-aware forms hand the code back.
TEST_F(PeerMessages, FailedDecodingIsPrintedOnceAndDroppedByTheAdapters) {
    ON_CALL(engine_, tlv_to_struct).WillByDefault(Return(0x2Au));
    std::vector<std::uint8_t> msg(1024, 0);
    span_ssn_if_hw_prg_info_t info;
    EXPECT_CALL(printer_, error_print(_, "span_ssn_if_hw_prg_info_to_struct: ERR 0x2a\n"));
    EXPECT_EQ(span_fcfwd_ssn_if_hw_prg_info_to_struct(0, msg.data(), &info), 0u);
    Mock::VerifyAndClearExpectations(&printer_);
    EXPECT_EQ(span_fcfwd_ssn_if_hw_prg_info_to_struct_len(0, msg.data(), 1024, &info), 0x2Au);
    EXPECT_EQ(span_set_ssn_if_hw_prg_info_to_struct(msg.data(), &info), 0x2Au);
    EXPECT_EQ(span_set_ssn_if_hw_prg_info_to_struct_len(msg.data(), 1024, &info), 0x2Au);
}

TEST_F(PeerMessages, TlvDecodingSeesAResetRecordAndItsOwnSize) {
    std::vector<std::uint8_t> tlv(kTlvLen, 0);
    span_ssn_if_hw_prg_info_t info;
    std::memset(&info, 0xA5, sizeof info);
    EXPECT_CALL(engine_, table_size).WillOnce([](const tlvu_table_t *, const void *record) {
        EXPECT_EQ(bytes_of(record, sizeof(span_ssn_if_hw_prg_info_t)), reset_record_bytes());
        return kTlvLen;
    });
    EXPECT_CALL(engine_, tlv_to_struct(_, _, kTlvLen, _, _))
        .WillOnce([](void **record_ref, const std::uint8_t *, std::uint32_t, const tlvu_table_t *, std::uint32_t) {
            EXPECT_EQ(bytes_of(*record_ref, sizeof(span_ssn_if_hw_prg_info_t)), reset_record_bytes());
            return 0u;
        });
    ASSERT_EQ(span_set_ssn_if_hw_prg_info_to_struct(tlv.data(), &info), 0u);
}

// The length-aware form hands the decoder the caller's length, within which the encoding's own
// header bounds it, and never sizes the record.
TEST_F(PeerMessages, LengthAwareTlvDecodingSeesAResetRecordAndTheCallersLength) {
    std::vector<std::uint8_t> tlv(1000, 0);
    span_ssn_if_hw_prg_info_t info;
    std::memset(&info, 0xA5, sizeof info);
    EXPECT_CALL(engine_, table_size).Times(0);
    expect_decode(tlv.data(), 999, &info);
    ASSERT_EQ(span_set_ssn_if_hw_prg_info_to_struct_len(tlv.data(), 999, &info), 0u);
}

// n values whose offset would wrap a 32-bit sum, or run far past the message.
TEST_F(PeerMessages, LengthAwareFormsRefuseWrappingOffsets) {
    struct {
        bounded_fn bounded;
        std::size_t n_offset;
        std::uint32_t n;
    } cases[] = {
        {span_fib_ssn_if_hw_prg_info_to_struct_len, 536, 0xFFFFFFFFu},
        {span_fib_ssn_if_hw_prg_info_to_struct_len, 536, 0xFFFFFFFFu - 543u},
        {span_acl_ssn_if_hw_prg_info_to_struct_len, 532, 0x40000000u},  // 4 * n wraps to 0
        {span_acl_ssn_if_hw_prg_info_to_struct_len, 532, 0xFFFFFFFFu},
    };
    expect_no_decode();
    for (const auto &c : cases) {
        std::vector<std::uint8_t> msg(4096, 0);
        put_big32(msg, c.n_offset, c.n);
        span_ssn_if_hw_prg_info_t info;
        EXPECT_EQ(c.bounded(0, msg.data(), static_cast<std::uint32_t>(msg.size()), &info), SPAN_ERR_MSG_TOO_SHORT)
            << "n " << c.n;
    }
    Mock::VerifyAndClearExpectations(&engine_);
    // Too short even to hold n.
    std::vector<std::uint8_t> msg(1024, 0);
    span_ssn_if_hw_prg_info_t info;
    EXPECT_EQ(span_fib_ssn_if_hw_prg_info_to_struct_len(0, msg.data(), 539, &info), SPAN_ERR_MSG_TOO_SHORT);
    EXPECT_EQ(span_acl_ssn_if_hw_prg_info_to_struct_len(0, msg.data(), 535, &info), SPAN_ERR_MSG_TOO_SHORT);
}

// The encoding's record header must lie inside the message, and so must the fields length that
// it gives, however large: the end cannot wrap. The record is left as it was.
TEST_F(PeerMessages, LengthAwareFormsRefuseAnEncodingThatRunsPastTheMessage) {
    struct {
        std::uint32_t msg_len;
        std::uint32_t fields_len;
    } cases[] = {
        {536, 0},            // not one byte of the header
        {543, 0},            // all but one byte of it
        {544, 1},            // the header, and not the field it announces
        {4096, 0xFFFFFFFFu}, // 8 + fields length wraps a 32-bit sum
        {4096, 0xFFFFFFF8u}, // ... to 0
    };
    expect_no_decode();
    for (const auto &c : cases) {
        std::vector<std::uint8_t> msg(4096, 0x33);
        put_record_header(msg, 536, c.fields_len);
        span_ssn_if_hw_prg_info_t info;
        std::memset(&info, 0xFF, sizeof info);
        EXPECT_EQ(span_fcfwd_ssn_if_hw_prg_info_to_struct_len(0, msg.data(), c.msg_len, &info),
                  SPAN_ERR_MSG_TOO_SHORT)
            << "message of " << c.msg_len << ", fields length " << c.fields_len;
        EXPECT_EQ(bytes_of(&info, sizeof info), std::vector<std::uint8_t>(sizeof info, 0xFF));
    }
}

}  // namespace
