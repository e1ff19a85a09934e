// TLV utility library: the operations that tlvu.h documents, each its arguments' checks over
// the codec. Encodings are read through cursors that know their remaining bytes; records are
// read and written byte-wise.
#include "tlvu/tlvu.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tlvu/codec.h"
#include "tlvu/cursor.h"

// Each exported call refuses bad arguments first, then drives the codec and returns its status
// code; the exceptions are tlvu_table_size, where 0 stands for failure, and the print helper. The
// size query and the field iterator both open the record header, step field by field and check
// each value against the table. The iterator keeps its cursor, last number, table hint and status
// in the caller's struct, so init must run before get_next. tlvu_get_field is a one-number walk on
// that iterator followed by a decode.
#define TLVU_EXPORT __attribute__((visibility("default")))

namespace {

// A walk that refuses a field's value goes back to its header, where every other refusal
// leaves it.
[[gnu::cold, gnu::noinline]] uint32_t refuse_value(tlvu_field_itr_t &itr, const uint8_t *value, uint32_t length,
                                                   uint32_t rc) {
    // The cursor has already moved past the value, so both halves of the step are undone: for a
    // value of 4 bytes, `left` regains 12. The non-zero status then ends the walk.
    itr.next = value - tlvu::kHeaderBytes;
    itr.left += tlvu::kHeaderBytes + length;
    itr.status = rc;
    return rc;
}

}  // namespace

