// The benchmark's cases, shared by the timing driver and the instruction-count driver: each case
// prepares its inputs once (checking that the codec under test gives back what it was given) and
// then repeats one operation.
#ifndef SPAN_BENCH_CASE_H
#define SPAN_BENCH_CASE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "span_utils.h"

namespace span_bench {

namespace peer {
struct codec;
}

// Counters in the payload cases, smallest to largest: the cost must stay linear up to the
// largest payload a module sends.
inline constexpr std::uint32_t kCounterCounts[] = {0, 16, 1024, 65536};

// Goals a case is reported against (0 / false: none).
struct target {
    double max_x_memcpy = 0;      // at most this many times the memcpy of the same bytes
    double min_x_best_peer = 0;   // this many times faster than the fastest peer of its group
    bool linear = false;          // cost per counter at this n within 25% of that at n = 1024
};

constexpr std::size_t counters_bytes(std::uint32_t n) { return SPAN_HW_COUNTERS_PAYLOAD_BYTES(std::size_t{n}); }

struct workspace;

struct bench_case {
    std::string name;
    std::string group;  // one record and one direction: our codec and the peers' compete in it
    std::uint32_t n;    // counters in the payload; 0 for record cases
    // The bytes of the record or payload handled: the case's time is divided by that of the
    // memcpy of as many bytes (the physical limit), and for the 544-byte record also by that of
    // a plain byte-swapping copy (what a hand-written converter costs).
    std::size_t bytes;
    void (*prepare)(workspace &);  // builds and checks the inputs; aborts the run when wrong
    void (*op)(workspace &);       // the operation measured
    const peer::codec *codec = nullptr;
    target goal = {};
    // Why the case cannot run in this build (null: it can), e.g. a platform layer that is
    // still a placeholder; the table lists it as not measured.
    const char *(*unavailable)() = nullptr;
    // The floor that the case is set against, or null: the hand-written codec of bench/floor.h
    // for the TLV cases, the clearing copy for the conversions.
    const char *floor = nullptr;
};

// Storage for one payload or encoding: 64-byte aligned, as a process's own buffers are.
struct aligned_free {
    void operator()(void *p) const noexcept { std::free(p); }
};
using byte_buffer = std::unique_ptr<std::uint8_t[], aligned_free>;

// Everything an operation reads and writes, built before the measurement starts. Page-aligned
// so that the records lie at the same page offsets in every run: where a copy's source and
// destination fall within a page changes memcpy's time by up to 2x from one run to the next.
struct alignas(4096) workspace {
    explicit workspace(const bench_case &which);

    const bench_case &c;
    alignas(64) span_ssn_if_hw_prg_info_t host{};  // host form
    alignas(64) span_ssn_if_hw_prg_info_t net{};   // network form of `host`
    alignas(64) span_ssn_if_hw_prg_info_t back{};  // where conversions and decoders write
    alignas(64) span_src_port_cfg_t port_host{};
    alignas(64) span_src_port_cfg_t port_net{};
    alignas(64) span_src_port_cfg_t port_back{};
    alignas(64) span_ssn_hw_prg_info_t hw_prg{};
    span_fv_port_req_t req{};

    std::size_t payload_bytes;  // 12 + 4 n
    byte_buffer payload;        // host form, n counters
    byte_buffer payload_back;   // room for n counters, where decoders write

    std::size_t buffer_cap;     // of `enc` and `out`: any codec's encoding of n counters fits
    byte_buffer enc;            // an encoding for the decoders to read
    std::size_t enc_len = 0;
    byte_buffer out;            // where encoders write
    std::size_t out_len = 0;

    // Read back from memory by the baselines, so that the compiler cannot fold a size into the
    // copy (a memcpy of a known size becomes `rep movsq`, slow in time and cheap in
    // instructions, and would make the baseline unrepresentative).
    const void *copy_src = nullptr;
    void *copy_dst = nullptr;
    std::size_t copy_bytes = 0;
    std::uint32_t vsan_bytes = SPAN_VSAN_BITSET_BYTES;

    span_hw_counters_payload_t &counters() noexcept;
    span_hw_counters_payload_t &counters_back() noexcept;
};

// Every case, baselines first, in the order of the report.
[[nodiscard]] const std::vector<bench_case> &all_cases();

// Stops the run: a benchmark of a codec that gives back the wrong record measures nothing.
[[noreturn]] void fail(const bench_case &c, const char *what);

}  // namespace span_bench

#endif  // SPAN_BENCH_CASE_H
