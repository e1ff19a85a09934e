// The wire format of the library's descriptor tables as lines of text (abi/wire.txt), and the
// comparison of a build's tables with that baseline under the engine's evolution rules
// (tlvu.h, "Evolution: peers of another version").
#ifndef SPAN_TESTS_WIRE_WIRE_FORMAT_H
#define SPAN_TESTS_WIRE_WIRE_FORMAT_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace span_wire {

// One field entry: `<table> <number> <kind> <element size> <total size> <nested table or ->`.
struct entry {
    std::string table;
    std::uint32_t number = 0;
    std::uint32_t kind = 0;
    std::uint32_t elem_size = 0;
    std::uint32_t total_size = 0;
    std::string nested;  // "-" for none
    bool operator==(const entry &) const = default;
};

// A line that is not an entry, or a field listed twice.
struct bad_baseline : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The entries of a baseline's text; blank lines and lines that begin with '#' are skipped.
[[nodiscard]] std::vector<entry> parse(std::string_view text);

// The lines of `entries`, tables in the order of their first entry, each table's lines in rising
// field number.
[[nodiscard]] std::string format(const std::vector<entry> &entries);

struct verdict {
    std::vector<std::string> breaking;   // "<table> field <n>: <why>", one per fault
    std::vector<std::string> additions;  // "<table> field <n>: ...", changes that peers survive
};

// How `build` stands against `baseline`: each change that breaks a peer of the baseline's
// version, and each that does not.
[[nodiscard]] verdict compare(const std::vector<entry> &baseline, const std::vector<entry> &build);

}  // namespace span_wire

#endif  // SPAN_TESTS_WIRE_WIRE_FORMAT_H
