// Entry plans: the checks of a table entry, and the packed form of an array's elements.
#include "tlvu/plan.h"

#include <cstdint>

namespace tlvu {
namespace {

constexpr std::uint64_t kMaxPackedBytes = 0xFFFFFFFF;  // what a 32-bit value length can hold

// The packed form of one record of `table` (an array's element), which lies `depth` tables deep
// and fills `element_size` bytes of its array. A run, when its entries are plain integers of one
// width that cover the element from its first byte to its last without a gap.
[[nodiscard]] std::uint32_t pack(const tlvu_table_t &table, unsigned depth, std::uint32_t element_size,
                                 packing &out) {
    std::uint64_t bytes = 0;
    std::uint64_t next_offset = 0;
    std::uint8_t width = 0;
    bool run = true;
    for (const tlvu_field_desc_t *e = table.fields; e->field_num != TLVU_FIELD_END; ++e) {
        const std::uint32_t rc =
            plan_entry(*e, table, depth,
                       overloaded{
                           [&]<class T>(integers<T> p) {
                               const std::uint64_t value = std::uint64_t{p.count} * sizeof(T);
                               run = run && e->offset == next_offset && (width == 0 || width == sizeof(T));
                               width = sizeof(T);
                               next_offset += value;
                               bytes += value;
                               return 0u;
                           },
                           [&](nested_record) {
                               packing inner{};
                               const std::uint32_t inner_rc = pack(*e->nested, depth + 1, e->elem_size, inner);
                               bytes += inner.element_bytes;
                               run = false;
                               return inner_rc;
                           },
                           [&](record_array a) {
                               bytes += std::uint64_t{a.count} * a.elements.element_bytes;
                               run = false;
                               return 0u;
                           },
                           // Never reached: planning refuses a counted array below the outermost table.
                           [](counted_array) { return TLVU_ERR_TABLE; },
                       });
        if (rc != 0) return rc;
        // Below 2^32 before each term, and a term below (2^32 - 1)^2: the sum cannot wrap.
        if (bytes > kMaxPackedBytes) return TLVU_ERR_TABLE;
    }
    out.element_bytes = static_cast<std::uint32_t>(bytes);
    out.run_width = run && next_offset == element_size && table.header.record_size == element_size ? width : 0;
    return 0;
}

}  // namespace

std::uint32_t plan_composite(const tlvu_field_desc_t &e, const tlvu_table_t &table, unsigned depth,
                             composite_plan &plan) {
    // plan_entry has planned plain integers and nested records, and refused the rest of what has no
    // nested table: what is left needs its table one level down, and elements of at least a byte
    // (an element of none would let a count write without reading).
    if (e.elem_size == 0 || depth + 1 >= TLVU_MAX_DEPTH) return TLVU_ERR_TABLE;
    switch (e.kind) {
    case TLVU_KIND_COUNTED:
        // Only in the outermost table, as its last entry, with its elements right behind the
        // record's head.
        if (depth != 0 || e.count_fn == nullptr || e.offset != table.header.record_size ||
            (&e)[1].field_num != TLVU_FIELD_END)
            return TLVU_ERR_TABLE;
        [[fallthrough]];
    case TLVU_KIND_ARRAY: {
        packing elements;
        if (const std::uint32_t rc = pack(*e.nested, depth + 1, e.elem_size, elements); rc != 0) return rc;
        if (elements.element_bytes == 0) return TLVU_ERR_TABLE;
        plan = e.kind == TLVU_KIND_ARRAY
                   ? composite_plan{composite_plan::form::array, elements, e.total_size / e.elem_size}
                   : composite_plan{composite_plan::form::counted, elements, 0};
        return 0;
    }
    default:
        return TLVU_ERR_TABLE;
    }
}

}  // namespace tlvu
