/* TLV utility library: a table-driven encoder and decoder of records.
 *
 * A record is described by a descriptor table (tlvu_table_t): a header of four words followed
 * by one entry per field, in rising field-number order, ended by a terminator entry whose field
 * number is TLVU_FIELD_END. The engine knows nothing of a record but what its table says.
 *
 * Trust: descriptor tables and callers' records are trusted; encodings are not. Every length
 * and count read from an encoding is checked, with arithmetic that cannot overflow, before it
 * is used: a reader never reads outside the bytes it is given, and a decode never writes
 * outside the record that its table describes. Records are read and written byte by byte, so
 * they may lie at any address. The engine allocates nothing, keeps no state between calls and
 * takes no lock: it is re-entrant, and any number of threads may use it on distinct records.
 *
 * This header is C99 or later, and C++11 or later with GCC or clang (the tables' flexible
 * array member is their extension there), clean under -pedantic.
 *
 * ==== Wire format ====
 *
 * Every integer on the wire is unsigned and big-endian, whatever the host. Nothing is padded or
 * aligned: a header or a value may begin at any byte.
 *
 * An encoding is one record header followed by the record's fields:
 *
 *      0                   1                   2                   3
 *      0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
 *     +---------------+---------------+---------------+---------------+
 *     |   0x54 ('T')  |   0x56 ('V')  | version: 0x01 |  spare: 0x00  |  record header,
 *     +---------------+---------------+---------------+---------------+  8 bytes
 *     |        fields length: the bytes that follow this header       |
 *     +===============+===============+===============+===============+
 *     |                          field number                         |  field header,
 *     +---------------+---------------+---------------+---------------+  8 bytes
 *     |          value length: the bytes that follow this header      |
 *     +---------------+---------------+---------------+---------------+
 *     |                 value: value-length bytes ...                 |
 *     +---------------+---------------+---------------+---------------+
 *     |                    the next field header ...                  |
 *
 * An encoding therefore occupies 8 + fields-length bytes and bounds itself: a reader needs no
 * length from elsewhere.
 *
 * Fields. An encoder writes one field for every entry of the table, in table order, so field
 * numbers rise strictly; a field's number is its entry's. The value, by the entry's kind:
 *
 *   TLVU_KIND_SINGLE, no nested table: the integer, elem_size bytes (1, 2 or 4), big-endian.
 *   TLVU_KIND_SINGLE, nested table:    the nested record's fields, framed exactly as above
 *                                      (field headers and values) but with no record header:
 *                                      the field's value length bounds them.
 *   TLVU_KIND_ARRAY:                   total_size / elem_size elements, packed (below), back to
 *                                      back.
 *   TLVU_KIND_COUNTED:                 an element count n (4 bytes), then n elements, packed,
 *                                      back to back:
 *
 *        +---------------+-----------+-----------+-----+-------------+
 *        | n (4 bytes)   | element 0 | element 1 | ... | element n-1 |  value length = 4 + n * P
 *        +---------------+-----------+-----------+-----+-------------+
 *
 * Packed elements carry no headers of their own. An element without a nested table is the
 * integer of elem_size bytes (1, 2 or 4). An element with a nested table is the values of that
 * table's entries in table order, each packed the same way: an integer as its bytes, a nested
 * single as its packed record, a fixed array as its packed elements. P is the byte count of one
 * packed element. A counted array never stands inside a packed element.
 *
 * So a byte array (elements of 1 byte) is its bytes as they are, and an array of n 4-byte
 * counters is 4 * n bytes of big-endian integers.
 *
 * Example, a record of one 4-byte field (number 1) holding 0x01020304, 20 bytes in all:
 *
 *     54 56 01 00  00 00 00 0c | 00 00 00 01  00 00 00 04  01 02 03 04
 *     record header, fields 12 | field 1, value of 4 bytes, the value
 *
 * Sizes. Every entry is always written and no integer has a variable width, so the length of an
 * encoding depends only on the table, except for counted arrays (4 + n * P bytes of value).
 *
 * ==== Reading an encoding ====
 *
 * The readers (tlvu_table_convert_tlv_to_struct, tlvu_table_get_struct_size_from_tlv,
 * tlvu_get_field, the field walk) refuse, with the code given:
 *   - fewer bytes than the record header needs, or 8 + fields length beyond the
 *     length given                                                     TLVU_ERR_TRUNCATED
 *   - a record header whose first four bytes are not 54 56 01 00       TLVU_ERR_BAD_HEADER
 *   - within a field list (the record's, or a nested record's value): fewer bytes left than a
 *     field header, or a value length beyond the bytes left           TLVU_ERR_TRUNCATED
 *   - a field number of 0, or one not greater than the number before it
 *     in the same list (repeated or out of order)                      TLVU_ERR_FIELD_NUMBER
 *   - a field that the table knows whose value length is not what its entry requires: an
 *     integer elem_size, a fixed array (total_size / elem_size) * P,
 *     a counted array at least 4                                       TLVU_ERR_FIELD_LENGTH
 *   - a counted array whose value length is not 4 + n * P              TLVU_ERR_COUNT
 *   - a counted array whose record would exceed 2^31 - 1 bytes         TLVU_ERR_TOO_BIG
 * Field numbers that the table does not have are skipped, in the record and in nested records.
 * Bytes after the end of the encoding are never read.
 *
 * ==== Tables the engine accepts ====
 *
 * Kinds 1, 3 and 5; integers of 1, 2 or 4 bytes; elements of at least one byte; nested tables
 * up to TLVU_MAX_DEPTH deep (the outermost table is depth 0). A counted array only in the outermost table, as its last entry,
 * at the offset that equals the table's record size (its elements follow the record's head),
 * with a nested table that describes the element and a count callback. A table that breaks
 * these rules is refused with TLVU_ERR_TABLE when an operation reaches the entry concerned.
 *
 * ==== Evolution: peers of another version ====
 *
 * Processes are upgraded one at a time, so for as long as an upgrade takes, an encoding is
 * often read with a table of another version than the one it was written with. Both sides
 * keep understanding each other when a table changes only in this way:
 *   - a new field entry whose number is above every number the table has ever had, in the
 *     outermost table or in the table of a nested single (a record framed by field headers).
 *     The record grows to hold it; an element size that is a nested single's record size grows
 *     with it, which the wire never carries.
 * Every other change breaks peers of other versions:
 *   - removing a field, renumbering one, or reusing a number that a removed field had (a
 *     reader of the other version takes the value for the field it knows by that number);
 *   - changing a field's kind, the element size of an integer or of an array's element, or a
 *     fixed array's total size (a known field of an unexpected length fails the whole decode);
 *   - pointing a field at another nested table, or giving or taking away its nested table;
 *   - any new field in a table whose records travel packed, as elements of an array (packed
 *     elements carry no field numbers, so a reader cannot skip what it does not know);
 *   - moving the counted array (another number, or no longer the last entry) or changing its
 *     element.
 *
 * What a reader does with an encoding of another version:
 *   - Unknown fields, numbers that its table lacks, in the record or inside a nested record's
 *     value: framed and numbered as every field must be (the checks of "Reading an encoding"),
 *     then skipped. The field walk yields them with a null desc; tlvu_get_field cannot fetch
 *     them (TLVU_ERR_NOT_FOUND).
 *   - Missing fields, entries that the encoding does not carry: never written. With
 *     TLVU_DECODE_INIT they keep the initialisers' values, without it what the record held;
 *     tlvu_get_field reports TLVU_ERR_NOT_FOUND; the walk passes over them.
 *   - The encoding's length: its own record header's, TLVU_RECORD_HEADER_BYTES plus the fields
 *     length. A caller that knows only where an encoding begins hands over every byte that it
 *     may read (the rest of its buffer or message), never the size that its own table gives a
 *     record: a newer peer's encoding is longer than that, an older one's shorter.
 *   - A record header of another format version (byte 2 not 0x01; a spare byte 3 that is not
 *     0x00 alike): refused with TLVU_ERR_BAD_HEADER before anything is written, initialisers
 *     included. Version 0x02 is refused too, not read as 0x01: a new version number is only
 *     ever spent on a change that the field numbers above cannot carry (another framing,
 *     another meaning of a value), which a version 0x01 reader would turn into wrong values
 *     without a word. Bringing in a version therefore takes two upgrades: every process learns
 *     to read it, then writers start writing it.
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

/* Bytes of a record header: an encoding occupies these plus its fields length. */
#define TLVU_RECORD_HEADER_BYTES 8u

