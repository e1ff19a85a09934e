/* TLV utility library: a table-driven encoder and decoder of records.
 *
 * A record is described by a descriptor table (tlvu_table_t): a header of four words followed
 * by one entry per field, in field-number order, ended by a terminator entry whose field number
 * is TLVU_FIELD_END. The engine knows nothing of a record but what its table says.
 *
 * Trust: descriptor tables and callers' records are trusted; encodings are not.
 *
 * (The wire format, the decoding rules and the error codes are documented below.)
 */
#ifndef PLATFORM_TLVU_H
#define PLATFORM_TLVU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Descriptor tables ------------------------------------------------------------------- */

/* A table's initialiser: puts the record at `record` into its initial state; 0 on success. */
typedef uint32_t (*tlvu_init_fn)(void *record);
/* A counted array's count callback: the number of elements the record at `record` holds. */
typedef uint32_t (*tlvu_count_fn)(const void *record);

/* Field kinds. */
#define TLVU_KIND_SINGLE 1u  /* one element; a nested table makes it a whole record */
#define TLVU_KIND_ARRAY 3u   /* total_size / elem_size elements */
#define TLVU_KIND_COUNTED 5u /* count_fn(record) elements of the nested table's record */

#define TLVU_FIELD_END 0xFFFFFFFFu /* field number of the terminator entry */

/* One field entry: twelve words, 48 bytes on a 32-bit target. */
typedef struct tlvu_field_desc {
    uint32_t field_num;  /* 1, 2, 3, ... ; TLVU_FIELD_END in the terminator */
    uint32_t elem_size;  /* bytes of one element */
    uint32_t offset;     /* byte offset of the field in the record */
    uint32_t kind;       /* TLVU_KIND_* */
    uint32_t reserved4;  /* 0 */
    uint32_t reserved5;  /* 0 */
    uint32_t reserved6;  /* 0 */
    tlvu_count_fn count_fn;            /* TLVU_KIND_COUNTED only, else null */
    uint32_t reserved8;                /* 0 (all ones in the terminator) */
    uint32_t total_size;               /* elem_size, elem_size * count, or 0 when counted */
    uint32_t reserved10;               /* all ones */
    const struct tlvu_table *nested;   /* the element's table, or null */
} tlvu_field_desc_t;

/* The four header words. */
typedef struct tlvu_table_header {
    uint32_t record_size;   /* bytes of the record (for a counted array: its head) */
    const char *type_name;  /* NUL-terminated */
    tlvu_init_fn init;      /* or null */
    uint32_t reserved3;     /* 0 */
} tlvu_table_header_t;

/* A descriptor table: the header, then the entries and the terminator. */
typedef struct tlvu_table {
    tlvu_table_header_t header;
#if defined(__cplusplus)
    __extension__ tlvu_field_desc_t fields[];
#else
    tlvu_field_desc_t fields[];
#endif
} tlvu_table_t;

/* ---- Decode flags ------------------------------------------------------------------------ */

/* Run the table's initialiser (and those of nested tables) on the record before any field is
 * decoded, so fields that the encoding does not carry hold their initial values. */
#define TLVU_DECODE_INIT 1u

/* ---- Walking the fields of an encoding --------------------------------------------------- */

/* Iterator state, owned by the caller; set up by tlvu_field_itr_init. Its members are the
 * engine's. */
typedef struct tlvu_field_itr {
    const tlvu_table_t *table;
    const uint8_t *next;
    const uint8_t *end;
    uint32_t field_min;
    uint32_t field_max;
} tlvu_field_itr_t;

/* One field as the walk yields it. */
typedef struct tlvu_field {
    uint32_t field_num;                /* the field's number on the wire */
    const tlvu_field_desc_t *desc;     /* its table entry, or null for an unknown number */
    const uint8_t *value;              /* its value bytes, as they are on the wire */
    uint32_t value_len;                /* their count */
} tlvu_field_t;

/* ---- Operations ---------------------------------------------------------------------------- */

/* Decodes tlv[0, tlv_len) into the record whose address *record_ref holds (the engine never
 * changes *record_ref). `flags`: TLVU_DECODE_*. 0 or a TLVU_ERR_* code. */
uint32_t tlvu_table_convert_tlv_to_struct(void **record_ref, const uint8_t *tlv, uint32_t tlv_len,
                                          const tlvu_table_t *table, uint32_t flags);

/* Encodes `record` (record_len readable bytes) into buf[0, buf_cap); *written (when not null)
 * receives the bytes written. `flags` must be 0. 0 or a TLVU_ERR_* code. */
uint32_t tlvu_table_convert_struct_to_tlv(uint8_t *buf, uint32_t buf_cap, const tlvu_table_t *table,
                                          const void *record, uint32_t record_len, uint32_t *written,
                                          uint32_t flags);

/* Bytes of the record's encoding; 0 when it cannot be encoded (a null record, or a size that
 * does not fit 32 bits). */
uint32_t tlvu_table_size(const tlvu_table_t *table, const void *record);

/* Bytes that a record needs to hold the encoding at `tlv`, written to *size. `tlv_len` bounds
 * the read; 0 means the encoding's own header bounds it. 0 or a TLVU_ERR_* code. */
uint32_t tlvu_table_get_struct_size_from_tlv(uint32_t *size, const uint8_t *tlv, uint32_t tlv_len,
                                             const tlvu_table_t *table);

/* Copies field `field_num` of the encoding, in host form, into `out`; *out_len holds the
 * capacity of `out` on entry and the bytes written on return. 0 or a TLVU_ERR_* code. */
uint32_t tlvu_get_field(const uint8_t *tlv, uint32_t tlv_len, uint32_t field_num, void *out,
                        uint32_t *out_len, const tlvu_table_t *table);

/* Starts a walk over the fields of tlv[0, tlv_len) whose numbers lie in [field_min, field_max]
 * (field_max 0: no upper bound). 0 or a TLVU_ERR_* code. */
uint32_t tlvu_field_itr_init(tlvu_field_itr_t *itr, const uint8_t *tlv, uint32_t tlv_len,
                             const tlvu_table_t *table, uint32_t field_min, uint32_t field_max);

/* Yields the next field of the walk into *field: 0, TLVU_ITR_END when the walk is over, or a
 * TLVU_ERR_* code for a malformed encoding. */
uint32_t tlvu_field_itr_get_next(tlvu_field_itr_t *itr, tlvu_field_t *field);

/* printf-style: writes the formatted line to standard error; returns what fprintf returns. */
int tlvu_error_print(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_TLVU_H */
