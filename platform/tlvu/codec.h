// The codec: records to field lists and back by their descriptor tables, one routine per form
// of entry (entry_plan), and the checks that the readers of an encoding share.
#ifndef PLATFORM_TLVU_CODEC_H
#define PLATFORM_TLVU_CODEC_H

#include <cstdint>

#include "tlvu/cursor.h"
#include "tlvu/plan.h"
#include "tlvu/tlvu.h"

namespace tlvu {

inline constexpr std::uint64_t kMaxRecordBytes = 0x7FFFFFFF;    // what a signed 32-bit size can report
inline constexpr std::uint64_t kMaxEncodingBytes = 0xFFFFFFFF;  // what a 32-bit length can hold

// Decodes the record's fields (TLVU_DECODE_* flags), then holds the record's count of a counted
// array to the elements decoded.
[[nodiscard]] std::uint32_t decode(reader fields, const tlvu_table_t &table, std::uint8_t *record,
                                   std::uint32_t flags);

// Encodes the record, its header and its fields, into `out`; `written` (when not null) receives
// the bytes of the encoding, and is left as it was on an error.
[[nodiscard]] std::uint32_t encode(writer out, const tlvu_table_t &table, const std::uint8_t *record,
                                   std::uint32_t record_len, std::uint32_t *written);

// The bytes of the record's encoded fields, or what keeps the encoder from writing them: the
// table (TLVU_ERR_TABLE), a record too big to decode (TLVU_ERR_TOO_BIG), a length that no
// 32-bit field can give (TLVU_ERR_NO_SPACE).
[[nodiscard]] std::uint32_t fields_bytes(const tlvu_table_t &table, const std::uint8_t *record, std::uint64_t &bytes);

// The entry of field `number`, searched from table.fields[hint] on: tables list their entries in
// rising numbers and encodings carry them in rising order, so each search resumes where the one
// before stopped. Null for a number that the table lacks.
[[nodiscard]] const tlvu_field_desc_t *find_entry(const tlvu_table_t &table, std::uint32_t number,
                                                  std::uint32_t &hint);

// A field of the outermost list, whose entry `e` is, checked as the decoder checks it before it
// stores anything; `elements` receives a counted array's n. A nested record's fields are left to
// its decode.
[[nodiscard]] std::uint32_t check_field(const tlvu_field_desc_t &e, const tlvu_table_t &table, field f,
                                        std::uint64_t &elements);

// Both of the above for a field `f` of the outermost list, as the readers meet it: `entry`
// receives its entry (null for a number that the table lacks, which is not checked).
[[nodiscard]] std::uint32_t find_and_check(const tlvu_table_t &table, field f, std::uint32_t &hint,
                                           const tlvu_field_desc_t *&entry, std::uint64_t &elements);

// Decodes field `f` of the outermost list, whose entry `e` is, into `at`, laid out as the field
// lies in its record.
[[nodiscard]] std::uint32_t decode_field(const tlvu_field_desc_t &e, const tlvu_table_t &table, field f,
                                         std::uint8_t *at);

}  // namespace tlvu

#endif  // PLATFORM_TLVU_CODEC_H