extern "C" {

TLVU_EXPORT uint32_t tlvu_table_convert_tlv_to_struct(void **record_ref, const uint8_t *tlv, uint32_t tlv_len,
                                                      const tlvu_table_t *table, uint32_t flags) {
    using namespace tlvu;
    if (record_ref == nullptr || *record_ref == nullptr || tlv == nullptr || table == nullptr)
        return TLVU_ERR_NULL_ARG;
    if ((flags & ~TLVU_DECODE_INIT) != 0) return TLVU_ERR_FLAGS;
    reader fields;
    // The record header's length, not tlv_len, bounds the fields: with 30 bytes given and a header
    // length of 12, the last 10 bytes are never read.
    if (const uint32_t rc = open_encoding(tlv, tlv_len, false, fields); rc != 0) return rc;
    return decode(fields, *table, static_cast<uint8_t *>(*record_ref), flags);
}

TLVU_EXPORT uint32_t tlvu_table_convert_struct_to_tlv(uint8_t *buf, uint32_t buf_cap, const tlvu_table_t *table,
                                                      const void *record, uint32_t record_len, uint32_t *written,
                                                      uint32_t flags) {
    using namespace tlvu;
    // Cleared before the first check, because encode leaves it as it was on an error; a failed
    // call thus reports 0 bytes.
    if (written != nullptr) *written = 0;
    if (buf == nullptr || table == nullptr || record == nullptr) return TLVU_ERR_NULL_ARG;
    if (flags != 0) return TLVU_ERR_FLAGS;
    // A longer record is accepted, since a counted array's elements lie from record_size on;
    // record_len goes along to encode.
    if (record_len < table->header.record_size) return TLVU_ERR_RECORD_SHORT;
    return encode({buf, buf_cap}, *table, static_cast<const uint8_t *>(record), record_len, written);
}

TLVU_EXPORT uint32_t tlvu_table_size(const tlvu_table_t *table, const void *record) {
    using namespace tlvu;
    if (table == nullptr || record == nullptr) return 0;
    uint64_t fields = 0;
    // 0 for whatever the encoder refuses to write, whatever room it is given.
    if (fields_bytes(*table, static_cast<const uint8_t *>(record), fields) != 0) return 0;
    // The sum fits 32 bits only while the fields take at most 0xFFFFFFF7 bytes. A record with no
    // fields still gives 8, so 0 can only mean failure.
    return fields <= kMaxEncodingBytes - kHeaderBytes ? static_cast<uint32_t>(kHeaderBytes + fields) : 0;
}

TLVU_EXPORT uint32_t tlvu_table_get_struct_size_from_tlv(uint32_t *size, const uint8_t *tlv, uint32_t tlv_len,
                                                         const tlvu_table_t *table) {
    using namespace tlvu;
    if (size == nullptr || tlv == nullptr || table == nullptr) return TLVU_ERR_NULL_ARG;
    reader r;
    // A tlv_len of 0 makes the header's own length the bound, so the caller must then have at
    // least a whole header readable at `tlv`.
    if (const uint32_t rc = open_encoding(tlv, tlv_len, tlv_len == 0, r); rc != 0) return rc;
    uint64_t record_bytes = table->header.record_size;
    // Starting at 0 makes a field numbered 0 an error, as each number must exceed the one before.
    uint32_t last_number = 0;
    uint32_t hint = 0;
    while (r.left != 0) {
        field f;
        if (const uint32_t rc = r.next_field(last_number, f); rc != 0) return rc;
        const tlvu_field_desc_t *e;
        uint64_t elements = 0;
        if (const uint32_t rc = find_and_check(*table, f, hint, e, elements); rc != 0) return rc;
        // With offset 16, 3 elements and elem_size 12 the record takes 52 bytes; without a counted
        // field it stays at record_size.
        if (e != nullptr && e->kind == TLVU_KIND_COUNTED) record_bytes = e->offset + elements * e->elem_size;
    }
    *size = static_cast<uint32_t>(record_bytes);
    return 0;
}

TLVU_EXPORT uint32_t tlvu_field_itr_init(tlvu_field_itr_t *itr, const uint8_t *tlv, uint32_t tlv_len,
                                         const tlvu_table_t *table, uint32_t field_min, uint32_t field_max) {
    using namespace tlvu;
    if (itr == nullptr) return TLVU_ERR_NULL_ARG;
    *itr = tlvu_field_itr_t{table, tlv, tlv_len, 0, 0, field_min, field_max, TLVU_ERR_NULL_ARG};
    // The status stored just above is already TLVU_ERR_NULL_ARG, so get_next on this iterator
    // returns that error without touching the null pointers.
    if (tlv == nullptr || table == nullptr) return TLVU_ERR_NULL_ARG;
    reader r;
    itr->status = open_encoding(tlv, tlv_len, false, r);
    if (itr->status != 0) return itr->status;
    itr->next = r.at;
    itr->left = r.left;
    return 0;
}

TLVU_EXPORT uint32_t tlvu_field_itr_get_next(tlvu_field_itr_t *itr, tlvu_field_t *field) {
    using namespace tlvu;
    if (itr == nullptr || field == nullptr) return TLVU_ERR_NULL_ARG;
    // The status is sticky: after the end or an error, each later call returns the same code and
    // reads nothing.
    while (itr->status == 0) {
        if (itr->left == 0) {
            itr->status = TLVU_ITR_END;
            break;
        }
        // Stepping a copy leaves itr->next on the offending header when framing or numbering
        // fails.
        reader r{itr->next, itr->left};
        tlvu::field f;
        itr->status = r.next_field(itr->last_num, f);
        if (itr->status != 0) break;
        itr->next = r.at;
        itr->left = r.left;
        // Fields outside the range are checked too: a walk accepts what a decode accepts.
        const tlvu_field_desc_t *e;
        uint64_t elements = 0;
        if (const uint32_t rc = find_and_check(*itr->table, f, itr->hint, e, elements); rc != 0) [[unlikely]]
            return refuse_value(*itr, f.value, f.length, rc);
        // A field_max of 0 means no upper limit. Past the maximum the walk goes on to the end, so
        // a bad later field is still reported.
        if (f.number < itr->field_min || (itr->field_max != 0 && f.number > itr->field_max)) continue;
        *field = tlvu_field_t{f.number, e, f.value, f.length};
        return 0;
    }
    return itr->status;
}

TLVU_EXPORT uint32_t tlvu_get_field(const uint8_t *tlv, uint32_t tlv_len, uint32_t field_num, void *out,
                                    uint32_t *out_len, const tlvu_table_t *table) {
    using namespace tlvu;
    if (tlv == nullptr || out == nullptr || out_len == nullptr || table == nullptr) return TLVU_ERR_NULL_ARG;
    uint32_t hint = 0;
    // A number that the table lacks is not found, even if the encoding carries it; the encoding is
    // not looked at yet.
    const tlvu_field_desc_t *e = find_entry(*table, field_num, hint);
    if (e == nullptr) return TLVU_ERR_NOT_FOUND;
    tlvu_field_itr_t itr;
    if (const uint32_t rc = tlvu_field_itr_init(&itr, tlv, tlv_len, table, field_num, field_num); rc != 0) return rc;
    tlvu_field_t found;
    // Fields ahead of the wanted one are checked on the way, and an error there is returned as it
    // is; fields behind it are not read.
    if (const uint32_t rc = tlvu_field_itr_get_next(&itr, &found); rc != 0)
        return rc == TLVU_ITR_END ? TLVU_ERR_NOT_FOUND : rc;
    const field f{found.field_num, found.value_len, found.value};
    uint64_t elements = 0;
    // The iterator does not hand out the element count, so the check runs again to obtain it for
    // the size below.
    if (const uint32_t rc = check_field(*e, *table, f, elements); rc != 0) return rc;
    // Laid out as in the record: a single's element, a fixed array's total size, n elements.
    const uint64_t needed = e->kind == TLVU_KIND_SINGLE  ? e->elem_size
                            : e->kind == TLVU_KIND_ARRAY ? e->total_size
                                                         : elements * e->elem_size;
    // On entry *out_len is the room in `out`. If 5 elements of 12 bytes meet a room of 40, it
    // becomes 60 and `out` stays untouched, so the caller can retry with enough.
    if (needed > *out_len) {
        *out_len = static_cast<uint32_t>(needed);
        return TLVU_ERR_NO_SPACE;
    }
    auto *at = static_cast<uint8_t *>(out);
    // A nested record's bytes that no field of it covers are zero; no initialiser runs.
    if (e->kind == TLVU_KIND_SINGLE && e->nested != nullptr) std::memset(at, 0, e->elem_size);
    if (const uint32_t rc = decode_field(*e, *table, f, at); rc != 0) return rc;
    *out_len = static_cast<uint32_t>(needed);
    return 0;
}

// The arguments must match `format` as for printf; the result is vfprintf's, negative on an output
// error.
TLVU_EXPORT int tlvu_error_print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(stderr, format, args);
    va_end(args);
    return n;
}

}  // extern "C"
