// The fields that both peers' generated messages share with the records, by name: one list,
// so that the two peers fill and read their messages alike.
#ifndef SPAN_BENCH_RECORD_FIELDS_H
#define SPAN_BENCH_RECORD_FIELDS_H

#include "span_utils.h"

namespace span_bench::peer {

#define SPAN_PEER_IF_INFO_SCALARS(X)                                                            \
    X(f1_if_index) X(f2_if_index) X(f3_u8) X(f4_u8) X(f5_u8) X(f6_u8) X(f7_u16) X(f8_u16)      \
    X(f9_u16) X(f10_u16) X(f11_u32) X(f12_if_index)
#define SPAN_PEER_COUNTERS_HEAD(X) X(f1_u32) X(f2_u32) X(f3_count)

// Every scalar travels as fixed32; narrower fields widen on the way out and narrow on the way
// back (the encoder put nothing wider in them).
template <class Message>
void if_info_to_message(const span_ssn_if_hw_prg_info_t &record, Message &m) {
#define SPAN_PEER_TO(f) m.f = record.f;
    SPAN_PEER_IF_INFO_SCALARS(SPAN_PEER_TO)
#undef SPAN_PEER_TO
}

template <class Message>
void if_info_from_message(const Message &m, span_ssn_if_hw_prg_info_t &record) {
#define SPAN_PEER_FROM(f) record.f = static_cast<decltype(record.f)>(m.f);
    SPAN_PEER_IF_INFO_SCALARS(SPAN_PEER_FROM)
#undef SPAN_PEER_FROM
}

template <class Message>
void counters_head_to_message(const span_hw_counters_payload_t &payload, Message &m) {
#define SPAN_PEER_TO(f) m.f = payload.f;
    SPAN_PEER_COUNTERS_HEAD(SPAN_PEER_TO)
#undef SPAN_PEER_TO
}

template <class Message>
void counters_head_from_message(const Message &m, span_hw_counters_payload_t &payload) {
#define SPAN_PEER_FROM(f) payload.f = m.f;
    SPAN_PEER_COUNTERS_HEAD(SPAN_PEER_FROM)
#undef SPAN_PEER_FROM
}

}  // namespace span_bench::peer

#endif  // SPAN_BENCH_RECORD_FIELDS_H
