// The seven TLV operations of each record and the bounded size query, with the record type
// erased so that one table of test cases can hold all five families.
#ifndef SPAN_TESTS_SUPPORT_TLV_FAMILIES_H
#define SPAN_TESTS_SUPPORT_TLV_FAMILIES_H

#include <cstdint>
#include <ostream>
#include <string>

#include "span_utils.h"
#include "tlvu/tlvu.h"

namespace span_test {

// Lets one parameterised test drive any of five record types through plain function pointers. A
// family pairs a record's descriptor table with its generated operations, and a test passes
// records as raw bytes. Operations whose signatures name no record type are stored directly, while
// the two that take a typed record go through the erased wrappers below, which restore the type
// before calling. The macro builds each entry from the common prefix of the function names, and
// the entries' addresses make up the closing array.
struct family {
    std::string prefix;
    // Its address also identifies the family: a test can compare it with a known table to treat
    // the counted payload apart.
    const tlvu_table_t *table;
    std::uint32_t (*to_struct)(void **, const std::uint8_t *, std::uint32_t, std::uint32_t);
    std::uint32_t (*to_tlv)(const void *, std::uint8_t *, std::uint32_t, std::uint32_t, std::uint32_t *,
                            std::uint32_t);
    std::uint32_t (*get_tlv_sz)(const void *);
    std::int32_t (*get_struct_sz)(const std::uint8_t *);
    std::uint32_t (*get_field)(const std::uint8_t *, std::uint32_t, std::uint32_t, void *, std::uint32_t *);
    std::uint32_t (*field_itr_init)(tlvu_field_itr_t *, const std::uint8_t *, std::uint32_t, std::uint32_t,
                                    std::uint32_t);
    std::uint32_t (*field_get_next)(tlvu_field_itr_t *, tlvu_field_t *);
    std::int32_t (*get_struct_sz_len)(const std::uint8_t *, std::uint32_t);
};

// GoogleTest finds this by argument-dependent lookup, so a failure message shows the prefix
// instead of the object's raw bytes.
inline void PrintTo(const family &f, std::ostream *os) { *os << f.prefix; }

// The operation is a template argument, so each instantiation is a real function with the family's
// signature. Casting the typed function pointer and calling through it would be undefined
// behaviour.
template <class R, std::uint32_t (*F)(const R *, std::uint8_t *, std::uint32_t, std::uint32_t, std::uint32_t *,
                                      std::uint32_t)>
std::uint32_t erased_to_tlv(const void *record, std::uint8_t *buf, std::uint32_t cap, std::uint32_t len,
                            std::uint32_t *written, std::uint32_t flags) {
    return F(static_cast<const R *>(record), buf, cap, len, written, flags);
}

template <class R, std::uint32_t (*F)(const R *)>
std::uint32_t erased_get_tlv_sz(const void *record) {
    return F(static_cast<const R *>(record));
}

// The prefix is spelled out as text, independently of the tokens that name the functions.
#define SPAN_TEST_FAMILY(prefix_text, prefix, type, table)                                                    \
    ::span_test::family {                                                                                    \
        prefix_text, &table, prefix##_to_struct, ::span_test::erased_to_tlv<type, prefix##_to_tlv>,           \
            ::span_test::erased_get_tlv_sz<type, prefix##_get_tlv_sz>, prefix##_get_struct_sz,              \
            prefix##_get_field, prefix##_field_itr_init, prefix##_field_get_next, prefix##_get_struct_sz_len  \
    }

// Inline gives one object across the test sources that include this header. An including file's
// own case tables, defined after it, may copy the family during their initialisation.
inline const family kVsanBitset =
    SPAN_TEST_FAMILY("span_vsan_bitset", span_vsan_bitset, vsan_bitset_t, span_vsan_bitset_tlvu_tbl);
inline const family kSsnIfHwPrgInfo = SPAN_TEST_FAMILY("span_ssn_if_hw_prg_info", span_ssn_if_hw_prg_info,
                                                       span_ssn_if_hw_prg_info_t, span_ssn_if_hw_prg_info_tlvu_tbl);
inline const family kSsnHwPrgInfo = SPAN_TEST_FAMILY("span_ssn_hw_prg_info", span_ssn_hw_prg_info,
                                                     span_ssn_hw_prg_info_t, span_ssn_hw_prg_info_tlvu_tbl);
inline const family kPerModHwCounters =
    SPAN_TEST_FAMILY("span_per_mod_hw_counters", span_per_mod_hw_counters, span_per_mod_hw_counters_t,
                     span_per_mod_hw_counters_tbl);
inline const family kHwCountersPayload =
    SPAN_TEST_FAMILY("span_hw_counters_payload", span_hw_counters_payload, span_hw_counters_payload_t,
                     span_hw_counters_payload_tbl);

#undef SPAN_TEST_FAMILY

// The five, in the order of the header's list of records.
inline const family *const kAllFamilies[] = {&kVsanBitset, &kSsnIfHwPrgInfo, &kSsnHwPrgInfo, &kPerModHwCounters,
                                             &kHwCountersPayload};

}  // namespace span_test

#endif  // SPAN_TESTS_SUPPORT_TLV_FAMILIES_H
