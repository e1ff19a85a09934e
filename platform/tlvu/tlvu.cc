// TLV utility library: the table-driven engine that tlvu.h documents. Encodings are read through
// cursors that know their remaining bytes; records are read and written byte-wise.
#include "tlvu/tlvu.h"

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "byte_order.h"

#define TLVU_EXPORT __attribute__((visibility("default")))

namespace tlvu {
namespace {

using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

constexpr uint32_t kHeaderBytes = 8;  // a record header and a field header alike
constexpr uint32_t kCountBytes = 4;   // the element count in front of a counted array
constexpr uint8_t kMagic[4] = {0x54, 0x56, 0x01, 0x00};
constexpr uint64_t kMaxRecordBytes = 0x7FFFFFFF;    // what a signed 32-bit size can report
constexpr uint64_t kMaxEncodingBytes = 0xFFFFFFFF;  // what a 32-bit length can hold
constexpr uint64_t kInvalidSize = ~uint64_t{0};

// ---- Integers: host order in records, big-endian on the wire ----------------------------

[[nodiscard]] constexpr bool is_integer_width(uint32_t width) { return width == 1 || width == 2 || width == 4; }

// Most entries are plain runs of integers, in the record and on the wire alike: a single integer
// or a fixed array of them. Their count, or 0 for any other entry.
[[nodiscard]] inline uint32_t plain_integers(const tlvu_field_desc_t &e) {
    if (e.nested != nullptr || !is_integer_width(e.elem_size)) return 0;
    if (e.kind == TLVU_KIND_SINGLE) return 1;
    // The width is 1, 2 or 4, so a shift by width / 2 divides by it, without a divide's latency.
    return e.kind == TLVU_KIND_ARRAY ? e.total_size >> (e.elem_size >> 1) : 0;
}

// One integer between the record (host order) and the wire (big-endian): the same byte swap,
// or none, in either direction.
template <class T>
inline void copy_swapped(uint8_t *dst, const uint8_t *src) {
    T value;
    std::memcpy(&value, src, sizeof value);
    span::store_big(dst, value);
}

inline void copy_integer(uint8_t *dst, const uint8_t *src, uint32_t width) {
    if (width == 1) {
        *dst = *src;
    } else if (width == 2) {
        copy_swapped<std::uint16_t>(dst, src);
    } else {
        copy_swapped<uint32_t>(dst, src);
    }
}

// Byte swaps of whole vectors: a counters array is mostly this loop. The base instruction set
// swaps 16 bytes with shifts (every GNU compiler, no target flags). Where the compiler can build
// a function in two versions and pick one when the library loads (x86-64 GNU ifuncs), a host with
// AVX2 swaps 32 bytes with one byte shuffle, so that the loop keeps up with a plain copy.
// Vectors stay inside the functions, so no vector crosses a call.
using u16x8 = std::uint16_t __attribute__((vector_size(16)));
using u32x4 = uint32_t __attribute__((vector_size(16)));

template <uint32_t Width>
[[gnu::always_inline]] inline void swap_vector(uint8_t *dst, const uint8_t *src) {
    u16x8 halves;
    std::memcpy(&halves, src, sizeof halves);
    halves = (halves << 8) | (halves >> 8);
    if constexpr (Width == 4) {
        u32x4 words;
        std::memcpy(&words, &halves, sizeof words);
        words = (words << 16) | (words >> 16);
        std::memcpy(dst, &words, sizeof words);
    } else {
        std::memcpy(dst, &halves, sizeof halves);
    }
}

// Two vectors a step, then what is left one integer at a time.
template <uint32_t Width, std::size_t VectorBytes, class Swap>
[[gnu::always_inline]] inline void swap_run(uint8_t *dst, const uint8_t *src, std::size_t bytes, Swap swap) {
    std::size_t i = 0;
    for (; i + 2 * VectorBytes <= bytes; i += 2 * VectorBytes) {
        swap(dst + i, src + i);
        swap(dst + i + VectorBytes, src + i + VectorBytes);
    }
    for (; i < bytes; i += Width) copy_integer(dst + i, src + i, Width);
}

// ThreadSanitizer instruments the ifunc resolver, which the dynamic loader runs before the
// sanitizer's runtime is up, so a TSan build keeps the base version alone.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TLVU_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TLVU_THREAD_SANITIZER 1
#endif

#if defined(__x86_64__) && defined(__linux__) && !defined(TLVU_THREAD_SANITIZER) && \
    ((defined(__clang__) && __clang_major__ >= 14) || (!defined(__clang__) && __GNUC__ >= 12))
#define TLVU_AVX2_SWAP 1
#endif

#ifdef TLVU_AVX2_SWAP
#define TLVU_BASE_VERSION __attribute__((target("default")))
#else
#define TLVU_BASE_VERSION
#endif

TLVU_BASE_VERSION void swap16(uint8_t *dst, const uint8_t *src, std::size_t bytes) {
    swap_run<2, 16>(dst, src, bytes, swap_vector<2>);
}
TLVU_BASE_VERSION void swap32(uint8_t *dst, const uint8_t *src, std::size_t bytes) {
    swap_run<4, 16>(dst, src, bytes, swap_vector<4>);
}

#ifdef TLVU_AVX2_SWAP
using u8x32 = uint8_t __attribute__((vector_size(32)));

template <uint32_t Width>
[[gnu::always_inline]] inline void shuffle_vector(uint8_t *dst, const uint8_t *src) {
    u8x32 v;
    std::memcpy(&v, src, sizeof v);
    if constexpr (Width == 2) {
        v = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 17, 16, 19, 18, 21,
                                    20, 23, 22, 25, 24, 27, 26, 29, 28, 31, 30);
    } else {
        v = __builtin_shufflevector(v, v, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 19, 18, 17, 16, 23,
                                    22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28);
    }
    std::memcpy(dst, &v, sizeof v);
}

// Clang takes the versions of a multiversioned function for unused ones, and refuses any
// attribute that would say otherwise.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#endif
__attribute__((target("avx2"))) void swap16(uint8_t *dst, const uint8_t *src, std::size_t bytes) {
    swap_run<2, sizeof(u8x32)>(dst, src, bytes, shuffle_vector<2>);
}
__attribute__((target("avx2"))) void swap32(uint8_t *dst, const uint8_t *src, std::size_t bytes) {
    swap_run<4, sizeof(u8x32)>(dst, src, bytes, shuffle_vector<4>);
}
#ifdef __clang__
#pragma clang diagnostic pop
#endif
#endif

// n integers of `width` bytes between the record and the wire. On the big-endian switch, and
// for bytes, it is a plain copy.
void copy_integers(uint8_t *dst, const uint8_t *src, std::size_t n, uint32_t width) {
    if constexpr (std::endian::native == std::endian::big) {
        std::memcpy(dst, src, n * width);
    } else if (width == 1) {
        std::memcpy(dst, src, n);
    } else if (width == 2) {
        swap16(dst, src, n * width);
    } else {
        swap32(dst, src, n * width);
    }
}

// ---- Tables -------------------------------------------------------------------------------

// Tables list their entries in rising field numbers and encodings carry them in rising order,
// so each search resumes where the one before stopped.
[[nodiscard, gnu::always_inline]] inline const tlvu_field_desc_t *find_entry(const tlvu_table_t &table,
                                                                             uint32_t number, uint32_t &hint) {
    for (;; ++hint) {
        const tlvu_field_desc_t &entry = table.fields[hint];
        if (entry.field_num == TLVU_FIELD_END || entry.field_num > number) return nullptr;
        if (entry.field_num == number) return &entry;
    }
}

// How the elements of an array lie on the wire.
struct packing {
    uint32_t rc = 0;
    uint64_t wire_bytes = 0;  // P: one packed element
    // Non-zero when an element is nothing but integers of this width, back to back from its
    // first byte to its last: then record and wire hold the same run of integers.
    uint32_t run_width = 0;
};

[[nodiscard]] uint64_t packed_record_bytes(const tlvu_table_t &table, unsigned depth);

// Packed bytes of one element of `entry` (a single's only element, or an array's), or
// kInvalidSize for what the packed form cannot hold.
[[nodiscard]] uint64_t packed_element_bytes(const tlvu_field_desc_t &entry, unsigned depth) {
    if (entry.nested != nullptr) return packed_record_bytes(*entry.nested, depth + 1);
    return is_integer_width(entry.elem_size) ? entry.elem_size : kInvalidSize;
}

[[nodiscard]] uint64_t packed_record_bytes(const tlvu_table_t &table, unsigned depth) {
    if (depth >= TLVU_MAX_DEPTH) return kInvalidSize;
    uint64_t total = 0;
    for (const tlvu_field_desc_t *e = table.fields; e->field_num != TLVU_FIELD_END; ++e) {
        if (e->kind != TLVU_KIND_SINGLE && e->kind != TLVU_KIND_ARRAY) return kInvalidSize;
        if (e->elem_size == 0) return kInvalidSize;
        const uint64_t one = packed_element_bytes(*e, depth);
        if (one == kInvalidSize) return kInvalidSize;
        const uint64_t count = e->kind == TLVU_KIND_SINGLE ? 1 : e->total_size / e->elem_size;
        total += count * one;  // both below 2^32, so the product fits; the sum is capped below
        if (total > kMaxEncodingBytes) return kInvalidSize;
    }
    return total;
}

// The element of an array entry is a run of integers of one width when its table's entries are
// integers (or arrays of them) of that width, contiguous from offset 0 to the element's end.
[[nodiscard]] uint32_t run_width_of(const tlvu_field_desc_t &entry) {
    if (entry.nested == nullptr) return entry.elem_size;
    const tlvu_table_t &element = *entry.nested;
    uint32_t width = 0;
    uint64_t next_offset = 0;
    for (const tlvu_field_desc_t *e = element.fields; e->field_num != TLVU_FIELD_END; ++e) {
        if (e->nested != nullptr || e->offset != next_offset) return 0;
        if (width != 0 && e->elem_size != width) return 0;
        width = e->elem_size;
        next_offset += e->kind == TLVU_KIND_SINGLE ? e->elem_size : e->total_size;
    }
    return next_offset == entry.elem_size && element.header.record_size == entry.elem_size ? width : 0;
}

[[nodiscard]] packing array_packing(const tlvu_field_desc_t &entry, unsigned depth) {
    packing p;
    if (entry.elem_size == 0) {
        p.rc = TLVU_ERR_TABLE;
        return p;
    }
    p.wire_bytes = packed_element_bytes(entry, depth);
    // An element of no bytes would let a count write without reading.
    if (p.wire_bytes == kInvalidSize || p.wire_bytes == 0) {
        p.rc = TLVU_ERR_TABLE;
        return p;
    }
    p.run_width = run_width_of(entry);
    return p;
}

// ---- Packed elements (trusted tables, bounds checked by the callers) ----------------------

// Packing and unpacking are one walk in two directions: to the wire from a record that is only
// read, or from the wire into a record that is written.
enum class toward { wire, record };
template <toward T>
using wire_ptr = std::conditional_t<T == toward::wire, uint8_t *, const uint8_t *>;
template <toward T>
using record_ptr = std::conditional_t<T == toward::wire, const uint8_t *, uint8_t *>;

template <toward T>
void copy_toward(wire_ptr<T> wire, record_ptr<T> record, std::size_t n, uint32_t width) {
    if constexpr (T == toward::wire) {
        copy_integers(wire, record, n, width);
    } else {
        copy_integers(record, wire, n, width);
    }
}

[[nodiscard]] uint64_t element_count(const tlvu_field_desc_t &e) {
    return e.kind == TLVU_KIND_SINGLE ? 1 : e.total_size / e.elem_size;
}

template <toward T>
void move_record(wire_ptr<T> &wire, record_ptr<T> record, const tlvu_table_t &table);

// n elements of `entry` from `first`, and the wire cursor past their packed form.
template <toward T>
void move_elements(wire_ptr<T> &wire, record_ptr<T> first, uint64_t n, const tlvu_field_desc_t &entry,
                   const packing &p) {
    if (p.run_width != 0) {
        const auto bytes = static_cast<std::size_t>(n * entry.elem_size);
        copy_toward<T>(wire, first, bytes / p.run_width, p.run_width);
        wire += bytes;
        return;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const record_ptr<T> element = first + i * entry.elem_size;
        if (entry.nested != nullptr) {
            move_record<T>(wire, element, *entry.nested);
        } else {
            copy_toward<T>(wire, element, 1, entry.elem_size);
            wire += entry.elem_size;
        }
    }
}

template <toward T>
void move_record(wire_ptr<T> &wire, record_ptr<T> record, const tlvu_table_t &table) {
    for (const tlvu_field_desc_t *e = table.fields; e->field_num != TLVU_FIELD_END; ++e)
        move_elements<T>(wire, record + e->offset, element_count(*e), *e, packing{0, 0, run_width_of(*e)});
}

// ---- Reading untrusted bytes --------------------------------------------------------------

// A cursor over a field list; a nested record's value becomes a cursor of its own, which cannot
// run past its parent's value.
struct reader {
    const uint8_t *at;
    uint32_t left;
};

struct wire_field {
    uint32_t number;
    uint32_t length;
    const uint8_t *value;
};

// The record header. With `self_bounded` the header's own length is the bound (the caller
// vouches for those bytes); otherwise tlv_len is, and the header must fit inside it.
[[nodiscard]] uint32_t open_encoding(const uint8_t *tlv, uint32_t tlv_len, bool self_bounded, reader &fields) {
    if (!self_bounded && tlv_len < kHeaderBytes) return TLVU_ERR_TRUNCATED;
    if (std::memcmp(tlv, kMagic, sizeof kMagic) != 0) return TLVU_ERR_BAD_HEADER;
    const uint32_t length = span::load_big<uint32_t>(tlv + 4);
    if (!self_bounded && length > tlv_len - kHeaderBytes) return TLVU_ERR_TRUNCATED;
    fields = {tlv + kHeaderBytes, length};
    return 0;
}

// The next field of a list, after the checks that every reader makes: a whole header is left,
// its value fits in what is left after it, and its number rises.
[[nodiscard, gnu::always_inline]] inline uint32_t next_field(reader &r, uint32_t &last_number, wire_field &f) {
    if (r.left < kHeaderBytes) return TLVU_ERR_TRUNCATED;
    f.number = span::load_big<uint32_t>(r.at);
    f.length = span::load_big<uint32_t>(r.at + 4);
    r.at += kHeaderBytes;
    r.left -= kHeaderBytes;
    if (f.length > r.left) return TLVU_ERR_TRUNCATED;
    if (f.number <= last_number) return TLVU_ERR_FIELD_NUMBER;
    last_number = f.number;
    f.value = r.at;
    r.at += f.length;
    r.left -= f.length;
    return 0;
}

// What a known field's value holds, once its length has been checked against its entry.
struct value_shape {
    packing p;
    uint64_t elements = 0;  // of an array, fixed or counted
};

// The length every reader requires of a field that `table` knows, `depth` the table's. A nested
// single's value is a field list whose own fields are checked when it is decoded.
[[nodiscard]] uint32_t check_value(const tlvu_field_desc_t &e, const tlvu_table_t &table, const wire_field &f,
                                   unsigned depth, value_shape &shape) {
    switch (e.kind) {
    case TLVU_KIND_SINGLE:
        if (e.nested != nullptr) return depth + 1 < TLVU_MAX_DEPTH ? 0 : TLVU_ERR_TABLE;
        if (!is_integer_width(e.elem_size)) return TLVU_ERR_TABLE;
        return f.length == e.elem_size ? 0 : TLVU_ERR_FIELD_LENGTH;
    case TLVU_KIND_ARRAY:
        shape.p = array_packing(e, depth);
        if (shape.p.rc != 0) return shape.p.rc;
        shape.elements = e.total_size / e.elem_size;
        return f.length == shape.elements * shape.p.wire_bytes ? 0 : TLVU_ERR_FIELD_LENGTH;
    case TLVU_KIND_COUNTED:
        if (depth != 0 || e.nested == nullptr || e.count_fn == nullptr || e.offset != table.header.record_size)
            return TLVU_ERR_TABLE;
        shape.p = array_packing(e, depth);
        if (shape.p.rc != 0) return shape.p.rc;
        if (f.length < kCountBytes) return TLVU_ERR_FIELD_LENGTH;
        shape.elements = span::load_big<uint32_t>(f.value);
        // n < 2^32 and P <= 2^32 - 1: the product fits 64 bits.
        if (f.length - kCountBytes != shape.elements * shape.p.wire_bytes) return TLVU_ERR_COUNT;
        if (e.offset + shape.elements * e.elem_size > kMaxRecordBytes) return TLVU_ERR_TOO_BIG;
        return 0;
    default:
        return TLVU_ERR_TABLE;
    }
}

[[nodiscard]] uint32_t decode_fields(reader r, const tlvu_table_t &table, uint8_t *record, unsigned depth,
                                     uint64_t *counted_elements, uint32_t &hint);

// Stores a checked value where its field lies (`at`: the record's byte at the entry's offset).
[[nodiscard]] uint32_t store_value(const tlvu_field_desc_t &e, const wire_field &f, const value_shape &shape,
                                   uint8_t *at, unsigned depth) {
    const uint8_t *in = f.value;
    switch (e.kind) {
    case TLVU_KIND_SINGLE:
        if (e.nested != nullptr) {
            uint32_t hint = 0;
            return decode_fields({f.value, f.length}, *e.nested, at, depth + 1, nullptr, hint);
        }
        copy_integer(at, in, e.elem_size);
        return 0;
    case TLVU_KIND_COUNTED:
        in += kCountBytes;
        [[fallthrough]];
    default:
        move_elements<toward::record>(in, at, shape.elements, e, shape.p);
        return 0;
    }
}

// The leading run of integer fields that the encoding carries exactly as this engine's
// encoder writes them: in table order, each with its entry's number and width. Table and wire
// are walked together and the cursor moves by the table's widths, so no header's address waits
// for the bytes of the one before; the numbers rise because the table's do. Stops, leaving the
// rest to the general loop, at the first field that is anything else (an unknown number, a
// gap, another kind, a wrong length).
[[gnu::always_inline]] inline void decode_leading_integers(reader &r, const tlvu_table_t &table, uint8_t *record,
                                                           uint32_t &last_number, uint32_t &hint) {
    const tlvu_field_desc_t *e = table.fields;
    // The terminator's kind (0) ends the run as any other kind does. The test of the width is
    // the choice of the copy, so each width is its own step.
    for (; e->kind == TLVU_KIND_SINGLE && e->nested == nullptr; ++e) {
        const uint32_t number = e->field_num;
        const uint32_t offset = e->offset;
        const auto take = [&]<class T>(T) {
            if (r.left < kHeaderBytes + sizeof(T)) return false;
            uint8_t expected[kHeaderBytes];
            span::store_big(expected, number);
            span::store_big(expected + 4, uint32_t{sizeof(T)});
            if (std::memcmp(r.at, expected, kHeaderBytes) != 0) return false;
            copy_swapped<T>(record + offset, r.at + kHeaderBytes);
            r.at += kHeaderBytes + sizeof(T);
            r.left -= kHeaderBytes + sizeof(T);
            return true;
        };
        const uint32_t width = e->elem_size;
        if (!(width == 4 ? take(uint32_t{}) : width == 1 ? take(uint8_t{}) : width == 2 && take(std::uint16_t{})))
            break;
    }
    hint = static_cast<uint32_t>(e - table.fields);
    if (hint != 0) last_number = e[-1].field_num;
}

// Decodes a field list into `record`. Only the outermost list may hold a counted array; its
// element count goes to *counted_elements. *searched is left at the last entry searched.
uint32_t decode_fields(reader r, const tlvu_table_t &table, uint8_t *record, unsigned depth,
                       uint64_t *counted_elements, uint32_t &searched) {
    uint32_t last_number = 0;
    uint32_t hint = 0;  // a local, so that the loop keeps it in a register
    decode_leading_integers(r, table, record, last_number, hint);
    while (r.left != 0) {
        wire_field f;
        if (const uint32_t rc = next_field(r, last_number, f); rc != 0) return rc;
        const tlvu_field_desc_t *e = find_entry(table, f.number, hint);
        if (e == nullptr) continue;
        if (const uint32_t n = plain_integers(*e); n != 0) {
            if (f.length != n * e->elem_size) return TLVU_ERR_FIELD_LENGTH;
            copy_integers(record + e->offset, f.value, n, e->elem_size);
            continue;
        }
        if (e->kind == TLVU_KIND_SINGLE && e->nested != nullptr) {
            // After the integers, nested records are the commonest entries: straight into their
            // fields, without the general checks that have nothing to check of them.
            if (depth + 1 >= TLVU_MAX_DEPTH) return TLVU_ERR_TABLE;
            uint32_t nested_hint = 0;
            const uint32_t rc =
                decode_fields({f.value, f.length}, *e->nested, record + e->offset, depth + 1, nullptr, nested_hint);
            if (rc != 0) return rc;
            continue;
        }
        value_shape shape;
        if (const uint32_t rc = check_value(*e, table, f, depth, shape); rc != 0) return rc;
        if (const uint32_t rc = store_value(*e, f, shape, record + e->offset, depth); rc != 0) return rc;
        if (e->kind == TLVU_KIND_COUNTED) *counted_elements = shape.elements;
    }
    searched = hint;
    return 0;
}

[[nodiscard]] uint32_t run_initialisers(const tlvu_table_t &table, uint8_t *record, unsigned depth) {
    if (depth >= TLVU_MAX_DEPTH) return TLVU_ERR_TABLE;
    if (table.header.init != nullptr && table.header.init(record) != 0) return TLVU_ERR_INIT;
    for (const tlvu_field_desc_t *e = table.fields; e->field_num != TLVU_FIELD_END; ++e) {
        // Most entries have no nested table, and that alone settles them.
        if (e->nested == nullptr || e->kind != TLVU_KIND_SINGLE) continue;
        if (const uint32_t rc = run_initialisers(*e->nested, record + e->offset, depth + 1); rc != 0) return rc;
    }
    return 0;
}

// The table's counted array: its last entry, if that is one. `reached` is where a decode's
// search stopped, at most the terminator (a field numbered past the table takes it there), so
// the last entry is never before reached - 1.
[[nodiscard]] const tlvu_field_desc_t *counted_entry(const tlvu_table_t &table, uint32_t reached) {
    const tlvu_field_desc_t *last = nullptr;
    for (const tlvu_field_desc_t *e = table.fields + (reached == 0 ? 0 : reached - 1); e->field_num != TLVU_FIELD_END;
         ++e)
        last = e;
    return last != nullptr && last->kind == TLVU_KIND_COUNTED ? last : nullptr;
}

// ---- Writing --------------------------------------------------------------------------------

// A cursor over the caller's output: nothing is written before the room for it is checked.
struct writer {
    uint8_t *at;
    uint32_t left;

