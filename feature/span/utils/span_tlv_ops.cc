// The seven TLV operations of each TLV-encoded record and the adapters built on them: thin
// bindings of a record's descriptor table to the TLV engine, which the loading process provides.
#include <cstdint>

#include "span_utils.h"
#include "tlv_records.h"
#include "tlv_report.h"
#include "tlvu/tlvu.h"

namespace span {
namespace {

// One family of seven operations and their bounded forms, written once; only the table differs
// between records. The argument orders are those of the engine's interface. Only the
// operations that move a record's bytes or size one from an encoding report a failure, once,
// under their own exported name; the code goes back to the caller unchanged.
template <class Record>
struct tlv_family {
    static constexpr const tlvu_table_t *table = &tlv_record<Record>::descriptor;

    static std::uint32_t to_struct(const char *name, void **record_ref, const std::uint8_t *tlv,
                                   std::uint32_t tlv_len, std::uint32_t flags) {
        return reported(name, tlvu_table_convert_tlv_to_struct(record_ref, tlv, tlv_len, table, flags));
    }

    static std::uint32_t to_tlv(const char *name, const Record *record, std::uint8_t *buf, std::uint32_t buf_cap,
                                std::uint32_t record_len, std::uint32_t *written, std::uint32_t flags) {
        return reported(name,
                        tlvu_table_convert_struct_to_tlv(buf, buf_cap, table, record, record_len, written, flags));
    }

    static std::uint32_t get_tlv_sz(const Record *record) { return tlvu_table_size(table, record); }

    // The size that a sizing call gave, or -1 when it failed, which is reported.
    [[nodiscard]] static std::int32_t size_or_failed(const char *name, std::uint32_t code, std::uint32_t size) {
        return reported(name, code) != 0 ? -1 : static_cast<std::int32_t>(size);
    }

    // The encoding's own header bounds it (length 0): the caller has nothing else to offer.
    static std::int32_t get_struct_sz(const char *name, const std::uint8_t *tlv) {
        std::uint32_t size = 0;
        const std::uint32_t code = tlvu_table_get_struct_size_from_tlv(&size, tlv, 0, table);
        return size_or_failed(name, code, size);
    }

    // The bounded forms, for peer bytes: the real length goes to the engine, which then reads
    // nothing outside tlv[0, tlv_len). A length of 0 would tell it to trust the encoding's
    // header instead, and no encoding fits in no bytes: it is refused here.
    [[nodiscard]] static std::uint32_t struct_size_within(std::uint32_t &size, const std::uint8_t *tlv,
                                                          std::uint32_t tlv_len) {
        if (tlv_len == 0) return SPAN_ERR_MSG_TOO_SHORT;
        return tlvu_table_get_struct_size_from_tlv(&size, tlv, tlv_len, table);
    }

    static std::int32_t get_struct_sz_len(const char *name, const std::uint8_t *tlv, std::uint32_t tlv_len) {
        std::uint32_t size = 0;
        const std::uint32_t code = struct_size_within(size, tlv, tlv_len);
        return size_or_failed(name, code, size);
    }

    // Sizes the record from the encoding first, so that one needing more than the caller's
    // record_cap bytes is refused before the decode writes anything; the decode writes no more
    // than that size (the engine's promise), so never past record_cap.
    static std::uint32_t to_struct_cap(const char *name, void **record_ref, const std::uint8_t *tlv,
                                       std::uint32_t tlv_len, std::uint32_t record_cap, std::uint32_t flags) {
        std::uint32_t needed = 0;
        std::uint32_t code = struct_size_within(needed, tlv, tlv_len);
        if (code == 0 && needed > record_cap) code = SPAN_ERR_RECORD_TOO_SMALL;
        if (code == 0) code = tlvu_table_convert_tlv_to_struct(record_ref, tlv, tlv_len, table, flags);
        return reported(name, code);
    }

    static std::uint32_t get_field(const std::uint8_t *tlv, std::uint32_t tlv_len, std::uint32_t field_num,
                                   void *out, std::uint32_t *out_len) {
        return tlvu_get_field(tlv, tlv_len, field_num, out, out_len, table);
    }

    static std::uint32_t field_itr_init(tlvu_field_itr_t *itr, const std::uint8_t *tlv, std::uint32_t tlv_len,
                                        std::uint32_t field_min, std::uint32_t field_max) {
        return tlvu_field_itr_init(itr, tlv, tlv_len, table, field_min, field_max);
    }

    static std::uint32_t field_get_next(tlvu_field_itr_t *itr, tlvu_field_t *field) {
        return tlvu_field_itr_get_next(itr, field);
    }
};

// The session hardware-programming adapters' decoding. The record is neither reset nor read
// here: with TLVU_DECODE_INIT (1) the table's initialiser gives the defaults before the fields
// that the encoding carries.
std::uint32_t decode_with_defaults(const std::uint8_t *tlv, std::uint32_t tlv_len, span_ssn_hw_prg_info_t *info) {
    void *record = info;
    return span_ssn_hw_prg_info_to_struct(&record, tlv, tlv_len, TLVU_DECODE_INIT);
}

}  // namespace
}  // namespace span

