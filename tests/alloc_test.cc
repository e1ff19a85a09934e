// The library allocates nothing: every exported function, and the TLV engine that clients link
// beside it, runs here under an allocator interposed by this test, which counts every call into
// it (operator new included) while the function runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "span_utils.h"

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

// Records for the calls, filled as a client would fill them.
struct records {
    span_ssn_if_hw_prg_info_t if_info{};
    span_ssn_if_hw_prg_info_t if_info_out{};
    span_src_port_cfg_t port{};
    span_src_port_cfg_t port_out{};

    records() {
        if_info.f1_if_index = 7;
        if_info.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
        if_info.f13_vsans.bits[3] = 0x10;
        port.if_index_a = 9;
        port.vsans.size = SPAN_VSAN_BITSET_BYTES;
    }
};

struct call_case {
    std::string name;
    void (*call)(records &);
};

const call_case kCalls[] = {
    {"span_ssn_if_hw_prg_info_hton", [](records &r) { (void)span_ssn_if_hw_prg_info_hton(&r.if_info_out, &r.if_info); }},
    {"span_ssn_if_hw_prg_info_ntoh", [](records &r) { (void)span_ssn_if_hw_prg_info_ntoh(&r.if_info_out, &r.if_info); }},
    {"span_src_port_cfg_hton", [](records &r) { (void)span_src_port_cfg_hton(&r.port_out, &r.port); }},
    {"span_src_port_cfg_ntoh", [](records &r) { (void)span_src_port_cfg_ntoh(&r.port_out, &r.port); }},
    {"span_ssn_if_hw_prg_info_hton_null", [](records &r) { (void)span_ssn_if_hw_prg_info_hton(nullptr, &r.if_info); }},
    {"span_src_port_cfg_ntoh_null", [](records &r) { (void)span_src_port_cfg_ntoh(&r.port_out, nullptr); }},
};

unsigned long allocator_calls_during(void (*call)(records &), records &r) {
    const unsigned long before = g_allocator_calls.load(std::memory_order_relaxed);
    call(r);
    return g_allocator_calls.load(std::memory_order_relaxed) - before;
}

class NoAllocation : public ::testing::TestWithParam<call_case> {};

// Every call counts, the first one too: a function that allocates only once (to set something
// up) allocates all the same.
TEST_P(NoAllocation, NotOnAnyCall) {
    records r;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        EXPECT_EQ(allocator_calls_during(GetParam().call, r), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryExportedFunction, NoAllocation, ::testing::ValuesIn(kCalls),
                         [](const auto &param_info) { return param_info.param.name; });

// The counter sees what it is meant to see, so a zero above means no allocation.
TEST(AllocatorCount, SeesEachWayOfAllocating) {
    const call_case kAllocating[] = {
        {"malloc", [](records &) { void *volatile p = std::malloc(16); std::free(p); }},
        {"calloc", [](records &) { void *volatile p = std::calloc(2, 8); std::free(p); }},
        {"realloc", [](records &) { void *volatile p = std::realloc(nullptr, 16); std::free(p); }},
        {"new", [](records &) { int *volatile p = new int(1); delete p; }},
        {"new[]", [](records &) { int *volatile p = new int[4]; delete[] p; }},
    };
    records r;
    for (const call_case &c : kAllocating) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allocator_calls_during(c.call, r), 2u);  // the allocation and its release
    }
}

}  // namespace