    [[nodiscard]] bool room_for(uint64_t bytes) const { return bytes <= left; }
    uint8_t *take(uint32_t bytes) {
        uint8_t *start = at;
        at += bytes;
        left -= bytes;
        return start;
    }
};

// Bytes of an encoding's value for each kind, from the table and (for a counted array) the
// record's count; kInvalidSize for a table the engine does not accept.
struct sized_value {
    uint32_t rc = 0;
    uint64_t bytes = 0;
    uint64_t elements = 0;
    packing p;
};

[[nodiscard]] uint64_t fields_bytes(const tlvu_table_t &table, const uint8_t *record, unsigned depth);

[[nodiscard]] sized_value value_size(const tlvu_field_desc_t &e, const tlvu_table_t &table, const uint8_t *record,
                                     unsigned depth) {
    sized_value v;
    switch (e.kind) {
    case TLVU_KIND_SINGLE:
        if (e.nested != nullptr) {
            v.bytes = depth + 1 < TLVU_MAX_DEPTH ? fields_bytes(*e.nested, record + e.offset, depth + 1) : kInvalidSize;
        } else {
            v.bytes = is_integer_width(e.elem_size) ? e.elem_size : kInvalidSize;
        }
        if (v.bytes == kInvalidSize) v.rc = TLVU_ERR_TABLE;
        return v;
    case TLVU_KIND_ARRAY:
        v.p = array_packing(e, depth);
        v.rc = v.p.rc;
        v.elements = e.elem_size != 0 ? e.total_size / e.elem_size : 0;
        v.bytes = v.elements * v.p.wire_bytes;
        return v;
    case TLVU_KIND_COUNTED:
        if (depth != 0 || e.nested == nullptr || e.count_fn == nullptr || e.offset != table.header.record_size) {
            v.rc = TLVU_ERR_TABLE;
            return v;
        }
        v.p = array_packing(e, depth);
        v.rc = v.p.rc;
        v.elements = e.count_fn(record);
        v.bytes = kCountBytes + v.elements * v.p.wire_bytes;
        return v;
    default:
        v.rc = TLVU_ERR_TABLE;
        return v;
    }
}

uint64_t fields_bytes(const tlvu_table_t &table, const uint8_t *record, unsigned depth) {
    uint64_t total = 0;
    for (const tlvu_field_desc_t *e = table.fields; e->field_num != TLVU_FIELD_END; ++e) {
        if (const uint32_t n = plain_integers(*e); n != 0) {
            total += kHeaderBytes + uint64_t{n} * e->elem_size;
            continue;
        }
        const sized_value v = value_size(*e, table, record, depth);
        if (v.rc != 0 || v.bytes == kInvalidSize) return kInvalidSize;
        total += kHeaderBytes + v.bytes;
        if (total > kMaxEncodingBytes) return kInvalidSize;
    }
    return total;
}

// Encodes every field of `table`; `out` moves past what was written.
[[nodiscard]] uint32_t encode_fields(writer &out, const tlvu_table_t &table, const uint8_t *record,
                                     uint32_t record_len, unsigned depth) {
    writer w = out;  // a local, so that the loop keeps it in registers
    for (const tlvu_field_desc_t *e = table.fields; e->field_num != TLVU_FIELD_END; ++e) {
        // Most fields are plain integers, one after the other: header and value in one step each,
        // in a loop of their own. The entry is read into locals first, as the byte stores that
        // follow could otherwise be taken to change it.
        // The test of the width is the choice of the copy, so each width is its own step.
        for (;;) {
            const uint32_t number = e->field_num;
            const uint32_t offset = e->offset;
            if (e->kind != TLVU_KIND_SINGLE || e->nested != nullptr) break;
            const auto emit = [&]<class T>(T) {
                if (!w.room_for(kHeaderBytes + sizeof(T))) return false;
                uint8_t *at = w.take(kHeaderBytes + sizeof(T));
                span::store_big(at, number);
                span::store_big(at + 4, uint32_t{sizeof(T)});
                copy_swapped<T>(at + kHeaderBytes, record + offset);
                return true;
            };
            if (const uint32_t width = e->elem_size; width == 4) {
                if (!emit(uint32_t{})) return TLVU_ERR_NO_SPACE;
            } else if (width == 1) {
                if (!emit(uint8_t{})) return TLVU_ERR_NO_SPACE;
            } else if (width == 2) {
                if (!emit(std::uint16_t{})) return TLVU_ERR_NO_SPACE;
            } else {
                break;
            }
            if ((++e)->field_num == TLVU_FIELD_END) {
                out = w;
                return 0;
            }
        }
        const uint8_t *field = record + e->offset;
        if (const uint32_t n = plain_integers(*e); n != 0) {
            const uint64_t value_bytes = uint64_t{n} * e->elem_size;
            if (!w.room_for(kHeaderBytes + value_bytes)) return TLVU_ERR_NO_SPACE;
            uint8_t *at = w.take(static_cast<uint32_t>(kHeaderBytes + value_bytes));
            span::store_big(at, e->field_num);
            span::store_big(at + 4, static_cast<uint32_t>(value_bytes));
            copy_integers(at + kHeaderBytes, field, n, e->elem_size);
            continue;
        }
        if (!w.room_for(kHeaderBytes)) return TLVU_ERR_NO_SPACE;
        uint8_t *header = w.take(kHeaderBytes);
        span::store_big(header, e->field_num);
        const uint8_t *value_start = w.at;
        if (e->kind == TLVU_KIND_SINGLE && e->nested != nullptr) {
            if (depth + 1 >= TLVU_MAX_DEPTH) return TLVU_ERR_TABLE;
            writer nested = w;
            if (const uint32_t rc = encode_fields(nested, *e->nested, field, record_len, depth + 1); rc != 0)
                return rc;
            w = nested;
        } else {
            const sized_value v = value_size(*e, table, record, depth);
            if (v.rc != 0) return v.rc;
            if (e->kind == TLVU_KIND_COUNTED) {
                // The encoder reads the elements: they must lie inside what the caller vouched for.
                const uint64_t record_bytes = e->offset + v.elements * e->elem_size;
                if (record_bytes > kMaxRecordBytes) return TLVU_ERR_TOO_BIG;
                if (record_bytes > record_len) return TLVU_ERR_RECORD_SHORT;
            }
            if (!w.room_for(v.bytes)) return TLVU_ERR_NO_SPACE;
            if (e->kind == TLVU_KIND_COUNTED) span::store_big(w.take(kCountBytes), static_cast<uint32_t>(v.elements));
            uint8_t *packed = w.at;
            move_elements<toward::wire>(packed, field, v.elements, *e, v.p);
            w.take(static_cast<uint32_t>(packed - w.at));
        }
        span::store_big(header + 4, static_cast<uint32_t>(w.at - value_start));
    }
    out = w;
    return 0;
}

}  // namespace
}  // namespace tlvu

