// Fuzz target of the records' own field operations, <prefix>_get_field and the field walk
// (<prefix>_field_itr_init, <prefix>_field_get_next), over the five records. A walk over a
// range must yield exactly the fields of the full walk that lie in it and end the same way;
// every yielded field's value lies inside the input and numbers rise; a fetch never reports
// more bytes written than the room it was given, and writes nothing when it asks for more.
// Input: one byte that picks the record (its quotient by the record count picks the range),
// then the encoding, in an allocation of its own exact size.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz_tables.h"
#include "tlv_families.h"

namespace {

// The families are in the order of span_fuzz::kTables, so that the seeds of tlv_decode serve
// here as well.
static_assert(std::size(span_test::kAllFamilies) == span_fuzz::kTableCount);

struct walk_result {
    std::uint32_t rc;
    std::vector<tlvu_field_t> fields;
};

walk_result walk(const span_test::family &f, const std::uint8_t *tlv, std::uint32_t len, std::uint32_t field_min,
                 std::uint32_t field_max) {
    walk_result w{0, {}};
    tlvu_field_itr_t itr;
    const std::uint32_t init_rc = f.field_itr_init(&itr, tlv, len, field_min, field_max);
    tlvu_field_t field;
    std::uint32_t last = 0;
    while ((w.rc = f.field_get_next(&itr, &field)) == 0) {
        const auto offset = static_cast<std::size_t>(field.value - tlv);
        SPAN_FUZZ_REQUIRE(field.value >= tlv && field.value_len <= len && offset <= len - field.value_len);
        SPAN_FUZZ_REQUIRE(field.field_num > last);
        SPAN_FUZZ_REQUIRE(field.field_num >= field_min && (field_max == 0 || field.field_num <= field_max));
        SPAN_FUZZ_REQUIRE(field.desc == nullptr || field.desc->field_num == field.field_num);
        last = field.field_num;
        w.fields.push_back(field);
    }
    // A refused header shows at the first step; every step after the last repeats its result.
    SPAN_FUZZ_REQUIRE(init_rc == 0 || (w.rc == init_rc && w.fields.empty()));
    SPAN_FUZZ_REQUIRE(f.field_get_next(&itr, &field) == w.rc);
    return w;
}

struct fetched {
    std::uint32_t rc;
    std::uint32_t out_len;
    std::vector<std::uint8_t> out;
};

// Fetches field `num` into exactly `capacity` bytes, filled beforehand with a pattern.
fetched fetch(const span_test::family &f, const std::uint8_t *tlv, std::uint32_t len, std::uint32_t num,
              std::uint32_t capacity) {
    const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
    std::memset(out.get(), 0xA5, capacity);
    std::uint32_t out_len = capacity;
    const std::uint32_t rc = f.get_field(tlv, len, num, out.get(), &out_len);
    if (rc == 0) SPAN_FUZZ_REQUIRE(out_len <= capacity);
    if (rc == TLVU_ERR_NO_SPACE) {
        SPAN_FUZZ_REQUIRE(out_len > capacity);
        for (std::uint32_t i = 0; i < capacity; ++i) SPAN_FUZZ_REQUIRE(out[i] == 0xA5);
    }
    return {rc, out_len, std::vector<std::uint8_t>(out.get(), out.get() + capacity)};
}

// A fetch that asks for more room gets the field into exactly that room, and the same bytes
// into more.
void fetch_all_ways(const span_test::family &f, const std::uint8_t *tlv, std::uint32_t len, std::uint32_t num,
                    bool carried, std::uint32_t walk_rc) {
    for (const std::uint32_t capacity : {0u, 1u, 4u}) {
        const fetched small = fetch(f, tlv, len, num, capacity);
        if (walk_rc == TLVU_ITR_END && !carried) SPAN_FUZZ_REQUIRE(small.rc == TLVU_ERR_NOT_FOUND);
        if (small.rc != TLVU_ERR_NO_SPACE) continue;
        const std::uint32_t need = small.out_len;
        const fetched exact = fetch(f, tlv, len, num, need);
        SPAN_FUZZ_REQUIRE(exact.rc != TLVU_ERR_NO_SPACE);
        if (exact.rc != 0) continue;
        SPAN_FUZZ_REQUIRE(exact.out_len == need);
        const fetched roomy = fetch(f, tlv, len, num, need + 3);
        SPAN_FUZZ_REQUIRE(roomy.rc == 0 && roomy.out_len == need);
        SPAN_FUZZ_REQUIRE(std::memcmp(roomy.out.data(), exact.out.data(), need) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size - 1 > UINT32_MAX) return 0;
    const span_test::family &f = *span_test::kAllFamilies[data[0] % span_fuzz::kTableCount];
    const std::uint32_t range = data[0] / span_fuzz::kTableCount;
    const std::uint32_t field_min = range % 8;
    const std::uint32_t field_max = range / 8 == 0 ? 0 : field_min + range / 8 - 1;
    const std::unique_ptr<std::uint8_t[]> owned(new std::uint8_t[size - 1]);
    std::memcpy(owned.get(), data + 1, size - 1);
    const std::uint8_t *tlv = owned.get();
    const auto len = static_cast<std::uint32_t>(size - 1);

    const walk_result all = walk(f, tlv, len, 0, 0);
    const walk_result ranged = walk(f, tlv, len, field_min, field_max);
    SPAN_FUZZ_REQUIRE(ranged.rc == all.rc);
    std::size_t next = 0;
    for (const tlvu_field_t &field : all.fields) {
        if (field.field_num < field_min || (field_max != 0 && field.field_num > field_max)) continue;
        SPAN_FUZZ_REQUIRE(next < ranged.fields.size());
        const tlvu_field_t &same = ranged.fields[next++];
        SPAN_FUZZ_REQUIRE(same.field_num == field.field_num && same.desc == field.desc &&
                          same.value == field.value && same.value_len == field.value_len);
    }
    SPAN_FUZZ_REQUIRE(next == ranged.fields.size());

    // Every number the table has, one past its last, and every number the walk met.
    std::vector<std::uint32_t> numbers;
    for (const tlvu_field_desc_t *e = f.table->fields; e->field_num != TLVU_FIELD_END; ++e)
        numbers.push_back(e->field_num);
    numbers.push_back(numbers.empty() ? 1 : numbers.back() + 1);
    for (const tlvu_field_t &field : all.fields) numbers.push_back(field.field_num);
    for (const std::uint32_t num : numbers) {
        bool carried = false;
        for (const tlvu_field_t &field : all.fields) carried = carried || field.field_num == num;
        fetch_all_ways(f, tlv, len, num, carried, all.rc);
    }
    return 0;
}
