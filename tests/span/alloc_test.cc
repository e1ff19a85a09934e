// The library allocates nothing: every exported function, and the TLV engine that clients link
// beside it, runs here under an allocator interposed by this test, which counts every call into
// it (operator new included) while the function runs. The assertion records of the null-record
// paths are the library's own facility (span_assert_testable, its source as a static library),
// which this test's span_assert_record_write hands a log and a system-log sink of the test's
// own: neither /log nor the machine's system log is touched.
#include <execinfo.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <memory>
#include <string>

#include "alloc_test_command.h"  // generated: SPAN_ALLOC_TEST_COMMAND
#include "scratch_dir.h"
#include "ovra/ovra.h"
#include "ovra_test_support.h"
#include "span_assert.h"
#include "span_utils.h"
#include "tlv_records.h"
#include "tlvu/tlvu.h"

// glibc's own allocator, under the names it exports for interposers to forward to.
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
}

namespace {

std::atomic<unsigned long> g_allocator_calls{0};

void counted() { g_allocator_calls.fetch_add(1, std::memory_order_relaxed); }

std::string g_log_path;  // where the assertion records of this run go
unsigned g_syslog_lines = 0;

// The records' system-log sink: it counts their lines, and allocates nothing itself.
void count_syslog_line(int, const char *, ...) { ++g_syslog_lines; }

}  // namespace

extern "C" {
void *malloc(std::size_t n) {
    counted();
    return __libc_malloc(n);
}
void *calloc(std::size_t count, std::size_t n) {
    counted();
    return __libc_calloc(count, n);
}
void *realloc(void *p, std::size_t n) {
    counted();
    return __libc_realloc(p, n);
}
void free(void *p) {
    if (p != nullptr) counted();
    __libc_free(p);
}
void *aligned_alloc(std::size_t align, std::size_t n) {
    counted();
    return __libc_memalign(align, n);
}
void *memalign(std::size_t align, std::size_t n) {
    counted();
    return __libc_memalign(align, n);
}
int posix_memalign(void **out, std::size_t align, std::size_t n) {
    counted();
    *out = __libc_memalign(align, n);
    return *out != nullptr ? 0 : ENOMEM;
}

// The library reaches this definition rather than its own, which writes the machine's /log.
void span_assert_record_write(const char *function, int32_t line) {
    span::assert_record_write_to(g_log_path.c_str(), count_syslog_line, function, line);
}
}

