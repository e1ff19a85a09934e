// nanopb as a peer: the message structs that nanopb_generator makes of span_peers.proto, the
// counters through callbacks, each element with nanopb's own fixed32 calls (portable, as a
// user on the big-endian switch would have to write it).
#include <pb_decode.h>
#include <pb_encode.h>

#include <cstring>

#include "peers.h"
#include "record_fields.h"
#include "span_peers.pb.h"

namespace span_bench::peer {
namespace {

std::size_t nanopb_encode_if_info(const span_ssn_if_hw_prg_info_t &record, std::uint8_t *buf,
                                  std::size_t cap) {
    span_peer_SessionInterface m = span_peer_SessionInterface_init_zero;
    if_info_to_message(record, m);
    // nanopb writes an optional submessage only when its has_ flag is set; without this line the
    // set would be left out silently and the decoder below would refuse the result.
    m.has_f13_vsans = true;
    m.f13_vsans.size = record.f13_vsans.size;
    std::memcpy(m.f13_vsans.bits, record.f13_vsans.bits, sizeof m.f13_vsans.bits);
    pb_ostream_t out = pb_ostream_from_buffer(buf, cap);
    // The stream is bounded by `cap`, so an encoding that does not fit makes pb_encode fail and
    // the result is 0.
    return pb_encode(&out, span_peer_SessionInterface_fields, &m) ? out.bytes_written : 0;
}

bool nanopb_decode_if_info(const std::uint8_t *bytes, std::size_t len,
                           span_ssn_if_hw_prg_info_t &record) {
    span_peer_SessionInterface m = span_peer_SessionInterface_init_zero;
    pb_istream_t in = pb_istream_from_buffer(bytes, len);
    // A message without the set is well formed to nanopb, so its absence has to be tested
    // separately.
    if (!pb_decode(&in, span_peer_SessionInterface_fields, &m) || !m.has_f13_vsans) return false;
    if_info_from_message(m, record);
    record.f13_vsans.size = m.f13_vsans.size;
    std::memcpy(record.f13_vsans.bits, m.f13_vsans.bits, sizeof record.f13_vsans.bits);
    return true;
}

bool encode_entries(pb_ostream_t *out, const pb_field_t *field, void *const *arg) {
    const auto &payload = *static_cast<const span_hw_counters_payload_t *>(*arg);
    if (payload.f3_count == 0) return true;  // proto3 leaves an empty repeated field out
    // The packed form: one tag, the length in bytes, then the bare values, so 16 counters announce
    // a length of 64. The count is widened before the multiplication so that the product cannot
    // wrap at 32 bits.
    if (!pb_encode_tag(out, PB_WT_STRING, field->tag) ||
        !pb_encode_varint(out, std::uint64_t{payload.f3_count} * 4))
        return false;
    for (std::uint32_t i = 0; i < payload.f3_count; ++i)
        if (!pb_encode_fixed32(out, &payload.f4_entries[i].f1_counter)) return false;
    return true;
}

// Carries the position across callback calls, since a packed field may arrive in several pieces.
struct entries_sink {
    span_hw_counters_payload_t *payload;
    std::uint32_t capacity;
    std::uint32_t count;
};

bool decode_entries(pb_istream_t *in, const pb_field_t *, void **arg) {
    auto &sink = *static_cast<entries_sink *>(*arg);
    // nanopb hands the callback a stream limited to this field's data, so running out of bytes
    // ends the field, not the message.
    while (in->bytes_left > 0) {
        // Tested before the write, so an encoding with too many counters never reaches past the
        // payload.
        if (sink.count == sink.capacity) return false;
        if (!pb_decode_fixed32(in, &sink.payload->f4_entries[sink.count].f1_counter)) return false;
        ++sink.count;
    }
    return true;
}

std::size_t nanopb_encode_counters(const span_hw_counters_payload_t &payload, std::uint8_t *buf,
                                   std::size_t cap) {
    span_peer_HwCounters m = span_peer_HwCounters_init_zero;
    counters_head_to_message(payload, m);
    m.f4_entries.funcs.encode = encode_entries;
    // The callback argument is a plain void pointer, hence the cast; encode_entries only reads
    // through it.
    m.f4_entries.arg = const_cast<span_hw_counters_payload_t *>(&payload);
    pb_ostream_t out = pb_ostream_from_buffer(buf, cap);
    return pb_encode(&out, span_peer_HwCounters_fields, &m) ? out.bytes_written : 0;
}

bool nanopb_decode_counters(const std::uint8_t *bytes, std::size_t len,
                            span_hw_counters_payload_t &payload, std::uint32_t capacity) {
    entries_sink sink{&payload, capacity, 0};
    span_peer_HwCounters m = span_peer_HwCounters_init_zero;
    m.f4_entries.funcs.decode = decode_entries;
    m.f4_entries.arg = &sink;
    pb_istream_t in = pb_istream_from_buffer(bytes, len);
    // An absent entries field leaves sink.count at 0, which matches an f3_count of 0. On refusal
    // the head is untouched, but counters already decoded remain in the payload.
    if (!pb_decode(&in, span_peer_HwCounters_fields, &m) || sink.count != m.f3_count) return false;
    counters_head_from_message(m, payload);
    return true;
}

}  // namespace

// The initializers are positional: both encoders come before both decoders, as in the struct.
const codec nanopb = {"nanopb", nanopb_encode_if_info, nanopb_encode_counters,
                      nanopb_decode_if_info, nanopb_decode_counters};

}  // namespace span_bench::peer
