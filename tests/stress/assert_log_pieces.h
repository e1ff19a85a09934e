// The assertion log split into the pieces that writers append, for tests in which several
// threads or processes write it at once. Each piece is one append, so it lands whole, but the
// pieces of records written at the same moment may fall between one another: the log is read
// piece by piece, never record by record.
#ifndef SPAN_TESTS_STRESS_ASSERT_LOG_PIECES_H
#define SPAN_TESTS_STRESS_ASSERT_LOG_PIECES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace span_test_support {

// The two constant pieces, with their zero bytes, written out independently of the library.
inline const std::string kLogSeparator = std::string("\n\n") + std::string(63, '-') + "\n" + std::string(1, '\0');
inline const std::string kLogHeading = std::string("\nBacktrace:\n") + std::string(1, '\0');
inline constexpr char kHeaderStart[] = "ASSERT: ";

enum class piece_kind { separator, header, heading, frame };

struct log_piece {
    piece_kind kind;
    std::size_t offset;  // in the log
    std::string bytes;   // as written, a text piece's zero byte included
};

// What a header piece says.
struct header_fields {
    std::string function;
    long line;
    long pid;
};

inline std::string read_whole_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits log[from, end) into pieces. A frame line is what backtrace_symbols_fd writes for one
// return address: text without zero bytes that ends "]\n" and names the address as "[0x".
// Anything else, a piece cut short or two pieces run into each other included, is a failure.
inline ::testing::AssertionResult split_log(const std::string &log, std::size_t from, std::vector<log_piece> &out) {
    out.clear();
    std::size_t at = from;
    while (at < log.size()) {
        if (log.compare(at, kLogSeparator.size(), kLogSeparator) == 0) {
            out.push_back({piece_kind::separator, at, kLogSeparator});
        } else if (log.compare(at, kLogHeading.size(), kLogHeading) == 0) {
            out.push_back({piece_kind::heading, at, kLogHeading});
        } else if (log.compare(at, sizeof kHeaderStart - 1, kHeaderStart) == 0) {
            const std::size_t zero = log.find('\0', at);
            if (zero == std::string::npos) return ::testing::AssertionFailure() << "header cut short at " << at;
            out.push_back({piece_kind::header, at, log.substr(at, zero + 1 - at)});
        } else {
            const std::size_t nl = log.find('\n', at);
            if (nl == std::string::npos) return ::testing::AssertionFailure() << "frame line cut short at " << at;
            std::string line = log.substr(at, nl + 1 - at);
            if (line.find('\0') != std::string::npos || line.find("[0x") == std::string::npos || line.size() < 3 ||
                line.compare(line.size() - 2, 2, "]\n") != 0) {
                return ::testing::AssertionFailure() << "not a piece of a record at " << at << ": "
                                                     << ::testing::PrintToString(line);
            }
            out.push_back({piece_kind::frame, at, std::move(line)});
        }
        at += out.back().bytes.size();
    }
    return ::testing::AssertionSuccess();
}

// The fields of a header piece, or nothing when it is not exactly the documented line (a
// 19-character local time, the fixed source path, the space before the line feed, the zero
// byte after it).
inline std::optional<header_fields> read_header(const std::string &piece) {
    static const std::regex format(
        "ASSERT: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: file \\.\\./feature/span/utils/span_utils, "
        "function (.*), line (-?[0-9]+), pid: ([0-9]+) \n");
    if (piece.empty() || piece.back() != '\0') return std::nullopt;
    std::smatch m;
    const std::string text = piece.substr(0, piece.size() - 1);
    if (!std::regex_match(text, m, format)) return std::nullopt;
    return header_fields{m[1].str(), std::stol(m[2].str()), std::stol(m[3].str())};
}

inline std::size_t count_kind(const std::vector<log_piece> &pieces, piece_kind kind) {
    std::size_t n = 0;
    for (const log_piece &p : pieces) n += p.kind == kind;
    return n;
}

}  // namespace span_test_support

#endif  // SPAN_TESTS_STRESS_ASSERT_LOG_PIECES_H
