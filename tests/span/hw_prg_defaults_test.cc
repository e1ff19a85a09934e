// Defaults of the session hardware-programming record, through both entry points, against a
// mock of the assertion record, to see the misuse that a null record reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mocks.h"
#include "span_utils.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// The default state as the switch (big-endian) holds it; f7_u32 (bytes 12 to 15) is the only
// multi-byte field that is not zero, so on a little-endian host only those bytes turn round.
bytes default_image() {
    bytes image(103, 0);
    image[5] = 0x10;
    image[6] = 0x10;
    const std::uint8_t f7[] = {0x00, 0x00, 0x08, 0x40};
    for (int i = 0; i < 4; ++i) image[12 + i] = f7[std::endian::native == std::endian::big ? i : 3 - i];
    return image;
}

struct entry_point {
    std::string name;
    std::uint32_t (*init)(void *);
};

std::uint32_t via_default_init(void *record) {
    return span_ssn_hw_prg_info_default_init(static_cast<span_ssn_hw_prg_info_t *>(record));
}

// Strict: a misuse recorded where none is expected fails the test.
class Defaults : public ::testing::TestWithParam<entry_point> {
  protected:
    ::testing::StrictMock<span_test_support::assert_record_mock> asserts_;
};

TEST_P(Defaults, AllOnesRecordBecomesTheDefaultImage) {
    span_ssn_hw_prg_info_t record;
    std::memset(&record, 0xFF, sizeof record);
    EXPECT_EQ(GetParam().init(&record), 0u);
    bytes got(sizeof record);
    std::memcpy(got.data(), &record, sizeof record);
    EXPECT_EQ(got, default_image());
}

TEST_P(Defaults, SecondCallLeavesTheSameBytes) {
    span_ssn_hw_prg_info_t once, twice;
    std::memset(&once, 0x5A, sizeof once);
    std::memset(&twice, 0xC3, sizeof twice);
    ASSERT_EQ(GetParam().init(&once), 0u);
    ASSERT_EQ(GetParam().init(&twice), 0u);
    ASSERT_EQ(GetParam().init(&twice), 0u);
    EXPECT_EQ(std::memcmp(&once, &twice, sizeof once), 0);
}

TEST_P(Defaults, NullRecordIsRecordedAsMisuseOfDefaultInitLine548) {
    EXPECT_CALL(asserts_, write(std::string("span_ssn_hw_prg_info_default_init"), 548));
    EXPECT_EQ(GetParam().init(nullptr), SPAN_ERR_NULL_ARG);
}

INSTANTIATE_TEST_SUITE_P(BothEntryPoints, Defaults,
                         ::testing::Values(entry_point{"default_init", via_default_init},
                                           entry_point{"tlvu_init", span_ssn_hw_prg_info_tlvu_init}),
                         [](const auto &p) { return p.param.name; });

}  // namespace