/* Bytes of a field header (number, value length): a field occupies these plus its value. */
#define TLVU_FIELD_HEADER_BYTES 8u

/* The first four bytes of every record header, read as one big-endian word: 'T', 'V', the
 * format version 0x01 and the spare byte 0x00. */
#define TLVU_RECORD_MAGIC 0x54560100u

/* Deepest nesting of tables that the engine follows (the outermost table is depth 0). */
#define TLVU_MAX_DEPTH 8u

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
    const char *type_name;  /* NUL-terminated; the engine does not read it */
    tlvu_init_fn init;      /* or null */
    uint32_t reserved3;     /* 0 */
} tlvu_table_header_t;

/* A descriptor table: the header, then the entries and the terminator. */
typedef struct tlvu_table {
    tlvu_table_header_t header;
#if defined(__cplusplus)
    /* C++ has no flexible array member: GCC and clang take C's as an extension, which clang's
     * -pedantic reports even under __extension__. The layout is C's either way. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif
    __extension__ tlvu_field_desc_t fields[];
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#else
    tlvu_field_desc_t fields[];
#endif
} tlvu_table_t;

/* ---- Results ------------------------------------------------------------------------------
 * 0 is success. Every other result is one of these codes; none is 0 and none is ever combined
 * with another.
 */
#define TLVU_ERR_NULL_ARG 0x544C0001u     /* a pointer that the operation needs is null */
#define TLVU_ERR_FLAGS 0x544C0002u        /* flag bits that the operation does not know */
#define TLVU_ERR_TRUNCATED 0x544C0003u    /* the input ends inside a header or a value */
#define TLVU_ERR_BAD_HEADER 0x544C0004u   /* not a record header of this format or version */
#define TLVU_ERR_FIELD_NUMBER 0x544C0005u /* field number 0, repeated, or out of order */
#define TLVU_ERR_FIELD_LENGTH 0x544C0006u /* a known field's value length does not fit its entry */
#define TLVU_ERR_COUNT 0x544C0007u        /* a counted array disagrees with its length or record */
#define TLVU_ERR_TOO_BIG 0x544C0008u      /* a size beyond what the format or a record can hold */
#define TLVU_ERR_NO_SPACE 0x544C0009u     /* the output does not fit the capacity given */
#define TLVU_ERR_RECORD_SHORT 0x544C000Au /* record_len is less than the bytes the encoder reads */
#define TLVU_ERR_INIT 0x544C000Bu         /* an initialiser returned non-zero */
#define TLVU_ERR_NOT_FOUND 0x544C000Cu    /* no such field in the table, or in the encoding */
#define TLVU_ERR_TABLE 0x544C000Du        /* the table describes what the engine does not accept */
#define TLVU_ITR_END 0x544C0100u          /* not a fault: the field walk is over */

/* ---- Decode flags ------------------------------------------------------------------------ */

/* Run the initialisers before any field is decoded, so that fields the encoding does not carry
 * hold their initial values: first the table's own on the record, then, in table order and
 * outermost first, that of each nested table of a single field on its nested record. They run
 * once the record header has passed its checks, so a refused header leaves the record as it
 * was. Elements of arrays are not initialised: the packed form writes every field of theirs.
 * Without the flag the fields that the encoding does not carry keep what the record held. */
#define TLVU_DECODE_INIT 1u

/* ---- Walking the fields of an encoding --------------------------------------------------- */

/* Iterator state, owned by the caller and set up by tlvu_field_itr_init; its members are the
 * engine's, but `next` may be read: it says where the walk stands. It points into the encoding,
 * which must outlive the walk.
 *
 * Where a refusal happened: when tlvu_field_itr_init or tlvu_field_itr_get_next returns an error
 * code, `next` points at the header that was refused, whichever check refused it: the record
 * header (`tlv` itself) for a refusal of tlvu_field_itr_init, and for a refusal of a step the
 * header of the field that it refused (its framing, its number, or its value's length or count).
 * The refusal's offset in the encoding is therefore next - tlv. Every further step returns the
 * same code and leaves `next` where it is. When the walk is over (TLVU_ITR_END), `next` is the
 * end of the encoding. */
typedef struct tlvu_field_itr {
    const tlvu_table_t *table;
    const uint8_t *next; /* the next field header, or the refused header (above) */
    uint32_t left;       /* bytes from `next` to the end of the encoding */
    uint32_t last_num;   /* number of the field before, 0 at the start */
    uint32_t hint;       /* index of the table entry where the next search starts */
    uint32_t field_min;
    uint32_t field_max;
    uint32_t status;     /* 0 while the walk goes on, else what every further step returns */
} tlvu_field_itr_t;

/* One field as the walk yields it. */
typedef struct tlvu_field {
    uint32_t field_num;                /* the field's number on the wire */
    const tlvu_field_desc_t *desc;     /* its table entry, or null for a number the table lacks */
    const uint8_t *value;              /* its value bytes, as they are on the wire */
    uint32_t value_len;                /* their count */
} tlvu_field_t;

/* ---- Operations ----------------------------------------------------------------------------
 * Every length is in bytes. `table` is the record's descriptor table.
 */

/* Decodes the encoding in tlv[0, tlv_len) into the record whose address *record_ref holds.
 * The engine reads *record_ref once, never changes it and keeps nothing of it; it writes only
 * that record: each decoded field at its offset, the initialisers' work (TLVU_DECODE_INIT),
 * and for a counted array n * elem_size bytes from its offset, the n of the encoding, so never
 * more than tlvu_table_get_struct_size_from_tlv reports for it. After the last field, a table
 * with a counted array requires the count callback to return the n decoded (0 when the
 * encoding carries no array), so the record never claims elements that were not written.
 * `flags`: TLVU_DECODE_* bits. On failure the record holds the initialisers' work and the
 * fields decoded before the fault.
 * 0, or TLVU_ERR_NULL_ARG (record_ref, *record_ref, tlv or table null), TLVU_ERR_FLAGS,
 * TLVU_ERR_INIT, TLVU_ERR_TABLE, TLVU_ERR_COUNT, or a code of "Reading an encoding". */
uint32_t tlvu_table_convert_tlv_to_struct(void **record_ref, const uint8_t *tlv, uint32_t tlv_len,
                                          const tlvu_table_t *table, uint32_t flags);

/* Encodes the record at `record` into buf[0, buf_cap), writing no byte at or beyond
 * buf + buf_cap. `record_len` is the bytes readable at `record`: at least the table's record
 * size, plus n * elem_size for a counted array of n elements (n from the count callback).
 * *written (when not null) receives the length of the encoding, or 0 on failure; on failure
 * the contents of buf[0, buf_cap) are unspecified. `flags` must be 0.
 * 0, or TLVU_ERR_NULL_ARG (buf, table or record null), TLVU_ERR_FLAGS, TLVU_ERR_RECORD_SHORT,
 * TLVU_ERR_NO_SPACE, TLVU_ERR_TOO_BIG (a record with its counted array over 2^31 - 1 bytes,
 * which no decoder would accept), TLVU_ERR_TABLE. */
uint32_t tlvu_table_convert_struct_to_tlv(uint8_t *buf, uint32_t buf_cap, const tlvu_table_t *table,
                                          const void *record, uint32_t record_len, uint32_t *written,
                                          uint32_t flags);

/* The length of the record's encoding, the same that the encoder reports; it reads the record
 * only through a counted array's count callback. 0 when table or record is null, and for every
 * record that the encoder refuses whatever room it is given: the table is not accepted, a
 * counted array makes the record exceed 2^31 - 1 bytes, or the length would exceed 2^32 - 1. */
uint32_t tlvu_table_size(const tlvu_table_t *table, const void *record);

/* The bytes that a record needs to hold the encoding at `tlv`: the table's record size, plus
 * n * elem_size for the counted array of n elements that the encoding carries. `tlv_len`
 * bounds the read; 0 means that the encoding's own header bounds it, and the caller vouches
 * that its 8 + fields-length bytes are readable. Checks the record header, the framing and
 * numbers of the record's fields, the length of each field that the table knows, and a counted
 * array's count against its length; nested records' contents are left to the decoder.
 * *size is written only on success.
 * 0, or TLVU_ERR_NULL_ARG (size, tlv or table null), TLVU_ERR_TABLE, or a code of "Reading an
 * encoding". */
uint32_t tlvu_table_get_struct_size_from_tlv(uint32_t *size, const uint8_t *tlv, uint32_t tlv_len,
                                             const tlvu_table_t *table);

/* Copies field `field_num` of the encoding in tlv[0, tlv_len) into `out`, in host form and laid
 * out as the field lies in its record: an integer as elem_size bytes in host order; a nested
 * record as elem_size bytes with its fields decoded and its other bytes zero (no initialiser
 * runs); a fixed array as total_size bytes; a counted array as n * elem_size bytes.
 * *out_len holds the capacity of `out` on entry, and on return the bytes written, or on
 * TLVU_ERR_NO_SPACE the bytes needed (nothing is written then).
 * 0, or TLVU_ERR_NULL_ARG (tlv, out, out_len or table null), TLVU_ERR_NOT_FOUND (the table has
 * no field `field_num`, or the encoding does not carry it), TLVU_ERR_NO_SPACE, TLVU_ERR_TABLE,
 * or a code of "Reading an encoding". */
uint32_t tlvu_get_field(const uint8_t *tlv, uint32_t tlv_len, uint32_t field_num, void *out,
                        uint32_t *out_len, const tlvu_table_t *table);

/* Starts a walk over the fields of the encoding in tlv[0, tlv_len) whose numbers lie in
 * [field_min, field_max] (field_max 0: no upper bound). Checks the record header; when it
 * fails, the iterator (if not null) keeps the code and every step returns it.
 * 0, or TLVU_ERR_NULL_ARG (itr, tlv or table null), TLVU_ERR_TRUNCATED, TLVU_ERR_BAD_HEADER. */
uint32_t tlvu_field_itr_init(tlvu_field_itr_t *itr, const uint8_t *tlv, uint32_t tlv_len,
                             const tlvu_table_t *table, uint32_t field_min, uint32_t field_max);

/* Yields the next field of the walk into *field, in wire order, numbers that the table lacks
 * included (desc null). Every field passed over is checked as the decoder checks it. Returns 0,
 * TLVU_ITR_END when the walk is over, TLVU_ERR_NULL_ARG (itr or field null), or a code of
 * "Reading an encoding" (or TLVU_ERR_TABLE); once it has returned anything but 0, every further
 * step returns the same. */
uint32_t tlvu_field_itr_get_next(tlvu_field_itr_t *itr, tlvu_field_t *field);

/* printf-style: writes the formatted line to standard error; returns what fprintf returns. */
int tlvu_error_print(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_TLVU_H */
