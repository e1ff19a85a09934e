// Defaults of the session hardware-programming record, and the same operation in the shape of
// a descriptor table's initialiser, through which the TLV engine reaches it.
#include <cstdint>
#include <cstring>

#include "span_assert.h"
#include "span_utils.h"

namespace {

constexpr std::uint8_t kDefaultF3 = 16;
constexpr std::uint8_t kDefaultF4 = 16;
constexpr std::uint32_t kDefaultF7 = 2112;

}  // namespace

extern "C" {

uint32_t span_ssn_hw_prg_info_default_init(span_ssn_hw_prg_info_t *record) {
    if (record == nullptr) {
        span_assert_record_write("span_ssn_hw_prg_info_default_init",
                                 span::assert_line::ssn_hw_prg_info_default_init);
        return SPAN_ERR_NULL_ARG;
    }
    // The previous contents are never read: `tail` and every other field start from zero.
    std::memset(record, 0, sizeof *record);
    record->f3_u8 = kDefaultF3;
    record->f4_u8 = kDefaultF4;
    record->f7_u32 = kDefaultF7;  // a packed member: the compiler stores it byte-safely
    return 0;
}

uint32_t span_ssn_hw_prg_info_tlvu_init(void *record) {
    return span_ssn_hw_prg_info_default_init(static_cast<span_ssn_hw_prg_info_t *>(record));
}

}  // extern "C"
