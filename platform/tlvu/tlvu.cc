// TLV utility library: not written yet. Every operation refuses (1) so that processes that
// load libspan_utils.so link and run; the table-driven engine replaces this file.
#include "tlvu/tlvu.h"

#include <cstdarg>
#include <cstdio>

#define TLVU_EXPORT __attribute__((visibility("default")))

extern "C" {

TLVU_EXPORT uint32_t tlvu_table_convert_tlv_to_struct(void **, const uint8_t *, uint32_t, const tlvu_table_t *,
                                                      uint32_t) {
    return 1;
}
TLVU_EXPORT uint32_t tlvu_table_convert_struct_to_tlv(uint8_t *, uint32_t, const tlvu_table_t *, const void *,
                                                      uint32_t, uint32_t *, uint32_t) {
    return 1;
}
TLVU_EXPORT uint32_t tlvu_table_size(const tlvu_table_t *, const void *) { return 0; }
TLVU_EXPORT uint32_t tlvu_table_get_struct_size_from_tlv(uint32_t *, const uint8_t *, uint32_t,
                                                         const tlvu_table_t *) {
    return 1;
}
TLVU_EXPORT uint32_t tlvu_get_field(const uint8_t *, uint32_t, uint32_t, void *, uint32_t *, const tlvu_table_t *) {
    return 1;
}
TLVU_EXPORT uint32_t tlvu_field_itr_init(tlvu_field_itr_t *, const uint8_t *, uint32_t, const tlvu_table_t *,
                                         uint32_t, uint32_t) {
    return 1;
}
TLVU_EXPORT uint32_t tlvu_field_itr_get_next(tlvu_field_itr_t *, tlvu_field_t *) { return 1; }
TLVU_EXPORT int tlvu_error_print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(stderr, format, args);
    va_end(args);
    return n;
}

}  // extern "C"
