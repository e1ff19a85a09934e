// The codec of the wire format that tlvu.h draws: field lists decoded into records, records
// encoded and sized. Each kind of plan (plan.h) has one routine of each sort (check, decode,
// encode, size), and the integers of every kind, the runs of packed elements included, move
// through the one integer routine, move_integers.
#include "tlvu/codec.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tlvu/byte_swap.h"

namespace tlvu {
namespace {

// ---- Integers and packed elements, in either direction --------------------------------------

// To the wire from a record that is only read, or from the wire into a record that is written.
enum class toward { wire, record };
template <toward T>
using wire_ptr = std::conditional_t<T == toward::wire, std::uint8_t *, const std::uint8_t *>;
template <toward T>
using record_ptr = std::conditional_t<T == toward::wire, const std::uint8_t *, std::uint8_t *>;

template <toward T, class I>
[[gnu::always_inline]] inline void move_run(wire_ptr<T> wire, record_ptr<T> record, std::size_t n) {
    if constexpr (T == toward::wire) {
        move_integers<I>(wire, record, n);
    } else {
        move_integers<I>(record, wire, n);
    }
}

template <toward T>
[[nodiscard]] std::uint32_t move_record(wire_ptr<T> &wire, record_ptr<T> record, const tlvu_table_t &table,
                                        unsigned depth);

// n elements of `e`, the first at `first`, to or from their packed form at `wire`, which moves
// past it. The caller has checked that the wire holds n * P bytes there.
template <toward T>
[[nodiscard]] std::uint32_t move_elements(wire_ptr<T> &wire, record_ptr<T> first, std::uint64_t n,
                                          const tlvu_field_desc_t &e, packing p, unsigned depth) {
    if (p.run_width != 0) {
        const auto bytes = static_cast<std::size_t>(n * e.elem_size);
        switch (p.run_width) {
        case 1:
            move_run<T, std::uint8_t>(wire, first, bytes);
            break;
        case 2:
            move_run<T, std::uint16_t>(wire, first, bytes / 2);
            break;
        default:
            move_run<T, std::uint32_t>(wire, first, bytes / 4);
            break;
        }
        wire += bytes;
        return 0;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        if (const std::uint32_t rc = move_record<T>(wire, first + i * e.elem_size, *e.nested, depth + 1); rc != 0)
            return rc;
    }
    return 0;
}

// A packed record: its entries' values in table order, without headers.
template <toward T>
std::uint32_t move_record(wire_ptr<T> &wire, record_ptr<T> record, const tlvu_table_t &table, unsigned depth) {
    for (const tlvu_field_desc_t *e = table.fields; e->field_num != TLVU_FIELD_END; ++e) {
        const std::uint32_t rc = plan_entry(
            *e, table, depth,
            overloaded{
                [&]<class I>(integers<I> p) {
                    move_run<T, I>(wire, record + e->offset, p.count);
                    wire += std::size_t{p.count} * sizeof(I);
                    return 0u;
                },
                [&](nested_record) { return move_record<T>(wire, record + e->offset, *e->nested, depth + 1); },
                [&](record_array a) {
                    return move_elements<T>(wire, record + e->offset, a.count, *e, a.elements, depth);
                },
                // Never reached: planning refuses a counted array below the outermost table.
                [](counted_array) { return TLVU_ERR_TABLE; },
            });
        if (rc != 0) return rc;
    }
    return 0;
}

// ---- The length of a value ------------------------------------------------------------------

// What the value of a field of one length must hold.
template <class I>
[[nodiscard]] constexpr std::uint64_t fixed_length(integers<I> p) {
    return std::uint64_t{p.count} * sizeof(I);
}
[[nodiscard]] constexpr std::uint64_t fixed_length(record_array a) {
    return std::uint64_t{a.count} * a.elements.element_bytes;
}

template <class Plan>
concept has_fixed_length = requires(Plan p) { fixed_length(p); };

// ---- Checks: what every reader requires of a field that the table knows ---------------------

// A record whose counted array (entry `e`) holds n elements, refused when it would be too big
// for any decoder to accept: the one limit that decoding, sizing and encoding share.
[[nodiscard]] constexpr std::uint32_t record_holding(const tlvu_field_desc_t &e, std::uint64_t n) {
    // e.offset < 2^32, n < 2^32 and elem_size < 2^32 keep the sum below 2^64.
    return e.offset + n * e.elem_size > kMaxRecordBytes ? TLVU_ERR_TOO_BIG : 0;
}

template <class Plan>
    requires has_fixed_length<Plan>
[[nodiscard, gnu::always_inline]] inline std::uint32_t check_value(const tlvu_field_desc_t &, Plan p, field f,
                                                                    std::uint64_t &elements) {
    elements = p.count;
    return f.length == fixed_length(p) ? 0 : TLVU_ERR_FIELD_LENGTH;
}

// A nested record's value is a field list whose own fields are checked when it is decoded.
[[nodiscard]] std::uint32_t check_value(const tlvu_field_desc_t &, nested_record, field, std::uint64_t &) {
    return 0;
}

[[nodiscard, gnu::always_inline]] inline std::uint32_t check_value(const tlvu_field_desc_t &e, counted_array c, field f,
                                                                    std::uint64_t &n) {
    if (f.length < kCountBytes) return TLVU_ERR_FIELD_LENGTH;
    n = byte_order::load_big<std::uint32_t>(f.value);
    // n < 2^32 and P < 2^32: the product fits 64 bits.
    if (f.length - kCountBytes != n * c.elements.element_bytes) return TLVU_ERR_COUNT;
    return record_holding(e, n);
}

// ---- Decoding: a checked value stored where its field lies (`at`) ---------------------------

// What a decode learns of the outermost record's counted array.
struct array_count {
    bool carried = false;  // the encoding holds the array
    std::uint64_t n = 0;   // and its elements
};

// Which list a decode walks: the outermost one, whose decode also runs the initialisers and
// checks the counted array, or a nested record's on its own (a field that a reader asks for).
enum class list { outermost, nested };

template <list L>
[[nodiscard]] std::uint32_t decode_fields(reader r, const tlvu_table_t &table, std::uint8_t *record, unsigned depth,
                                          std::uint32_t flags);

template <class I>
[[nodiscard, gnu::always_inline]] inline std::uint32_t decode_value(const tlvu_field_desc_t &e, integers<I> p,
                                                                     field f, std::uint8_t *at, unsigned,
                                                                     array_count &) {
    std::uint64_t count = 0;
    if (const std::uint32_t rc = check_value(e, p, f, count); rc != 0) return rc;
    move_integers<I>(at, f.value, p.count);
    return 0;
}

[[nodiscard]] std::uint32_t decode_value(const tlvu_field_desc_t &e, nested_record, field f, std::uint8_t *at,
                                         unsigned depth, array_count &) {
    return decode_fields<list::nested>({f.value, f.length}, *e.nested, at, depth + 1, 0);
}

[[nodiscard]] std::uint32_t decode_value(const tlvu_field_desc_t &e, record_array a, field f, std::uint8_t *at,
                                         unsigned depth, array_count &) {
    std::uint64_t count = 0;
    if (const std::uint32_t rc = check_value(e, a, f, count); rc != 0) return rc;
    const std::uint8_t *in = f.value;
    return move_elements<toward::record>(in, at, a.count, e, a.elements, depth);
}

[[nodiscard]] std::uint32_t decode_value(const tlvu_field_desc_t &e, counted_array c, field f, std::uint8_t *at,
                                         unsigned depth, array_count &counted) {
    if (const std::uint32_t rc = check_value(e, c, f, counted.n); rc != 0) return rc;
    counted.carried = true;
    const std::uint8_t *in = f.value + kCountBytes;
    return move_elements<toward::record>(in, at, counted.n, e, c.elements, depth);
}

// The entry of field `number` at or after `from`, which moves to the first entry whose number
// is not below it; null for a number that the table lacks.
[[nodiscard, gnu::always_inline]] inline const tlvu_field_desc_t *entry_from(const tlvu_field_desc_t *&from,
                                                                             std::uint32_t number) {
    while (from->field_num < number) ++from;  // the terminator's number is above every other
    return from->field_num == number && number != TLVU_FIELD_END ? from : nullptr;
}

// find_entry's search, inline for the readers that check what they find.
[[nodiscard, gnu::always_inline]] inline const tlvu_field_desc_t *entry_after_hint(const tlvu_table_t &table,
                                                                                 std::uint32_t number,
                                                                                 std::uint32_t &hint) {
    const tlvu_field_desc_t *from = table.fields + hint;
    const tlvu_field_desc_t *e = entry_from(from, number);
    hint = static_cast<std::uint32_t>(from - table.fields);
    return e;
}

// Decodes the next field if it is the one that `e` describes (planned as `plan`): an encoder
// writes every entry in table order, so it nearly always is. A value of one length is known by
// its whole header, any other by its number; that number rises above the one before, as the
// table's numbers do. `taken` tells whether it was.
template <class Plan>
[[nodiscard, gnu::always_inline]] inline std::uint32_t take_expected(reader &r, const tlvu_field_desc_t &e, Plan plan,
                                                                      std::uint8_t *record, unsigned depth,
                                                                      array_count &counted, bool &taken) {
    field f;
    if constexpr (has_fixed_length<Plan>) {
        const std::uint64_t length = fixed_length(plan);
        if (length > kMaxEncodingBytes || !r.next_field_is(e.field_num, static_cast<std::uint32_t>(length), f))
            return 0;
        taken = true;
    } else {
        if (!r.next_number_is(e.field_num)) return 0;
        taken = true;
        if (const std::uint32_t rc = r.frame_next(f); rc != 0) return rc;
    }
    return decode_value(e, plan, f, record + e.offset, depth, counted);
}

// Moves a run of single integers of I from entry `e` on, each by step(type_identity<I>, entry),
// which says whether it could; `e` ends at the first entry past the run, or at the one that step
// could not move. Returns whether step moved every entry that it was handed.
template <class I, class Step>
[[nodiscard, gnu::always_inline]] inline bool run_of(const tlvu_field_desc_t *&e, Step &step) {
    do {
        if (!step(std::type_identity<I>{}, *e)) return false;
        ++e;
    } while (single_integer_of<I>(*e));
    return true;
}

// The runs of single integers from entry `e` on, the first of `width` bytes, one width after
// another without planning an entry: `e` ends at the first entry that is not a single integer of
// 1, 2 or 4 bytes, or at the one that step could not move (false then).
template <class Step>
[[nodiscard, gnu::always_inline]] inline bool move_integer_runs(const tlvu_field_desc_t *&e, std::uint32_t width,
                                                                Step &&step) {
    for (;;) {
        bool moved;
        switch (width) {
        case 1:
            moved = run_of<std::uint8_t>(e, step);
            break;
        case 2:
            moved = run_of<std::uint16_t>(e, step);
            break;
        default:
            moved = run_of<std::uint32_t>(e, step);
            break;
        }
        if (!moved) return false;
        if (!single_integer_entry(*e)) return true;
        width = e->elem_size;
    }
}

// Where a decode stands in one field list: the list, the entry that no field so far belongs to
// or comes after, and the number of the last field that the table lacks.
struct list_walk {
    reader r;
    const tlvu_table_t *table;
    std::uint8_t *record;
    const tlvu_field_desc_t *next;
    std::uint32_t unknown_number;
};

// The initialisers of `table` and, outermost first and in table order, of its nested records,
// walked in one loop with the place in each parent on a stack in this frame. Most entries have
// no nested table, and that alone passes them by; elements of arrays are not initialised.
[[nodiscard, gnu::always_inline]] inline std::uint32_t run_initialisers(const tlvu_table_t &table,
                                                                         std::uint8_t *record) {
    struct place {
        const tlvu_table_t *table;
        std::uint8_t *record;
        const tlvu_field_desc_t *next;
    };
    place parents[TLVU_MAX_DEPTH];
    unsigned depth = 0;
    place at{&table, record, table.fields};
    if (table.header.init != nullptr && table.header.init(record) != 0) return TLVU_ERR_INIT;
    for (;;) {
        const tlvu_field_desc_t *e = at.next;
        while (e->nested == nullptr && e->field_num != TLVU_FIELD_END) ++e;
        if (e->field_num == TLVU_FIELD_END) {
            if (depth == 0) return 0;
            at = parents[--depth];
            continue;
        }
        at.next = e + 1;
        if (e->kind != TLVU_KIND_SINGLE) continue;
        const std::uint32_t rc = plan_entry(*e, *at.table, depth,
                                            overloaded{
                                                [&](nested_record) {
                                                    parents[depth++] = at;
                                                    at = {e->nested, at.record + e->offset, e->nested->fields};
                                                    const tlvu_init_fn init = at.table->header.init;
                                                    return init != nullptr && init(at.record) != 0 ? TLVU_ERR_INIT
                                                                                                   : 0u;
                                                },
                                                [](auto) { return 0u; },
                                            });
        if (rc != 0) return rc;
    }
}

// A counted array stands last. The record's own count must match what was written behind its
// head (none when the encoding does not carry the array), so that nobody reads elements that
// this decode did not write. The walk of the outermost list ends at `end`, the entry that no
// field came to: nearly always the terminator, and what is left is passed over to find the last.
[[nodiscard]] std::uint32_t check_count(const tlvu_table_t &table, const std::uint8_t *record,
                                        const tlvu_field_desc_t *end, array_count counted) {
    while (end->field_num != TLVU_FIELD_END) ++end;
    const tlvu_field_desc_t *last = end != table.fields ? end - 1 : nullptr;
    if (last == nullptr || last->kind != TLVU_KIND_COUNTED) return 0;
    const auto holds = [&](auto) { return last->count_fn(record) == counted.n ? 0u : TLVU_ERR_COUNT; };
    return counted.carried ? holds(0) : plan_entry(*last, table, 0, holds);  // a decoded array was planned
}

// Decodes a field list into `record`, walking the table and the list together: both rise in
// field number. A nested record's list is walked in the same loop, its parent's place kept on a
// stack in this frame (planning bounds the depth). The outermost list starts with the
// initialisers that `flags` asks for and ends with the check of its counted array, all in this
// one frame: the operation reaches the walk by a jump.
template <list L>
std::uint32_t decode_fields(reader r, const tlvu_table_t &table, std::uint8_t *record, unsigned depth,
                            std::uint32_t flags) {
    if (L == list::outermost && (flags & TLVU_DECODE_INIT) != 0) {
        if (const std::uint32_t rc = run_initialisers(table, record); rc != 0) return rc;
    }
    array_count counted;  // planning refuses a counted array below the outermost table
    list_walk parents[TLVU_MAX_DEPTH];
    const unsigned base = depth;
    list_walk at{r, &table, record, table.fields, 0};
    for (;;) {
        field inner;  // the value of a nested record to walk next
        bool descend = false;
        // The run of fields that the entries from `next` on describe, in their order. It ends at
        // the first field that is not the next entry's, or at the terminator, which plans to
        // nothing.
        for (;;) {
            if (single_integer_entry(*at.next)) {
                // The fields of the runs of single integers from here on, for as long as each is
                // its entry's, header alike.
                const bool whole = move_integer_runs(
                    at.next, at.next->elem_size,
                    [&]<class T>(std::type_identity<T>, const tlvu_field_desc_t &x) __attribute__((always_inline)) {
                        field f;
                        if (!at.r.next_field_is(x.field_num, sizeof(T), f)) return false;
                        copy_one<T>(at.record + x.offset, f.value);
                        return true;
                    });
                if (!whole) break;  // the next field is not the entry's
            }
            bool taken = false;
            const tlvu_field_desc_t &e = *at.next;
            const std::uint32_t rc = plan_entry(e, *at.table, depth,
                                                overloaded{
                                                    [&](nested_record) {
                                                        if (!at.r.next_number_is(e.field_num)) return 0u;
                                                        taken = descend = true;
                                                        return at.r.frame_next(inner);
                                                    },
                                                    [&](auto plan) {
                                                        return take_expected(at.r, e, plan, at.record, depth,
                                                                             counted, taken);
                                                    },
                                                });
            if (!taken) break;
            if (rc != 0) return rc;
            ++at.next;
            if (descend) break;
        }
        if (!descend) {
            if (at.r.left == 0) {
                if (depth == base) return L == list::outermost ? check_count(table, record, at.next, counted) : 0;
                at = parents[--depth - base];
                continue;
            }
            // Anything else is framed, then looked up in the table. The field before it was the
            // last that an entry took, or one that the table lacks, whichever came later.
            std::uint32_t last_number = at.unknown_number;
            if (at.next != at.table->fields && at.next[-1].field_num > last_number) last_number = at.next[-1].field_num;
            field f;
            if (const std::uint32_t rc = at.r.next_field(last_number, f); rc != 0) return rc;
            const tlvu_field_desc_t *e = entry_from(at.next, f.number);
            if (e == nullptr) {  // a field that the table lacks is skipped
                at.unknown_number = f.number;
                continue;
            }
            const std::uint32_t rc = plan_entry(*e, *at.table, depth,
                                                overloaded{
                                                    [&](nested_record) {
                                                        descend = true;
                                                        inner = f;
                                                        return 0u;
                                                    },
                                                    [&](auto plan) {
                                                        return decode_value(*e, plan, f, at.record + e->offset,
                                                                            depth, counted);
                                                    },
                                                });
            if (rc != 0) return rc;
            at.next = e + 1;
            if (!descend) continue;
        }
        // Into the nested record of the entry just passed; its parent resumes after it.
        const tlvu_field_desc_t &e = at.next[-1];
        parents[depth++ - base] = at;
        at = {{inner.value, inner.length}, e.nested, at.record + e.offset, e.nested->fields, 0};
    }
}

// ---- Sizes -----------------------------------------------------------------------------------

// A counted array's n, from the record's count callback, refused as the decoder refuses it.
[[nodiscard]] std::uint32_t count_elements(const tlvu_field_desc_t &e, const std::uint8_t *record,
                                           std::uint64_t &n) {
    n = e.count_fn(record);
    return record_holding(e, n);
}

[[nodiscard]] std::uint32_t fields_bytes_at(const tlvu_table_t &table, const std::uint8_t *record, unsigned depth,
                                            std::uint64_t &bytes);

template <class Plan>
    requires has_fixed_length<Plan>
[[nodiscard, gnu::always_inline]] inline std::uint32_t value_bytes(const tlvu_field_desc_t &, Plan p,
                                                                    const std::uint8_t *, unsigned,
                                                                    std::uint64_t &bytes) {
    bytes = fixed_length(p);
    return 0;
}

[[nodiscard, gnu::always_inline]] inline std::uint32_t value_bytes(const tlvu_field_desc_t &e, nested_record,
                                                                    const std::uint8_t *record, unsigned depth,
                                                                    std::uint64_t &bytes) {
    std::uint64_t fields = 0;  // a local of its own, so that the caller's never has its address taken
    const std::uint32_t rc = fields_bytes_at(*e.nested, record + e.offset, depth + 1, fields);
    bytes = fields;
    return rc;
}

[[nodiscard]] std::uint32_t value_bytes(const tlvu_field_desc_t &e, counted_array c, const std::uint8_t *record,
                                        unsigned, std::uint64_t &bytes) {
    std::uint64_t n = 0;
    if (const std::uint32_t rc = count_elements(e, record, n); rc != 0) return rc;
    bytes = kCountBytes + n * c.elements.element_bytes;
    return 0;
}

std::uint32_t fields_bytes_at(const tlvu_table_t &table, const std::uint8_t *record, unsigned depth,
                              std::uint64_t &bytes) {
    std::uint64_t total = 0;
    for (const tlvu_field_desc_t *e = table.fields;; ++e) {
        std::uint64_t value = 0;
        const std::uint32_t rc =
            plan_entry(*e, table, depth, [&](auto plan) { return value_bytes(*e, plan, record, depth, value); });
        if (rc != 0) {
            // The terminator plans to nothing, which ends the walk.
            if (e->field_num != TLVU_FIELD_END) return rc;
            bytes = total;
            return 0;
        }
        // Below 2^32 before each value, and a value below (2^32 - 1)^2 + 4: the sum cannot wrap.
        total += kHeaderBytes + value;
        if (total > kMaxEncodingBytes) return TLVU_ERR_NO_SPACE;
    }
}

// ---- Encoding: a field's header and value, from the record ----------------------------------

// The header of a value of one length, and the room for the value behind it.
[[nodiscard, gnu::always_inline]] inline std::uint8_t *put_fixed_field(writer &w, std::uint32_t number,
                                                                       std::uint64_t length) {
    if (!w.room_for(kHeaderBytes + length)) return nullptr;
    std::uint8_t *at = w.take(static_cast<std::uint32_t>(kHeaderBytes + length));
    put_field_header(at, number, static_cast<std::uint32_t>(length));
    return at + kHeaderBytes;
}

template <class I>
[[nodiscard, gnu::always_inline]] inline std::uint32_t encode_value(writer &w, const tlvu_field_desc_t &e,
                                                                     integers<I> p, const std::uint8_t *record,
                                                                     std::uint32_t, unsigned) {
    std::uint8_t *at = put_fixed_field(w, e.field_num, fixed_length(p));
    if (at == nullptr) return TLVU_ERR_NO_SPACE;
    move_integers<I>(at, record + e.offset, p.count);
    return 0;
}

[[nodiscard]] std::uint32_t encode_value(writer &w, const tlvu_field_desc_t &e, record_array a,
                                         const std::uint8_t *record, std::uint32_t, unsigned depth) {
    std::uint8_t *at = put_fixed_field(w, e.field_num, fixed_length(a));
    if (at == nullptr) return TLVU_ERR_NO_SPACE;
    return move_elements<toward::wire>(at, record + e.offset, a.count, e, a.elements, depth);
}

[[nodiscard]] std::uint32_t encode_value(writer &w, const tlvu_field_desc_t &e, counted_array c,
                                         const std::uint8_t *record, std::uint32_t record_len, unsigned depth) {
    if (!w.room_for(kHeaderBytes)) return TLVU_ERR_NO_SPACE;
    std::uint64_t n = 0;
    if (const std::uint32_t rc = count_elements(e, record, n); rc != 0) return rc;
    // The encoder reads the elements: they must lie inside what the caller vouched for.
    if (e.offset + n * e.elem_size > record_len) return TLVU_ERR_RECORD_SHORT;
    std::uint8_t *at = put_fixed_field(w, e.field_num, kCountBytes + n * c.elements.element_bytes);
    if (at == nullptr) return TLVU_ERR_NO_SPACE;
    byte_order::store_big(at, static_cast<std::uint32_t>(n));
    at += kCountBytes;
    return move_elements<toward::wire>(at, record + e.offset, n, e, c.elements, depth);
}

// Encodes the record: its header, then its fields. A nested record is written in the same loop
// as its parent: its header is held back until its fields are out, and the parent's place kept
// on a stack in this frame (planning bounds the depth). The record's header, and `written`, are
// filled in once every field is out.
[[nodiscard]] std::uint32_t encode_record(writer w, const tlvu_table_t &table, const std::uint8_t *record,
                                          std::uint32_t record_len, std::uint32_t *written) {
    if (!w.room_for(kHeaderBytes)) return TLVU_ERR_NO_SPACE;
    std::uint8_t *const header = w.take(kHeaderBytes);
    struct place {
        const tlvu_table_t *table;
        const std::uint8_t *record;
        const tlvu_field_desc_t *e;  // the nested record's entry, in its parent
        std::uint8_t *header;        // where its header goes
    };
    place parents[TLVU_MAX_DEPTH];
    unsigned depth = 0;
    const tlvu_table_t *t = &table;
    const std::uint8_t *rec = record;
    for (const tlvu_field_desc_t *e = t->fields;;) {
        if (e->field_num == TLVU_FIELD_END) {
            if (depth == 0) break;
            const place &p = parents[--depth];
            put_field_header(p.header, p.e->field_num, static_cast<std::uint32_t>(w.at - (p.header + kHeaderBytes)));
            t = p.table;
            rec = p.record;
            e = p.e + 1;
            continue;
        }
        if (single_integer_entry(*e)) {
            // The runs of single integers from here on, each entry read once.
            const bool moved = move_integer_runs(
                e, e->elem_size,
                [&]<class T>(std::type_identity<T>, const tlvu_field_desc_t &x) __attribute__((always_inline)) {
                    if (!w.room_for(kHeaderBytes + sizeof(T))) return false;
                    std::uint8_t *at = w.take(kHeaderBytes + sizeof(T));
                    put_field_header(at, x.field_num, sizeof(T));
                    copy_one<T>(at + kHeaderBytes, rec + x.offset);
                    return true;
                });
            if (!moved) return TLVU_ERR_NO_SPACE;
            if (e->field_num == TLVU_FIELD_END) continue;
        }
        const writer before = w;
        bool descend = false;
        const std::uint32_t rc = plan_entry(*e, *t, depth, [&](auto plan) {
            if constexpr (std::is_same_v<decltype(plan), nested_record>) {
                if (!w.room_for(kHeaderBytes)) return TLVU_ERR_NO_SPACE;
                descend = true;
                return 0u;
            } else if constexpr (has_fixed_length<decltype(plan)>) {
                return encode_value(w, *e, plan, rec, record_len, depth);
            } else {
                // Through a copy, so that the loop's writer never has its address taken.
                writer rest = w;
                const std::uint32_t value_rc = encode_value(rest, *e, plan, rec, record_len, depth);
                w = rest;
                return value_rc;
            }
        });
        // An entry's header goes out before its value is looked into: when even the header does
        // not fit, the output is what fails.
        if (rc != 0) return before.room_for(kHeaderBytes) ? rc : TLVU_ERR_NO_SPACE;
        if (descend) {
            parents[depth++] = {t, rec, e, w.take(kHeaderBytes)};
            rec += e->offset;
            t = e->nested;
            e = t->fields;
        } else {
            ++e;
        }
    }
    const auto fields_length = static_cast<std::uint32_t>(w.at - (header + kHeaderBytes));
    put_record_header(header, fields_length);
    if (written != nullptr) *written = kHeaderBytes + fields_length;
    return 0;
}

}  // namespace

// ---- The operations' shares --------------------------------------------------------------------

std::uint32_t decode(reader fields, const tlvu_table_t &table, std::uint8_t *record, std::uint32_t flags) {
    return decode_fields<list::outermost>(fields, table, record, 0, flags);
}

std::uint32_t encode(writer out, const tlvu_table_t &table, const std::uint8_t *record, std::uint32_t record_len,
                     std::uint32_t *written) {
    return encode_record(out, table, record, record_len, written);
}

std::uint32_t fields_bytes(const tlvu_table_t &table, const std::uint8_t *record, std::uint64_t &bytes) {
    return fields_bytes_at(table, record, 0, bytes);
}

const tlvu_field_desc_t *find_entry(const tlvu_table_t &table, std::uint32_t number, std::uint32_t &hint) {
    return entry_after_hint(table, number, hint);
}

std::uint32_t check_field(const tlvu_field_desc_t &e, const tlvu_table_t &table, field f,
                          std::uint64_t &elements) {
    return plan_entry(e, table, 0, [&](auto plan) { return check_value(e, plan, f, elements); });
}

std::uint32_t find_and_check(const tlvu_table_t &table, field f, std::uint32_t &hint, const tlvu_field_desc_t *&entry,
                             std::uint64_t &elements) {
    const tlvu_field_desc_t *e = entry_after_hint(table, f.number, hint);
    entry = e;
    if (e == nullptr) return 0;
    return plan_entry(*e, table, 0, [&](auto plan) { return check_value(*e, plan, f, elements); });
}

std::uint32_t decode_field(const tlvu_field_desc_t &e, const tlvu_table_t &table, field f, std::uint8_t *at) {
    array_count counted;
    return plan_entry(e, table, 0, [&](auto plan) { return decode_value(e, plan, f, at, 0, counted); });
}

}  // namespace tlvu
