// The shared assertion log read as records, in one pass, resynchronising after what is torn.
//
// Every record is the four pieces of assert_log_format.h: the separator, the header line (cut
// at kHeaderMaxChars by the facility's text buffer), the backtrace heading and the frame lines.
// Logs written by earlier versions, whose writers appended each piece by a write of its own,
// can hold pieces of records written at the same moment interleaved; a failed write drops a
// piece, and a short one (a full disk) tears it. Pieces are therefore recognised by their content, not by their place; a torn piece
// is reported where it is and reading goes on with the piece after it, and bytes that are no
// piece at all are skipped to the next separator. Every separator in the log begins a record.
#ifndef TOOLS_SPAN_INSPECT_ASSERT_LOG_H
#define TOOLS_SPAN_INSPECT_ASSERT_LOG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assert_log_format.h"

namespace span_inspect::assert_log {

// The constant pieces as they stand in the log, their zero bytes included.
inline constexpr std::string_view kSeparator{span::assert_log_format::kSeparator,
                                             sizeof span::assert_log_format::kSeparator};
inline constexpr std::string_view kHeading{span::assert_log_format::kBacktraceHeading,
                                           sizeof span::assert_log_format::kBacktraceHeading};
using span::assert_log_format::kHeaderStart;
// The most characters of a header: the facility formats it into its text buffer.
inline constexpr std::size_t kHeaderMaxChars = span::assert_log_format::kTextBufferBytes - 1;

enum class piece_state : std::uint8_t {
    missing,
    whole,
    cut,        // the header, cut at kHeaderMaxChars by the facility: what followed is lost
    torn,       // a short write: the next piece follows what was written
    malformed,  // the header, written whole but not in the facility's form
};

// A record, its texts viewing the log that was read. Fields of a header that is not whole
// are those that it holds in full, but for the function name, which may end where it was cut.
struct record {
    std::size_t offset = 0;            // of its separator
    std::string_view header_text = {};  // without its zero byte
    std::optional<std::string_view> time = {}, file = {}, function = {};
    std::optional<std::int64_t> line = {}, pid = {};
    std::vector<std::string_view> frames = {};  // the last one torn when frames_torn
    piece_state header = piece_state::missing;
    piece_state heading = piece_state::missing;
    std::string_view heading_text = {};  // as far as it was written
    bool frames_torn = false;
    bool interleaved = false;  // pieces of it and of a later record are mixed
};

enum class fault_kind : std::uint8_t {
    // The piece at `offset` is reported; reading goes on at `resume`.
    header_cut,
    header_malformed,  // `part` says what is wrong, at `at`
    header_torn,
    heading_torn,
    frame_torn,
    // Bytes from `offset` to `resume` (the next separator, or the log's end) are skipped.
    separator_torn,
    zero_byte,  // at `at`; in a frame line when `at` is past `offset`
    line_feed,
    orphan_header,
    orphan_heading,
    orphan_frame,
};

enum class header_part : std::uint8_t { none, end, file, function, pid, line, line_number, pid_number };

struct fault {
    fault_kind kind;
    header_part part = header_part::none;
    std::size_t offset;
    std::size_t at;      // the byte the fault is about
    std::size_t length;  // of the torn piece, as far as it was written
    std::size_t resume;  // where reading went on
};

struct parsed_log {
    std::size_t size = 0;
    std::vector<record> records;
    std::vector<fault> faults;  // in the order of their offsets
};

// Whether reading skips the bytes of a fault of `kind` (from its offset to where it resumes),
// rather than reporting a piece that stands in a record.
[[nodiscard]] bool skips(fault_kind kind);

// The records and faults of `log`, in one pass over it. The records view the log, which must
// outlive them: a temporary is refused.
[[nodiscard]] parsed_log parse(std::string_view log);
parsed_log parse(std::string &&log) = delete;

// "torn frame line at offset 610: no line feed before the piece at offset 640".
[[nodiscard]] std::string describe(const fault &f, std::size_t log_size);

// One line per record, the faults among them where they are, then each record with its frames.
void print(std::FILE *out, const parsed_log &log);

}  // namespace span_inspect::assert_log

#endif  // TOOLS_SPAN_INSPECT_ASSERT_LOG_H
