// Fuzz target of span-inspect's assertion-log reader. Whatever the bytes: every record
// separator in them begins a record and nothing else does, so that no damage before a record
// loses it (the bytes are read once more with a whole record behind them); records and faults
// come in the order of their offsets, and reading never goes back; what a record shows lies
// inside the log. The listing is printed, to nowhere, for every input.
// Input: the log.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assert_log.h"
#include "fuzz_tables.h"

namespace {

namespace alog = span_inspect::assert_log;

// A text that a record shows is a view of the log (or nothing: a piece it lacks).
bool inside(std::string_view log, std::string_view part) {
    return part.empty() || (part.data() >= log.data() && part.data() + part.size() <= log.data() + log.size());
}

bool inside(std::string_view log, const std::optional<std::string_view> &part) { return !part || inside(log, *part); }

void check(std::string_view log) {
    const alog::parsed_log parsed = alog::parse(log);
    SPAN_FUZZ_REQUIRE(parsed.size == log.size());
    std::vector<std::size_t> separators;
    for (std::size_t at = log.find(alog::kSeparator); at != std::string_view::npos; at = log.find(alog::kSeparator, at + 1))
        separators.push_back(at);
    SPAN_FUZZ_REQUIRE(parsed.records.size() == separators.size());
    for (std::size_t i = 0; i < parsed.records.size(); ++i) {
        const alog::record &r = parsed.records[i];
        SPAN_FUZZ_REQUIRE(r.offset == separators[i]);
        SPAN_FUZZ_REQUIRE(inside(log, r.header_text) && inside(log, r.time) && inside(log, r.file) &&
                          inside(log, r.function));
        for (std::string_view frame : r.frames) SPAN_FUZZ_REQUIRE(inside(log, frame));
    }
    std::size_t reached = 0;
    for (const alog::fault &f : parsed.faults) {
        SPAN_FUZZ_REQUIRE(f.offset >= reached && f.offset < log.size());
        SPAN_FUZZ_REQUIRE(f.resume > f.offset && f.resume <= log.size());
        SPAN_FUZZ_REQUIRE(!alog::describe(f, log.size()).empty());
        reached = f.offset;
    }
    static std::FILE *const nowhere = std::fopen("/dev/null", "w");
    if (nowhere != nullptr) alog::print(nowhere, parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string log(reinterpret_cast<const char *>(data), size);
    check(log);
    const std::string record = std::string(alog::kSeparator) +
                               "ASSERT: 2024-03-07 09:15:02: file ../feature/span/utils/span_utils, function "
                               "span_send_fv_port_cleanup_req, line 242, pid: 7 \n" +
                               std::string(1, '\0') + std::string(alog::kHeading) + "libspan_utils.so.1(f+0x1)[0x1]\n";
    check(log + record);
    return 0;
}