extern "C" {

TLVU_EXPORT uint32_t tlvu_table_convert_tlv_to_struct(void **record_ref, const uint8_t *tlv, uint32_t tlv_len,
                                                      const tlvu_table_t *table, uint32_t flags) {
    using namespace tlvu;
    if (record_ref == nullptr || *record_ref == nullptr || tlv == nullptr || table == nullptr)
        return TLVU_ERR_NULL_ARG;
    if ((flags & ~TLVU_DECODE_INIT) != 0) return TLVU_ERR_FLAGS;
    auto *record = static_cast<uint8_t *>(*record_ref);
    reader fields;
    if (const uint32_t rc = open_encoding(tlv, tlv_len, false, fields); rc != 0) return rc;
    if ((flags & TLVU_DECODE_INIT) != 0) {
        if (const uint32_t rc = run_initialisers(*table, record, 0); rc != 0) return rc;
    }
    uint64_t elements = 0;
    uint32_t hint = 0;
    if (const uint32_t rc = decode_fields(fields, *table, record, 0, &elements, hint); rc != 0) return rc;
    // The record's own count must match what was written behind its head, so that nobody
    // reads elements that this decode did not write.
    if (const tlvu_field_desc_t *counted = counted_entry(*table, hint); counted != nullptr) {
        if (counted->count_fn == nullptr) return TLVU_ERR_TABLE;
        if (counted->count_fn(record) != elements) return TLVU_ERR_COUNT;
    }
    return 0;
}

TLVU_EXPORT uint32_t tlvu_table_convert_struct_to_tlv(uint8_t *buf, uint32_t buf_cap, const tlvu_table_t *table,
                                                      const void *record, uint32_t record_len, uint32_t *written,
                                                      uint32_t flags) {
    using namespace tlvu;
    if (written != nullptr) *written = 0;
    if (buf == nullptr || table == nullptr || record == nullptr) return TLVU_ERR_NULL_ARG;
    if (flags != 0) return TLVU_ERR_FLAGS;
    if (record_len < table->header.record_size) return TLVU_ERR_RECORD_SHORT;
    writer w{buf, buf_cap};
    if (!w.room_for(kHeaderBytes)) return TLVU_ERR_NO_SPACE;
    uint8_t *header = w.take(kHeaderBytes);
    std::memcpy(header, kMagic, sizeof kMagic);
    const uint8_t *fields_start = w.at;
    if (const uint32_t rc = encode_fields(w, *table, static_cast<const uint8_t *>(record), record_len, 0); rc != 0)
        return rc;
    const auto fields_length = static_cast<uint32_t>(w.at - fields_start);
    span::store_big(header + 4, fields_length);
    if (written != nullptr) *written = kHeaderBytes + fields_length;
    return 0;
}

TLVU_EXPORT uint32_t tlvu_table_size(const tlvu_table_t *table, const void *record) {
    using namespace tlvu;
    if (table == nullptr || record == nullptr) return 0;
    const uint64_t fields = fields_bytes(*table, static_cast<const uint8_t *>(record), 0);
    if (fields == kInvalidSize || fields > kMaxEncodingBytes - kHeaderBytes) return 0;
    return static_cast<uint32_t>(kHeaderBytes + fields);
}

TLVU_EXPORT uint32_t tlvu_table_get_struct_size_from_tlv(uint32_t *size, const uint8_t *tlv, uint32_t tlv_len,
                                                         const tlvu_table_t *table) {
    using namespace tlvu;
    if (size == nullptr || tlv == nullptr || table == nullptr) return TLVU_ERR_NULL_ARG;
    reader r;
    if (const uint32_t rc = open_encoding(tlv, tlv_len, tlv_len == 0, r); rc != 0) return rc;
    uint64_t record_bytes = table->header.record_size;
    uint32_t last_number = 0;
    uint32_t hint = 0;
    while (r.left != 0) {
        wire_field f;
        if (const uint32_t rc = next_field(r, last_number, f); rc != 0) return rc;
        const tlvu_field_desc_t *e = find_entry(*table, f.number, hint);
        if (e == nullptr) continue;
        value_shape shape;
        if (const uint32_t rc = check_value(*e, *table, f, 0, shape); rc != 0) return rc;
        if (e->kind == TLVU_KIND_COUNTED) record_bytes = e->offset + shape.elements * e->elem_size;
    }
    *size = static_cast<uint32_t>(record_bytes);
    return 0;
}

TLVU_EXPORT uint32_t tlvu_field_itr_init(tlvu_field_itr_t *itr, const uint8_t *tlv, uint32_t tlv_len,
                                         const tlvu_table_t *table, uint32_t field_min, uint32_t field_max) {
    using namespace tlvu;
    if (itr == nullptr) return TLVU_ERR_NULL_ARG;
    *itr = tlvu_field_itr_t{table, tlv, 0, 0, 0, field_min, field_max, TLVU_ERR_NULL_ARG};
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
    while (itr->status == 0) {
        if (itr->left == 0) {
            itr->status = TLVU_ITR_END;
            break;
        }
        reader r{itr->next, itr->left};
        wire_field f;
        itr->status = next_field(r, itr->last_num, f);
        if (itr->status != 0) break;
        itr->next = r.at;
        itr->left = r.left;
        // Fields outside the range are checked too: a walk accepts what a decode accepts.
        const tlvu_field_desc_t *e = find_entry(*itr->table, f.number, itr->hint);
        if (e != nullptr) {
            value_shape shape;
            itr->status = check_value(*e, *itr->table, f, 0, shape);
            if (itr->status != 0) break;
        }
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
    const tlvu_field_desc_t *e = find_entry(*table, field_num, hint);
    if (e == nullptr) return TLVU_ERR_NOT_FOUND;
    tlvu_field_itr_t itr;
    if (const uint32_t rc = tlvu_field_itr_init(&itr, tlv, tlv_len, table, field_num, field_num); rc != 0) return rc;
    tlvu_field_t found;
    if (const uint32_t rc = tlvu_field_itr_get_next(&itr, &found); rc != 0)
        return rc == TLVU_ITR_END ? TLVU_ERR_NOT_FOUND : rc;
    const wire_field f{found.field_num, found.value_len, found.value};
    value_shape shape;
    if (const uint32_t rc = check_value(*e, *table, f, 0, shape); rc != 0) return rc;
    const uint64_t needed = e->kind == TLVU_KIND_SINGLE  ? e->elem_size
                            : e->kind == TLVU_KIND_ARRAY ? e->total_size
                                                         : shape.elements * e->elem_size;
    if (needed > *out_len) {
        *out_len = static_cast<uint32_t>(needed);
        return TLVU_ERR_NO_SPACE;
    }
    auto *at = static_cast<uint8_t *>(out);
    if (e->kind == TLVU_KIND_SINGLE && e->nested != nullptr) std::memset(at, 0, e->elem_size);
    if (const uint32_t rc = store_value(*e, f, shape, at, 0); rc != 0) return rc;
    *out_len = static_cast<uint32_t>(needed);
    return 0;
}

TLVU_EXPORT int tlvu_error_print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(stderr, format, args);
    va_end(args);
    return n;
}

}  // extern "C"
