// Times every case with Google Benchmark and prints one table: the median time of an operation
// over the repetitions, its ratio to the baselines measured in the same run, and the targets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_case.h"
#include "peers/peers.h"

namespace span_bench {
namespace {

// Runs one registered case. When the case says it is unavailable, the reason goes to
// SkipWithError, and the reporter prints it in the case's row instead of a time.
void run_case(benchmark::State &state, const bench_case &c) {
    if (const char *why = c.unavailable != nullptr ? c.unavailable() : nullptr) {
        state.SkipWithError(why);
        return;
    }
    // Built and prepared before the loop, so that setup stays out of the measured time; the
    // iterations share this one workspace.
    const auto w = std::make_unique<workspace>(c);
    c.prepare(*w);
    for (auto _ : state) {
        c.op(*w);
        // Makes the compiler assume that all memory may be read here, so it cannot drop the stores
        // of an operation whose result nobody reads.
        benchmark::ClobberMemory();
    }
}

// One line per target: what is asked, what was measured, and whether it holds.
struct verdict {
    std::string asked;
    std::string measured;
    bool met;
};

// Collects first and prints last: ReportRuns only fills the two maps, and Finalize makes the table
// once every run is in, because a row's ratios may need a case that ran later.
class table_reporter : public benchmark::BenchmarkReporter {
  public:
    // Returning false here would stop the benchmarks from running.
    bool ReportContext(const Context &) override { return true; }

    // With repetitions only the median counts; a run of one repetition (the smoke test) is
    // its own median.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.error_occurred) {
                not_measured_[r.run_name.function_name] = r.error_message;
                continue;
            }
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool only = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            // The adjusted time is in the benchmark's own unit, which main sets to nanoseconds.
            // The key is the bare function name, without the aggregate's suffix, so it matches
            // bench_case::name.
            if (median || only) ns_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        const char *tunables = std::getenv("GLIBC_TUNABLES");
        std::printf("ns/op: median over the repetitions; xmemcpy: ratio to memcpy of as many bytes; "
                    "xbswap: ratio to the byte-swapping copy of the 544-byte record; xfloor: ratio to the "
                    "case's floor (the hand-written codec, or the clearing copy)\n");
        std::printf("GLIBC_TUNABLES=%s\n\n", tunables != nullptr ? tunables : "(unset)");
        std::printf("%-48s %7s %11s %8s %7s %7s  %-36s %s\n", "case", "bytes", "ns/op", "xmemcpy", "xbswap",
                    "xfloor", "target", "measured");
        for (const bench_case &c : all_cases()) {
            const double *t = time_of(c.name);
            if (const auto why = not_measured_.find(c.name); t == nullptr && why != not_measured_.end()) {
                std::printf("%-48s %7zu %11s  not measured: %s\n", c.name.c_str(), c.bytes, "-", why->second.c_str());
                continue;
            }
            // Neither a time nor an error, as when a filter left the case out: no row.
            if (t == nullptr) continue;
            const double *copy = time_of(memcpy_of(c.bytes));
            // This baseline copies one record, so only cases of exactly that size are compared
            // with it.
            const double *bswap = c.bytes == sizeof(span_ssn_if_hw_prg_info_t) ? time_of("bswap_copy/544") : nullptr;
            const double *floor = c.floor != nullptr ? time_of(c.floor) : nullptr;
            std::printf("%-48s %7zu %11.1f %8s %7s %7s", c.name.c_str(), c.bytes, *t, ratio(*t, copy).c_str(),
                        ratio(*t, bswap).c_str(), ratio(*t, floor).c_str());
            const std::vector<verdict> goals = verdicts(c, *t, copy);
            // The first verdict ends the case's own row; further ones get rows with blank leading
            // columns.
            for (std::size_t i = 0; i < goals.size(); ++i) {
                if (i > 0) std::printf("%-48s %7s %11s %8s %7s %7s", "", "", "", "", "", "");
                std::printf("  %-36s %s %s\n", goals[i].asked.c_str(), goals[i].met ? "ok  " : "MISS",
                            goals[i].measured.c_str());
            }
            if (goals.empty()) std::printf("\n");
        }
        std::fflush(stdout);
    }

