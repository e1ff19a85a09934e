// What the engine makes of one table entry before it touches a byte of its field: the entry's
// plan. plan_entry is the one place that checks an entry against the tables that tlvu.h says
// the engine accepts (kinds, widths, depth of nesting, where a counted array may stand), and
// each kind of plan has a type of its own, so that the codec has one routine per kind.
#ifndef PLATFORM_TLVU_PLAN_H
#define PLATFORM_TLVU_PLAN_H

#include <cstdint>

#include "tlvu/tlvu.h"

namespace tlvu {

// ---- The plans ------------------------------------------------------------------------------

// A single integer (count 1) or a fixed array of them, no nested table: `count` integers of T,
// the same in the record and, big-endian, on the wire.
template <class T>
struct integers {
    std::uint32_t count;
};

// A single with a nested table: the nested record, whose fields the value frames as a list.
struct nested_record {};

// How the elements of an array with a nested table lie on the wire: back to back, P bytes each,
// without headers (tlvu.h, "packed").
struct packing {
    // Non-zero when an element is integers of this width, back to back from its first byte to
    // its last, as the record holds them: then the array is one run of integers.
    std::uint8_t run_width;
    std::uint32_t element_bytes;  // P
};

// A fixed array of records: `count` packed elements.
struct record_array {
    packing elements;
    std::uint32_t count;
};

// A counted array: a count n, then n packed elements (n from the record's count callback, or
// from the wire).
struct counted_array {
    packing elements;
};

// A visitor of plans from one lambda per kind.
template <class... Routine>
struct overloaded : Routine... {
    using Routine::operator()...;
};
template <class... Routine>
overloaded(Routine...) -> overloaded<Routine...>;  // clang before 17 deduces no aggregate's arguments

// ---- Planning -------------------------------------------------------------------------------

// What plan_composite makes of an array with a nested table, or a counted one.
struct composite_plan {
    enum class form : std::uint8_t { array, counted } shape;
    packing elements;
    std::uint32_t count;  // of an array
};

// Arrays of records, counted arrays and other kinds with a nested table: out of line.
[[nodiscard, gnu::cold]] std::uint32_t plan_composite(const tlvu_field_desc_t &entry, const tlvu_table_t &table,
                                           unsigned depth, composite_plan &plan);

// Whether plan_entry plans `entry` as one integer (integers<T>{1}), of any width or of T's: the
// codec moves runs of such entries one after another without planning each.
[[nodiscard, gnu::always_inline]] inline bool single_integer_entry(const tlvu_field_desc_t &entry) {
    const std::uint32_t width = entry.elem_size;
    return entry.nested == nullptr && entry.kind == TLVU_KIND_SINGLE && (width == 4 || width == 1 || width == 2);
}
template <class T>
[[nodiscard, gnu::always_inline]] inline bool single_integer_of(const tlvu_field_desc_t &entry) {
    return entry.nested == nullptr && entry.kind == TLVU_KIND_SINGLE && entry.elem_size == sizeof(T);
}

// Calls visit(plan) with the plan of `entry`, an entry of `table`, and returns what it returns;
// or returns TLVU_ERR_TABLE, without the call, for an entry that the engine does not accept.
// `depth`: how deep `table` lies (the outermost is 0).
template <class Visit>
[[nodiscard, gnu::always_inline]] inline std::uint32_t plan_entry(const tlvu_field_desc_t &entry,
                                                                   const tlvu_table_t &table, unsigned depth,
                                                                   Visit &&visit) {
    // Most entries are plain integers: planned here, so that each width gets code of its own.
    if (entry.nested == nullptr) [[likely]] {
        const std::uint32_t width = entry.elem_size;
        if (entry.kind == TLVU_KIND_SINGLE) [[likely]] {
            if (width == 4) return visit(integers<std::uint32_t>{1});
            if (width == 1) return visit(integers<std::uint8_t>{1});
            if (width == 2) return visit(integers<std::uint16_t>{1});
        } else if (entry.kind == TLVU_KIND_ARRAY) {
            if (width == 1) return visit(integers<std::uint8_t>{entry.total_size});
            if (width == 4) return visit(integers<std::uint32_t>{entry.total_size / 4});
            if (width == 2) return visit(integers<std::uint16_t>{entry.total_size / 2});
        }
        // Integers of another width, any other kind without a nested table (the terminator's
        // included).
        return TLVU_ERR_TABLE;
    }
    // Then nested records: of at least a byte, with a level left for their table.
    if (entry.kind == TLVU_KIND_SINGLE && entry.elem_size != 0 && depth + 1 < TLVU_MAX_DEPTH)
        return visit(nested_record{});
    composite_plan plan{};
    if (const std::uint32_t rc = plan_composite(entry, table, depth, plan); rc != 0) return rc;
    switch (plan.shape) {
    case composite_plan::form::array:
        return visit(record_array{plan.elements, plan.count});
    case composite_plan::form::counted:
        return visit(counted_array{plan.elements});
    }
    return TLVU_ERR_TABLE;
}

}  // namespace tlvu

#endif  // PLATFORM_TLVU_PLAN_H
