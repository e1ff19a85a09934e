// Helpers of the TLV engine tests: encodings written as hex text and copied into allocations of
// their exact size, records with guard bytes behind them, reading a record's integers in host
// order at any offset, and the lines that the engine's error printer is handed.
#ifndef SPAN_TESTS_SUPPORT_TLV_TEST_SUPPORT_H
#define SPAN_TESTS_SUPPORT_TLV_TEST_SUPPORT_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mocks.h"

namespace span_test {

using bytes = std::vector<std::uint8_t>;

// "54 56 01 00 00*3 0c": bytes in hex; "HH*N" stands for N copies of HH.
inline bytes hex(const std::string &text) {
    bytes out;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const auto star = token.find('*');
        const auto value = static_cast<std::uint8_t>(std::stoul(token.substr(0, star), nullptr, 16));
        const std::size_t count = star == std::string::npos ? 1 : std::stoul(token.substr(star + 1));
        out.insert(out.end(), count, value);
    }
    return out;
}

// The first n bytes of `b` in an allocation of exactly that size (a valid address even for
// none), so that reading past them shows under the sanitizers.
inline std::unique_ptr<std::uint8_t[]> exact_copy(const bytes &b, std::size_t n) {
    auto copy = std::make_unique<std::uint8_t[]>(n);
    std::memcpy(copy.get(), b.data(), n);
    return copy;
}
inline std::unique_ptr<std::uint8_t[]> exact_copy(const bytes &b) { return exact_copy(b, b.size()); }

inline std::uint32_t host_u32(const std::uint8_t *at) {
    std::uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
inline void set_host_u32(std::uint8_t *at, std::uint32_t v) { std::memcpy(at, &v, sizeof v); }
inline void set_host_u16(std::uint8_t *at, std::uint16_t v) { std::memcpy(at, &v, sizeof v); }
inline void set_big_u32(std::uint8_t *at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A record of `record_bytes` followed by guard bytes, in one allocation: a decode that writes
// past the record changes the guard.
class guarded_record {
  public:
    static constexpr std::size_t kGuardBytes = 64;
    static constexpr std::uint8_t kGuard = 0xA5;

    explicit guarded_record(std::size_t record_bytes, std::uint8_t fill = 0xEE)
        : record_bytes_(record_bytes), storage_(record_bytes + kGuardBytes, kGuard) {
        std::memset(storage_.data(), fill, record_bytes);
    }
    std::uint8_t *data() { return storage_.data(); }
    void *&ref() {
        ref_ = storage_.data();
        return ref_;
    }
    bytes record() const { return bytes(storage_.begin(), storage_.begin() + record_bytes_); }
    ::testing::AssertionResult guard_intact() const {
        for (std::size_t i = record_bytes_; i < storage_.size(); ++i)
            if (storage_[i] != kGuard)
                return ::testing::AssertionFailure() << "byte " << i - record_bytes_ << " past the record written";
        return ::testing::AssertionSuccess();
    }

  private:
    std::size_t record_bytes_;
    bytes storage_;
    void *ref_ = nullptr;
};

// The engine's error printer, for a test of the real engine (linked with span_tlvu_print_mock):
// its lines go unchecked until the test says which it must print.
class printed_lines {
  protected:
    // From here on the code under test prints exactly `lines`, in this order, and nothing else.
    void expect_printed(const std::vector<std::string> &lines) {
        if (lines.empty()) {
            EXPECT_CALL(printer_, error_print).Times(0);
            return;
        }
        ::testing::InSequence in_order;
        for (const std::string &line : lines) EXPECT_CALL(printer_, error_print(::testing::_, line));
    }
    // Checks what was expected so far; the lines after it go unchecked again.
    void check_printed() { ::testing::Mock::VerifyAndClearExpectations(&printer_); }

    ::testing::NiceMock<span_test_support::tlvu_print_mock> printer_;
};

}  // namespace span_test

#endif  // SPAN_TESTS_SUPPORT_TLV_TEST_SUPPORT_H