// The C++ allocation functions, replaced so that none can bypass the count; every other form
// (arrays, nothrow, sized delete) reaches these two through the standard library.
void *operator new(std::size_t n) {
    counted();
    if (void *p = __libc_malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
    if (p != nullptr) counted();
    __libc_free(p);
}
void operator delete(void *p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::uint32_t kCounters = 4;
constexpr std::uint32_t kTlvBytes = 4096;

// What a client hands the library: records, encodings of them, and messaging handles (one
// that sends to a service bound by this test, and one that is not open, for the failed send).
struct world {
    alignas(8) vsan_bitset_t vsans{};
    span_ssn_if_hw_prg_info_t if_info{};
    span_ssn_hw_prg_info_t hw_prg{};
    span_per_mod_hw_counters_t counter{};
    alignas(8) std::uint8_t counters_storage[SPAN_HW_COUNTERS_PAYLOAD_BYTES(kCounters)]{};
    span_src_port_cfg_t port{};
    span_src_port_cfg_t port_out{};
    span_ssn_if_hw_prg_info_t if_info_out{};
    span_fv_port_req_t req{1, 2, 3, 100};
    std::uint8_t msg[kTlvBytes]{};  // a peer message: the v1 record, then zero bytes
    std::uint8_t tlv[kTlvBytes]{};
    std::uint32_t tlv_len = 0;
    std::uint8_t out[kTlvBytes]{};
    std::uint32_t out_len = sizeof out;
    tlvu_field_itr_t itr{};
    tlvu_field_t field{};
    std::uint32_t sender = OVRA_INVALID_HANDLE;
    std::uint32_t service = OVRA_INVALID_HANDLE;

    span_hw_counters_payload_t &counters() { return *reinterpret_cast<span_hw_counters_payload_t *>(counters_storage); }

    world() {
        vsans.size = SPAN_VSAN_BITSET_BYTES;
        if_info.f1_if_index = 7;
        if_info.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
        if_info.f13_vsans.bits[3] = 0x10;
        port.if_index_a = 9;
        port.vsans.size = SPAN_VSAN_BITSET_BYTES;
        counters().f3_count = kCounters;
        (void)span_ssn_hw_prg_info_default_init(&hw_prg);
        std::memcpy(msg, &port, sizeof port);
        // A realm of this process's own, under its own runtime root (ovra_test_support.h), so
        // that no other run's service receives the requests.
        const std::string realm = "alloc-test-" + std::to_string(getpid());
        const ovra_addr_t fv_port = {SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1};
        if (ovra_open(realm.c_str(), &service) != 0 || ovra_bind(service, &fv_port) != 0 ||
            ovra_open(realm.c_str(), &sender) != 0)
            ADD_FAILURE() << "no messaging service for the requests";
    }
    ~world() {
        (void)ovra_close(sender);
        (void)ovra_close(service);
    }
};

template <class Record>
Record &record_of(world &w);
template <>
vsan_bitset_t &record_of(world &w) { return w.vsans; }
template <>
span_ssn_if_hw_prg_info_t &record_of(world &w) { return w.if_info; }
template <>
span_ssn_hw_prg_info_t &record_of(world &w) { return w.hw_prg; }
template <>
span_per_mod_hw_counters_t &record_of(world &w) { return w.counter; }
template <>
span_hw_counters_payload_t &record_of(world &w) { return w.counters(); }

// Bytes of a record as the encoders read it: a counters payload brings its counters along.
template <class Record>
std::uint32_t record_len(world &) { return sizeof(Record); }
template <>
std::uint32_t record_len<span_hw_counters_payload_t>(world &) {
    return SPAN_HW_COUNTERS_PAYLOAD_BYTES(kCounters);
}

struct call_case {
    std::string name;
    void (*call)(world &);
};

// The record's encoding where a peer message format places it (the words n stay 0, so FIB
// messages carry it at 544, ACL messages at 540, FC-forwarding messages at 536).
void place_encoding(world &w, std::size_t at) {
    (void)span_ssn_if_hw_prg_info_to_tlv(&w.if_info, w.msg + at, static_cast<std::uint32_t>(sizeof w.msg - at),
                                         sizeof w.if_info, &w.tlv_len, 0);
}

// Seven rows per TLV record, from the library's one list of records (tlv_records.h): each
// operation on its record, the decoding ones on the record's own encoding made first in the same
// call (whatever the engine made of it), so that every entry point of the engine runs too.
#define SPAN_ALLOC_ENCODE(prefix, type) \
    (void)prefix##_to_tlv(&record_of<type>(w), w.tlv, sizeof w.tlv, record_len<type>(w), &w.tlv_len, 0)
#define SPAN_ALLOC_TLV_ROWS(prefix, type, table)                                                    \
    {#prefix "_to_tlv", [](world &w) { SPAN_ALLOC_ENCODE(prefix, type); }},                         \
    {#prefix "_to_struct",                                                                          \
     [](world &w) {                                                                                 \
         SPAN_ALLOC_ENCODE(prefix, type);                                                           \
         void *ref = &record_of<type>(w);                                                           \
         (void)prefix##_to_struct(&ref, w.tlv, w.tlv_len, TLVU_DECODE_INIT);                        \
     }},                                                                                            \
    {#prefix "_get_tlv_sz", [](world &w) { (void)prefix##_get_tlv_sz(&record_of<type>(w)); }},      \
    {#prefix "_get_struct_sz",                                                                      \
     [](world &w) {                                                                                 \
         SPAN_ALLOC_ENCODE(prefix, type);                                                           \
         (void)prefix##_get_struct_sz(w.tlv);                                                       \
     }},                                                                                            \
    {#prefix "_get_field",                                                                          \
     [](world &w) {                                                                                 \
         SPAN_ALLOC_ENCODE(prefix, type);                                                           \
         w.out_len = sizeof w.out;                                                                  \
         (void)prefix##_get_field(w.tlv, w.tlv_len, 1, w.out, &w.out_len);                          \
     }},                                                                                            \
    {#prefix "_field_itr_init",                                                                     \
     [](world &w) {                                                                                 \
         SPAN_ALLOC_ENCODE(prefix, type);                                                           \
         (void)prefix##_field_itr_init(&w.itr, w.tlv, w.tlv_len, 1, 0);                             \
     }},                                                                                            \
    {#prefix "_field_get_next",                                                                     \
     [](world &w) {                                                                                 \
         SPAN_ALLOC_ENCODE(prefix, type);                                                           \
         (void)prefix##_field_itr_init(&w.itr, w.tlv, w.tlv_len, 1, 0);                             \
         (void)prefix##_field_get_next(&w.itr, &w.field);                                           \
     }},

const call_case kCalls[] = {
    {"span_utils_version", [](world &) { (void)span_utils_version(); }},
    {"span_strerror",
     [](world &) {
         for (const std::uint32_t code : {0u, SPAN_ERR_NULL_ARG, TLVU_ERR_TRUNCATED, std::uint32_t{EAGAIN}, 0xFFFFFFFFu})
             (void)span_strerror(code);
     }},

    {"span_ssn_if_hw_prg_info_hton", [](world &w) { (void)span_ssn_if_hw_prg_info_hton(&w.if_info_out, &w.if_info); }},
    {"span_ssn_if_hw_prg_info_ntoh", [](world &w) { (void)span_ssn_if_hw_prg_info_ntoh(&w.if_info_out, &w.if_info); }},
    {"span_src_port_cfg_hton", [](world &w) { (void)span_src_port_cfg_hton(&w.port_out, &w.port); }},
    {"span_src_port_cfg_ntoh", [](world &w) { (void)span_src_port_cfg_ntoh(&w.port_out, &w.port); }},
    {"span_ssn_if_hw_prg_info_hton_null", [](world &w) { (void)span_ssn_if_hw_prg_info_hton(nullptr, &w.if_info); }},
    {"span_src_port_cfg_ntoh_null", [](world &w) { (void)span_src_port_cfg_ntoh(&w.port_out, nullptr); }},

    {"span_set_ssn_if_hw_prg_info_to_struct_from_v1",
     [](world &w) { (void)span_set_ssn_if_hw_prg_info_to_struct_from_v1(&w.port, &w.if_info_out); }},
    {"span_set_ssn_if_hw_prg_info_to_struct",
     [](world &w) {
         SPAN_ALLOC_ENCODE(span_ssn_if_hw_prg_info, span_ssn_if_hw_prg_info_t);
         (void)span_set_ssn_if_hw_prg_info_to_struct(w.tlv, &w.if_info_out);
     }},
    {"span_set_ssn_if_hw_prg_info_to_struct_len",
     [](world &w) {
         SPAN_ALLOC_ENCODE(span_ssn_if_hw_prg_info, span_ssn_if_hw_prg_info_t);
         (void)span_set_ssn_if_hw_prg_info_to_struct_len(w.tlv, w.tlv_len, &w.if_info_out);
     }},
    {"span_fib_ssn_if_hw_prg_info_to_struct_v1", [](world &w) { (void)span_fib_ssn_if_hw_prg_info_to_struct(545, w.msg, &w.if_info_out); }},
    {"span_fib_ssn_if_hw_prg_info_to_struct_tlv",
     [](world &w) {
         place_encoding(w, 544);
         (void)span_fib_ssn_if_hw_prg_info_to_struct(0, w.msg, &w.if_info_out);
     }},
    {"span_acl_ssn_if_hw_prg_info_to_struct_v1", [](world &w) { (void)span_acl_ssn_if_hw_prg_info_to_struct(544, w.msg, &w.if_info_out); }},
    {"span_acl_ssn_if_hw_prg_info_to_struct_tlv",
     [](world &w) {
         place_encoding(w, 540);
         (void)span_acl_ssn_if_hw_prg_info_to_struct(0, w.msg, &w.if_info_out);
     }},
    {"span_fcfwd_ssn_if_hw_prg_info_to_struct_v1", [](world &w) { (void)span_fcfwd_ssn_if_hw_prg_info_to_struct(1, w.msg, &w.if_info_out); }},
    {"span_fcfwd_ssn_if_hw_prg_info_to_struct_tlv",
     [](world &w) {
         place_encoding(w, 536);
         (void)span_fcfwd_ssn_if_hw_prg_info_to_struct(0, w.msg, &w.if_info_out);
     }},
    {"span_fib_ssn_if_hw_prg_info_to_struct_len",
     [](world &w) {
         place_encoding(w, 544);
         (void)span_fib_ssn_if_hw_prg_info_to_struct_len(0, w.msg, sizeof w.msg, &w.if_info_out);
     }},
    {"span_acl_ssn_if_hw_prg_info_to_struct_len",
     [](world &w) {
         place_encoding(w, 540);
         (void)span_acl_ssn_if_hw_prg_info_to_struct_len(0, w.msg, sizeof w.msg, &w.if_info_out);
     }},
    {"span_fcfwd_ssn_if_hw_prg_info_to_struct_len",
     [](world &w) {
         place_encoding(w, 536);
         (void)span_fcfwd_ssn_if_hw_prg_info_to_struct_len(0, w.msg, sizeof w.msg, &w.if_info_out);
     }},

    {"span_assert_record_write", [](world &) { span_assert_record_write("alloc_test", 1); }},
    {"span_send_fv_port_pre_init_config_req", [](world &w) { (void)span_send_fv_port_pre_init_config_req(w.sender, &w.req, 0); }},
    {"span_send_fv_port_cleanup_req", [](world &w) { (void)span_send_fv_port_cleanup_req(w.sender, &w.req, 0); }},
    {"span_send_fv_port_pre_init_config_req_failed_send",
     [](world &w) { (void)span_send_fv_port_pre_init_config_req(OVRA_INVALID_HANDLE, &w.req, 0); }},
    {"span_send_fv_port_cleanup_req_failed_send",
     [](world &w) { (void)span_send_fv_port_cleanup_req(OVRA_INVALID_HANDLE, &w.req, 0); }},
    {"span_send_fv_port_pre_init_config_req_null", [](world &) { (void)span_send_fv_port_pre_init_config_req(1, nullptr, 0); }},
    {"span_send_fv_port_cleanup_req_null", [](world &) { (void)span_send_fv_port_cleanup_req(1, nullptr, 0); }},

    {"span_ssn_hw_prg_info_default_init", [](world &w) { (void)span_ssn_hw_prg_info_default_init(&w.hw_prg); }},
    {"span_ssn_hw_prg_info_default_init_null", [](world &) { (void)span_ssn_hw_prg_info_default_init(nullptr); }},
    {"span_ssn_hw_prg_info_tlvu_init", [](world &w) { (void)span_ssn_hw_prg_info_tlvu_init(&w.hw_prg); }},
    {"span_vsan_bitset_tlvu_init", [](world &w) { (void)span_vsan_bitset_tlvu_init(&w.vsans); }},
    {"span_ssn_if_hw_prg_info_tlvu_init", [](world &w) { (void)span_ssn_if_hw_prg_info_tlvu_init(&w.if_info); }},
    {"span_hw_counters_payload_get_sz", [](world &w) { (void)span_hw_counters_payload_get_sz(&w.counters()); }},

    SPAN_TLV_RECORDS(SPAN_ALLOC_TLV_ROWS)

    {"span_set_ssn_hw_prg_info_to_tlv",
     [](world &w) {
         (void)span_set_ssn_hw_prg_info_to_tlv(&w.hw_prg, w.tlv, sizeof w.tlv, sizeof w.hw_prg, &w.tlv_len, 0);
     }},
    {"span_set_ssn_hw_prg_info_to_struct",
     [](world &w) {
         SPAN_ALLOC_ENCODE(span_ssn_hw_prg_info, span_ssn_hw_prg_info_t);
         (void)span_set_ssn_hw_prg_info_to_struct(w.tlv, &w.hw_prg);
     }},
    {"span_set_ssn_hw_prg_info_to_struct_len",
     [](world &w) {
         SPAN_ALLOC_ENCODE(span_ssn_hw_prg_info, span_ssn_hw_prg_info_t);
         (void)span_set_ssn_hw_prg_info_to_struct_len(w.tlv, w.tlv_len, &w.hw_prg);
     }},
    {"span_get_ssn_if_hw_prg_info_get_tlv_sz", [](world &w) { (void)span_get_ssn_if_hw_prg_info_get_tlv_sz(&w.if_info); }},
    {"span_set_ssn_if_hw_prg_info_to_tlv",
     [](world &w) {
         (void)span_set_ssn_if_hw_prg_info_to_tlv(&w.if_info, w.tlv, sizeof w.tlv, sizeof w.if_info, &w.tlv_len, 0);
     }},
    // The engine's own entry point for reports, which the operations call only on failure.
    {"tlvu_error_print", [](world &) { (void)tlvu_error_print("%s: ERR 0x%x\n", "alloc_test", 5u); }},
};

#undef SPAN_ALLOC_TLV_ROWS
#undef SPAN_ALLOC_ENCODE

unsigned long allocator_calls_during(void (*call)(world &), world &w) {
    const unsigned long before = g_allocator_calls.load(std::memory_order_relaxed);
    call(w);
    return g_allocator_calls.load(std::memory_order_relaxed) - before;
}

// Set in a probe process (FirstUse below): what it counts before the time zone is loaded.
constexpr char kProbeEnv[] = "SPAN_ALLOC_TEST_PROBE";

// What the C library sets up the first time a process uses it, once and for good, and never
// again: this is warmed before anything is counted, so that the count is the library's alone.
class FirstUseOfTheCLibrary : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ = std::make_unique<span_test::scratch_dir>("span-alloc-test", "/tmp");
        ASSERT_FALSE(dir_->path().empty());
        g_log_path = dir_->name("assert-backtrace");
        // glibc's backtrace loads libgcc_s with dlopen, which allocates, the first time it runs.
        void *frames[4];
        (void)backtrace(frames, 4);
        // localtime_r reads the time-zone data into memory of its own the first time; a probe
        // of the first use (below) leaves it to the call that it counts.
        if (std::getenv(kProbeEnv) == nullptr) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            (void)localtime_r(&now, &local);
        }
        // Standard output allocates its buffer at its first write (a failed send prints a line).
        std::printf("alloc_test: assertion log %s\n", g_log_path.c_str());
        std::fflush(stdout);
    }
    void TearDown() override { dir_.reset(); }

  private:
    std::unique_ptr<span_test::scratch_dir> dir_;
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new FirstUseOfTheCLibrary);

class NoAllocation : public ::testing::TestWithParam<call_case> {};

// Every call counts, the first one too: a function that allocates only once (to set something
// up) allocates all the same.
TEST_P(NoAllocation, NotOnAnyCall) {
    world w;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        EXPECT_EQ(allocator_calls_during(GetParam().call, w), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryExportedFunction, NoAllocation, ::testing::ValuesIn(kCalls),
                         [](const auto &param_info) { return param_info.param.name; });

// The null-record paths really wrote their records (so a zero above covers the backtrace and
// the log writes) and sent their system-log line to this test's sink, not the machine's.
TEST(AssertionRecordUnderCount, WritesToThePrivateLog) {
    world w;
    const unsigned lines_before = g_syslog_lines;
    EXPECT_EQ(allocator_calls_during([](world &) { (void)span_ssn_hw_prg_info_default_init(nullptr); }, w), 0u);
    EXPECT_EQ(g_syslog_lines, lines_before + 1);
    std::FILE *log = std::fopen(g_log_path.c_str(), "r");
    ASSERT_NE(log, nullptr);
    char head[256] = {};
    const std::size_t got = std::fread(head, 1, sizeof head - 1, log);
    std::fclose(log);
    EXPECT_NE(std::string(head, got).find("Backtrace:"), std::string::npos);
}

// The counter sees what it is meant to see, so a zero above means no allocation.
TEST(AllocatorCount, SeesEachWayOfAllocating) {
    const call_case kAllocating[] = {
        {"malloc", [](world &) { void *volatile p = std::malloc(16); std::free(p); }},
        {"calloc", [](world &) { void *volatile p = std::calloc(2, 8); std::free(p); }},
        {"realloc", [](world &) { void *volatile p = std::realloc(nullptr, 16); std::free(p); }},
        {"new", [](world &) { int *volatile p = new int(1); delete p; }},
        {"new[]", [](world &) { int *volatile p = new int[4]; delete[] p; }},
    };
    world w;
    for (const call_case &c : kAllocating) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allocator_calls_during(c.call, w), 2u);  // the allocation and its release
    }
}

