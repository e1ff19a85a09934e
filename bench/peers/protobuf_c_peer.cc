// protobuf-c as a peer: the messages that protoc-c makes of span_peers.proto, packed straight
// into the caller's buffer and unpacked with protobuf-c's default allocator, as its users do.
#include <cstring>

#include "peers.h"
#include "record_fields.h"
#include "span_peers.pb-c.h"

namespace span_bench::peer {
namespace {

// protobuf-c packs without a bound, so the buffer is checked against the most that a message
// can take instead of sizing every message first (the cheaper of the two honest ways).
constexpr std::size_t kScalarBytes = 1 + 4;    // tag, fixed32
constexpr std::size_t kLengthBytes = 1 + 5;    // tag, longest varint length of 32 bits
constexpr std::size_t kMaxIfInfoBytes =
    12 * kScalarBytes + kLengthBytes + kScalarBytes + kLengthBytes + SPAN_VSAN_BITSET_BYTES;

std::size_t max_counters_bytes(std::uint32_t count) {
    return 3 * kScalarBytes + kLengthBytes + std::size_t{count} * 4;
}

std::size_t protobuf_c_encode_if_info(const span_ssn_if_hw_prg_info_t &record, std::uint8_t *buf,
                                      std::size_t cap) {
    if (cap < kMaxIfInfoBytes) return 0;
    SpanPeer__VsanSet vsans = SPAN_PEER__VSAN_SET__INIT;
    vsans.size = record.f13_vsans.size;
    vsans.bits.len = sizeof record.f13_vsans.bits;
    vsans.bits.data = const_cast<std::uint8_t *>(record.f13_vsans.bits);
    SpanPeer__SessionInterface m = SPAN_PEER__SESSION_INTERFACE__INIT;
    if_info_to_message(record, m);
    m.f13_vsans = &vsans;
    return span_peer__session_interface__pack(&m, buf);
}

bool protobuf_c_decode_if_info(const std::uint8_t *bytes, std::size_t len,
                               span_ssn_if_hw_prg_info_t &record) {
    SpanPeer__SessionInterface *m = span_peer__session_interface__unpack(nullptr, len, bytes);
    if (m == nullptr) return false;
    const bool whole = m->f13_vsans != nullptr && m->f13_vsans->bits.len == sizeof record.f13_vsans.bits;
    if (whole) {
        if_info_from_message(*m, record);
        record.f13_vsans.size = m->f13_vsans->size;
        std::memcpy(record.f13_vsans.bits, m->f13_vsans->bits.data, sizeof record.f13_vsans.bits);
    }
    span_peer__session_interface__free_unpacked(m, nullptr);
    return whole;
}

std::size_t protobuf_c_encode_counters(const span_hw_counters_payload_t &payload,
                                       std::uint8_t *buf, std::size_t cap) {
    if (cap < max_counters_bytes(payload.f3_count)) return 0;
    SpanPeer__HwCounters m = SPAN_PEER__HW_COUNTERS__INIT;
    counters_head_to_message(payload, m);
    // protobuf-c reads the counters where they lie: a counter is one u32 (checked by the
    // record header), so the payload's entries are the u32 array it wants.
    m.n_f4_entries = payload.f3_count;
    m.f4_entries = const_cast<std::uint32_t *>(&payload.f4_entries[0].f1_counter);
    return span_peer__hw_counters__pack(&m, buf);
}

bool protobuf_c_decode_counters(const std::uint8_t *bytes, std::size_t len,
                                span_hw_counters_payload_t &payload, std::uint32_t capacity) {
    SpanPeer__HwCounters *m = span_peer__hw_counters__unpack(nullptr, len, bytes);
    if (m == nullptr) return false;
    const bool fits = m->n_f4_entries <= capacity && m->n_f4_entries == m->f3_count;
    if (fits) {
        counters_head_from_message(*m, payload);
        for (std::size_t i = 0; i < m->n_f4_entries; ++i) payload.f4_entries[i].f1_counter = m->f4_entries[i];
    }
    span_peer__hw_counters__free_unpacked(m, nullptr);
    return fits;
}

}  // namespace

const codec protobuf_c = {"protobuf-c", protobuf_c_encode_if_info, protobuf_c_encode_counters,
                          protobuf_c_decode_if_info, protobuf_c_decode_counters};

}  // namespace span_bench::peer