  private:
    // Null when the case has no time; callers use that to leave out a ratio or a verdict.
    const double *time_of(const std::string &name) const {
        const auto it = ns_.find(name);
        return it == ns_.end() ? nullptr : &it->second;
    }

    static std::string memcpy_of(std::size_t bytes) { return "memcpy/" + std::to_string(bytes); }

    // For example, 30 ns against a baseline of 12 ns gives "2.50"; without a usable baseline the
    // column shows "-".
    static std::string ratio(double t, const double *baseline) {
        if (baseline == nullptr || *baseline <= 0) return "-";
        return format("%.2f", t / *baseline);
    }

    template <class... A>
    static std::string format(const char *fmt, A... args) {
        char line[128];
        std::snprintf(line, sizeof line, fmt, args...);
        return line;
    }

    // The fastest peer in the case's group, for its n.
    const bench_case *best_peer(const bench_case &c) const {
        const bench_case *best = nullptr;
        for (const bench_case &p : all_cases()) {
            // Unmeasured peers are passed over, which also keeps the dereferences below valid.
            if (p.codec == nullptr || p.group != c.group || p.n != c.n || time_of(p.name) == nullptr) continue;
            if (best == nullptr || *time_of(p.name) < *time_of(best->name)) best = &p;
        }
        return best;
    }

    // A target whose baseline was not measured yields no verdict at all, rather than a MISS.
    std::vector<verdict> verdicts(const bench_case &c, double t, const double *copy) const {
        std::vector<verdict> out;
        const target &g = c.goal;
        if (g.max_x_memcpy > 0 && copy != nullptr) {
            out.push_back({format("<= %.0fx memcpy", g.max_x_memcpy), format("%.2fx", t / *copy),
                           t <= g.max_x_memcpy * *copy});
        }
        if (g.min_x_best_peer > 0) {
            if (const bench_case *p = best_peer(c)) {
                // With a peer at 70 ns, this case at 20 ns and a target of 3, it shows 3.50x and
                // holds, since 70 >= 60.
                const double tp = *time_of(p->name);
                out.push_back({g.min_x_best_peer > 1 ? format("%.0fx faster than the fastest peer", g.min_x_best_peer)
                                                     : std::string("faster than every peer"),
                               format("%.2fx (%s %.1f ns)", tp / t, p->codec->name, tp),
                               tp >= g.min_x_best_peer * t});
            }
        }
        if (g.linear) {
            const std::string stem = c.name.substr(0, c.name.rfind('/'));
            // The reference is the sibling whose name ends in /1024. If that takes 2048 ns (2 per
            // counter) and n = 4096 takes 12288 ns (3 per counter), growth is 1.50 and misses the
            // 1.25 limit.
            if (const double *t1024 = time_of(stem + "/1024"); t1024 != nullptr && c.n > 0) {
                const double growth = (t / c.n) / (*t1024 / 1024);
                out.push_back({"linear in n from 1024 (per counter)",
                               format("%.2fx the cost per counter at 1024", growth), growth <= 1.25});
            }
        }
        return out;
    }

    std::map<std::string, double> ns_;
    std::map<std::string, std::string> not_measured_;
};

}  // namespace
}  // namespace span_bench

int main(int argc, char **argv) {
    // The lambda keeps a reference to the case, so the list must stay in place until the
    // benchmarks have run.
    for (const span_bench::bench_case &c : span_bench::all_cases())
        benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State &state) { span_bench::run_case(state, c); })
            ->Unit(benchmark::kNanosecond);
    // Initialize removes the flags it knows from argv; anything left over is then refused with
    // exit status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    span_bench::table_reporter table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
