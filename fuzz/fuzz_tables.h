// The descriptor tables that the fuzz targets drive the TLV engine with: the library's five,
// picked by the first byte of an input.
#ifndef SPAN_FUZZ_FUZZ_TABLES_H
#define SPAN_FUZZ_FUZZ_TABLES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "span_utils.h"
#include "tlvu/tlvu.h"

namespace span_fuzz {

// The order is that of the seeds' first bytes in fuzz/corpus/.
inline const tlvu_table_t *const kTables[] = {
    &span_vsan_bitset_tlvu_tbl,    &span_ssn_if_hw_prg_info_tlvu_tbl, &span_ssn_hw_prg_info_tlvu_tbl,
    &span_per_mod_hw_counters_tbl, &span_hw_counters_payload_tbl,
};
constexpr std::size_t kTableCount = sizeof kTables / sizeof kTables[0];

// A broken property is a finding: say which, and stop, so that libFuzzer keeps the input.
// (A macro for the line: clang 14 has no std::source_location.)
[[noreturn]] inline void broken(const char *property, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, property);
    std::abort();
}
#define SPAN_FUZZ_REQUIRE(property) \
    ((property) ? static_cast<void>(0) : ::span_fuzz::broken(#property, __FILE__, __LINE__))

}  // namespace span_fuzz

#endif  // SPAN_FUZZ_FUZZ_TABLES_H
