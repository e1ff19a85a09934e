// The records that travel as TLV encodings, listed once (internal, not installed): the name
// prefix of each one's seven operations, its type and its descriptor table.
#ifndef SPAN_UTILS_TLV_RECORDS_H
#define SPAN_UTILS_TLV_RECORDS_H

#include "span_utils.h"
#include "tlvu/tlvu.h"

// X(prefix, record type, descriptor table) for each record. The operations' definitions are
// generated from this list (span_tlv_ops.cc) against the prototypes that span_utils.h writes
// out, so a definition whose signature differs from its declaration does not compile.
#define SPAN_TLV_RECORDS(X)                                                                      \
    X(span_vsan_bitset, vsan_bitset_t, span_vsan_bitset_tlvu_tbl)                                \
    X(span_ssn_if_hw_prg_info, span_ssn_if_hw_prg_info_t, span_ssn_if_hw_prg_info_tlvu_tbl)      \
    X(span_ssn_hw_prg_info, span_ssn_hw_prg_info_t, span_ssn_hw_prg_info_tlvu_tbl)               \
    X(span_per_mod_hw_counters, span_per_mod_hw_counters_t, span_per_mod_hw_counters_tbl)        \
    X(span_hw_counters_payload, span_hw_counters_payload_t, span_hw_counters_payload_tbl)

namespace span {

// The descriptor table of each record of the list.
template <class Record>
struct tlv_record;

#define SPAN_TLV_RECORD_TRAITS(prefix, type, table)                \
    template <>                                                    \
    struct tlv_record<type> {                                      \
        static constexpr const tlvu_table_t &descriptor = ::table; \
    };
SPAN_TLV_RECORDS(SPAN_TLV_RECORD_TRAITS)
#undef SPAN_TLV_RECORD_TRAITS

}  // namespace span

#endif  // SPAN_UTILS_TLV_RECORDS_H