// The exported names, from the one list of records (tlv_records.h); each prints under its own
// name. Every definition meets the prototype that span_utils.h writes out for it: C linkage
// allows one signature per name, so a definition that differs does not compile.
#define SPAN_TLV_DEFINE_OPS(prefix, type, table)                                                                \
    uint32_t prefix##_to_struct(void **record_ref, const uint8_t *tlv, uint32_t tlv_len, uint32_t flags) {       \
        return span::tlv_family<type>::to_struct(#prefix "_to_struct", record_ref, tlv, tlv_len, flags);         \
    }                                                                                                           \
    uint32_t prefix##_to_tlv(const type *record, uint8_t *buf, uint32_t buf_cap, uint32_t record_len,            \
                             uint32_t *written, uint32_t flags) {                                               \
        return span::tlv_family<type>::to_tlv(#prefix "_to_tlv", record, buf, buf_cap, record_len, written,     \
                                              flags);                                                           \
    }                                                                                                           \
    uint32_t prefix##_get_tlv_sz(const type *record) { return span::tlv_family<type>::get_tlv_sz(record); }      \
    int32_t prefix##_get_struct_sz(const uint8_t *tlv) {                                                        \
        return span::tlv_family<type>::get_struct_sz(#prefix "_get_struct_sz", tlv);                            \
    }                                                                                                           \
    uint32_t prefix##_get_field(const uint8_t *tlv, uint32_t tlv_len, uint32_t field_num, void *out,            \
                                uint32_t *out_len) {                                                            \
        return span::tlv_family<type>::get_field(tlv, tlv_len, field_num, out, out_len);                        \
    }                                                                                                           \
    uint32_t prefix##_field_itr_init(struct tlvu_field_itr *itr, const uint8_t *tlv, uint32_t tlv_len,          \
                                     uint32_t field_min, uint32_t field_max) {                                  \
        return span::tlv_family<type>::field_itr_init(itr, tlv, tlv_len, field_min, field_max);                 \
    }                                                                                                           \
    uint32_t prefix##_field_get_next(struct tlvu_field_itr *itr, struct tlvu_field *field) {                    \
        return span::tlv_family<type>::field_get_next(itr, field);                                              \
    }

#define SPAN_TLV_DEFINE_BOUNDED_OPS(prefix, type, table)                                                        \
    int32_t prefix##_get_struct_sz_len(const uint8_t *tlv, uint32_t tlv_len) {                                  \
        return span::tlv_family<type>::get_struct_sz_len(#prefix "_get_struct_sz_len", tlv, tlv_len);           \
    }

extern "C" {

SPAN_TLV_RECORDS(SPAN_TLV_DEFINE_OPS)
SPAN_TLV_RECORDS(SPAN_TLV_DEFINE_BOUNDED_OPS)

uint32_t span_hw_counters_payload_to_struct_cap(void **record_ref, const uint8_t *tlv, uint32_t tlv_len,
                                                uint32_t record_cap, uint32_t flags) {
    return span::tlv_family<span_hw_counters_payload_t>::to_struct_cap("span_hw_counters_payload_to_struct_cap",
                                                                       record_ref, tlv, tlv_len, record_cap, flags);
}

uint32_t span_set_ssn_hw_prg_info_to_struct(const uint8_t *tlv, span_ssn_hw_prg_info_t *info) {
    return span::decode_with_defaults(tlv, span_ssn_hw_prg_info_get_tlv_sz(info), info);
}

uint32_t span_set_ssn_hw_prg_info_to_struct_len(const uint8_t *tlv, uint32_t tlv_len, span_ssn_hw_prg_info_t *info) {
    if (tlv == nullptr || info == nullptr) return SPAN_ERR_NULL_ARG;
    return span::decode_with_defaults(tlv, tlv_len, info);
}

uint32_t span_set_ssn_hw_prg_info_to_tlv(const span_ssn_hw_prg_info_t *record, uint8_t *buf, uint32_t buf_cap,
                                         uint32_t record_len, uint32_t *written, uint32_t flags) {
    return span_ssn_hw_prg_info_to_tlv(record, buf, buf_cap, record_len, written, flags);
}

uint32_t span_get_ssn_if_hw_prg_info_get_tlv_sz(const span_ssn_if_hw_prg_info_t *record) {
    return span_ssn_if_hw_prg_info_get_tlv_sz(record);
}

uint32_t span_set_ssn_if_hw_prg_info_to_tlv(const span_ssn_if_hw_prg_info_t *record, uint8_t *buf,
                                            uint32_t buf_cap, uint32_t record_len, uint32_t *written,
                                            uint32_t flags) {
    return span_ssn_if_hw_prg_info_to_tlv(record, buf, buf_cap, record_len, written, flags);
}

}  // extern "C"