// ---- The first record of a process ---------------------------------------------------------

// In a probe process (this test run again, with kProbeEnv naming what to count): the allocator
// calls of the process's first localtime_r ("time-zone"), or of its first and second assertion
// records ("first-record"), printed as "allocations N [M]".
TEST(FirstUseProbe, Count) {
    const char *probe = std::getenv(kProbeEnv);
    if (probe == nullptr) GTEST_SKIP() << "a probe process of FirstUse.RecordAllocatesOnlyTheTimeZoneLoad";
    world w;
    if (std::string(probe) == "time-zone") {
        std::printf("allocations %lu\n", allocator_calls_during([](world &) {
                        const std::time_t now = std::time(nullptr);
                        std::tm local{};
                        (void)localtime_r(&now, &local);
                    }, w));
    } else {
        const auto record = [](world &) { span::assert_record_write_to(g_log_path.c_str(), count_syslog_line, "f", 1); };
        const unsigned long first = allocator_calls_during(record, w);
        std::printf("allocations %lu %lu\n", first, allocator_calls_during(record, w));
    }
    std::fflush(stdout);
}

// What a fresh process of this test prints as the probe `what`.
std::string run_probe(const char *what) {
    int out[2];
    if (pipe(out) != 0) return "(no pipe)";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setenv(kProbeEnv, what, 1);
        const char *argv[] = {SPAN_ALLOC_TEST_COMMAND, "--gtest_filter=FirstUseProbe.Count", nullptr};
        execvp(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t at = text.find("allocations ");
    if (at == std::string::npos) return "(no count) " + text;
    return text.substr(at, text.find('\n', at) - at);
}

// The public header's word: the first record of a process allocates exactly what the C
// library's first time-zone load does (its first localtime_r), and no later record allocates.
TEST(FirstUse, RecordAllocatesOnlyTheTimeZoneLoad) {
    const std::string time_zone = run_probe("time-zone");
    ASSERT_EQ(time_zone.rfind("allocations ", 0), 0u) << time_zone;
    EXPECT_EQ(run_probe("first-record"), time_zone + " 0");
}

}  // namespace
