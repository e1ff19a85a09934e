// Instructions per operation, the figure that repeats on a noisy machine. Under callgrind
// (scripts/bench-callgrind.sh) each case's loop is counted on its own and dumped under the label
// "<case>|<iterations>|<bytes>|<floor case>"; run natively, the client requests do nothing and
// the driver only checks that every case prepares and runs. Where valgrind has no header (the
// PowerPC build), the whole process is counted from outside, as the difference of two runs of
// one case that differ only in iterations (scripts/bench-ppc.sh); --list names the cases there.
//
// Usage: span_insn_count [iterations [case-name | case-substring]] | --list
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(label) (void)(label)
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_case.h"

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--list") {
        for (const span_bench::bench_case &c : span_bench::all_cases()) {
            const bool counted = c.unavailable == nullptr || c.unavailable() == nullptr;
            if (counted) std::printf("%s|%zu|%s\n", c.name.c_str(), c.bytes, c.floor != nullptr ? c.floor : "");
        }
        return 0;
    }
    const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20;
    const std::string only = argc > 2 ? argv[2] : "";
    if (iterations <= 0) {
        std::fprintf(stderr, "usage: %s [iterations [case-substring]]\n", argv[0]);
        return 2;
    }
    // A whole case name picks that case alone; anything else, every case whose name holds it.
    bool exact = false;
    for (const span_bench::bench_case &c : span_bench::all_cases()) exact = exact || c.name == only;
    for (const span_bench::bench_case &c : span_bench::all_cases()) {
        if (exact ? c.name != only : c.name.find(only) == std::string::npos) continue;
        if (const char *why = c.unavailable != nullptr ? c.unavailable() : nullptr) {
            std::fprintf(stderr, "%s: not counted: %s\n", c.name.c_str(), why);
            continue;
        }
        // Built before counting starts: the label's own allocation is not the case's.
        const std::string label = c.name + "|" + std::to_string(iterations) + "|" + std::to_string(c.bytes) + "|" +
                                  (c.floor != nullptr ? c.floor : "");
        const auto w = std::make_unique<span_bench::workspace>(c);
        c.prepare(*w);
        c.op(*w);  // binds the lazily resolved calls, which would otherwise be counted once
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < iterations; ++i) {
            c.op(*w);
            asm volatile("" ::: "memory");
        }
        CALLGRIND_DUMP_STATS_AT(label.c_str());
    }
    return 0;
}
