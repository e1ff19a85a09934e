// Each TLV-encoded record's descriptor table and type name, from the public header's one list
// of records (internal, not installed).
#ifndef SPAN_UTILS_TLV_RECORDS_H
#define SPAN_UTILS_TLV_RECORDS_H

#include "span_utils.h"
#include "tlvu/tlvu.h"

namespace span {

template <class Record>
struct tlv_record;

#define SPAN_TLV_RECORD_TRAITS(prefix, type, table)                \
    template <>                                                    \
    struct tlv_record<type> {                                      \
        static constexpr const tlvu_table_t &descriptor = ::table; \
        static constexpr const char type_name[] = #type;           \
    };
SPAN_TLV_RECORDS(SPAN_TLV_RECORD_TRAITS)
#undef SPAN_TLV_RECORD_TRAITS

}  // namespace span

#endif  // SPAN_UTILS_TLV_RECORDS_H
