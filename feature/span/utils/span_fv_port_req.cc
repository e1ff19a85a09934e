// The two FV port requests: payloads built field by field, big-endian on every host, and sent
// with one ovra_send each through a send path that both senders share.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitset/bitset.h"
#include "byte_order.h"
#include "ovra/ovra.h"
#include "span_assert.h"
#include "span_utils.h"

namespace span {
namespace {

// The FV port service's address. Each send hands ovra_send a copy of it made in the call.
constexpr ovra_addr_t span_fv_port_dest_addr = {SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1};

// What ovra_send returns when it did not send; any other value means it did.
constexpr std::int32_t kOvraSendFailed = -1;

// Constant fields of the payloads.
constexpr std::uint8_t kPreInitU8At8 = 1;
constexpr std::uint8_t kPreInitU8At9 = 0;
constexpr std::uint32_t kPreInitU32At10 = 0;
constexpr std::uint8_t kPreInitU8At534 = 0;
constexpr std::uint8_t kPreInitU8At535 = 1;
constexpr std::uint32_t kCleanupU32At0 = 0;
constexpr std::uint32_t kCleanupU32At12 = 0x80000000u;

// Every byte of each payload is one of the fields that its builder writes.
using pre_init_msg = span_fv_port_pre_init_cfg_msg_t;
using cleanup_msg = span_fv_port_cleanup_msg_t;
static_assert(sizeof(pre_init_msg::word0) + sizeof(pre_init_msg::word1) + sizeof(pre_init_msg::u8_at8) +
                  sizeof(pre_init_msg::u8_at9) + sizeof(pre_init_msg::u32_at10) + sizeof(pre_init_msg::vsan_id) +
                  sizeof(pre_init_msg::vsans) + sizeof(pre_init_msg::u8_at534) + sizeof(pre_init_msg::u8_at535) +
                  sizeof(pre_init_msg::word2) ==
              sizeof(pre_init_msg));
static_assert(sizeof(cleanup_msg::u32_at0) + sizeof(cleanup_msg::word0) + sizeof(cleanup_msg::vsan_id) +
                  sizeof(cleanup_msg::u32_at12) ==
              sizeof(cleanup_msg));

// The byte at `offset` of a packed payload. Fields are reached this way, never through a
// pointer to a (possibly unaligned) member.
template <class Msg>
unsigned char *byte_at(Msg &msg, std::size_t offset) noexcept {
    return reinterpret_cast<unsigned char *>(&msg) + offset;
}

void build(pre_init_msg &msg, const span_fv_port_req_t &req) noexcept {
    store_big(byte_at(msg, offsetof(pre_init_msg, word0)), req.word0);
    store_big(byte_at(msg, offsetof(pre_init_msg, word1)), req.word1);
    store_big(byte_at(msg, offsetof(pre_init_msg, u8_at8)), kPreInitU8At8);
    store_big(byte_at(msg, offsetof(pre_init_msg, u8_at9)), kPreInitU8At9);
    store_big(byte_at(msg, offsetof(pre_init_msg, u32_at10)), kPreInitU32At10);
    store_big(byte_at(msg, offsetof(pre_init_msg, vsan_id)), req.vsan_id);

    // The bit set is prepared in place, 18 bytes into the payload: the bit-set layer accepts a
    // set at any address (bitset.h) and touches it byte by byte, and this pointer is only ever
    // handed to it, never dereferenced here. The layer reads `size` in host order, so 512 goes
    // in host order first; once the set is cleared and its one bit set, the word is rewritten
    // big-endian for the payload (on the big-endian switch the same bytes again).
    unsigned char *const set_at = byte_at(msg, offsetof(pre_init_msg, vsans));
    auto *const set = static_cast<struct vsan_bitset *>(static_cast<void *>(set_at));
    const std::uint32_t size = SPAN_VSAN_BITSET_BYTES;
    std::memcpy(set_at, &size, sizeof size);
    bitset_clear(set);
    bitset_set_bit(set, req.vsan_id);
    store_big(set_at, size);

    store_big(byte_at(msg, offsetof(pre_init_msg, u8_at534)), kPreInitU8At534);
    store_big(byte_at(msg, offsetof(pre_init_msg, u8_at535)), kPreInitU8At535);
    store_big(byte_at(msg, offsetof(pre_init_msg, word2)), req.word2);
}

void build(cleanup_msg &msg, const span_fv_port_req_t &req) noexcept {
    store_big(byte_at(msg, offsetof(cleanup_msg, u32_at0)), kCleanupU32At0);
    store_big(byte_at(msg, offsetof(cleanup_msg, word0)), req.word0);
    store_big(byte_at(msg, offsetof(cleanup_msg, vsan_id)), req.vsan_id);
    store_big(byte_at(msg, offsetof(cleanup_msg, u32_at12)), kCleanupU32At12);
}

// The send and its failure report, shared by both senders.
std::uint32_t send_to_fv_port(const char *name, std::uint32_t handle, std::uint32_t opcode, const void *payload,
                              std::uint32_t length, std::uint32_t arg) {
    ovra_addr_t dest = span_fv_port_dest_addr;
    if (ovra_send(handle, &dest, opcode, payload, length, arg, 0, 0) != kOvraSendFailed) return 0;
    std::printf("%s: ovra send error %s\n", name, std::strerror(ovra_errno_get(handle)));
    return static_cast<std::uint32_t>(ovra_errno_get(handle));
}

// One sender: the null test and its assertion record, the payload, the send.
template <class Msg>
std::uint32_t send_request(const char *name, std::int32_t null_check_line, std::uint32_t opcode,
                           std::uint32_t handle, const span_fv_port_req_t *req, std::uint32_t arg) {
    if (req == nullptr) {
        span_assert_record_write(name, null_check_line);
        return SPAN_ERR_NULL_ARG;
    }
    Msg msg;
    build(msg, *req);
    return send_to_fv_port(name, handle, opcode, &msg, sizeof msg, arg);
}

}  // namespace
}  // namespace span

extern "C" {

uint32_t span_send_fv_port_pre_init_config_req(uint32_t handle, const span_fv_port_req_t *req, uint32_t arg) {
    static_assert(sizeof(span::pre_init_msg) == SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES);
    return span::send_request<span::pre_init_msg>(__func__, span::assert_line::fv_port_pre_init_config_req,
                                                  SPAN_FV_PORT_PRE_INIT_CFG_OPCODE, handle, req, arg);
}

uint32_t span_send_fv_port_cleanup_req(uint32_t handle, const span_fv_port_req_t *req, uint32_t arg) {
    static_assert(sizeof(span::cleanup_msg) == SPAN_FV_PORT_CLEANUP_MSG_BYTES);
    return span::send_request<span::cleanup_msg>(__func__, span::assert_line::fv_port_cleanup_req,
                                                 SPAN_FV_PORT_CLEANUP_OPCODE, handle, req, arg);
}

}  // extern "C"
