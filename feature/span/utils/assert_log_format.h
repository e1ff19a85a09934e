// The assertion record's pieces, as span_assert_record_write writes them into the shared log and
// span-inspect reads them back: one description for both sides (internal, not installed).
//
// A record is the separator, the header line, the backtrace heading (each with its zero byte)
// and then one line per frame:
//
//   "\n\n" 63 hyphens "\n" \0
//   "ASSERT: <time>: file <path>, function <name>, line <n>, pid: <pid> \n" \0
//   "\nBacktrace:\n" \0
//   <frame line> ...
#ifndef SPAN_UTILS_ASSERT_LOG_FORMAT_H
#define SPAN_UTILS_ASSERT_LOG_FORMAT_H

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace span::assert_log_format {

// The constant pieces; each goes into the log with its terminating zero byte.
inline constexpr char kSeparator[] = "\n\n---------------------------------------------------------------\n";
inline constexpr char kBacktraceHeading[] = "\nBacktrace:\n";
static_assert(sizeof kSeparator == 67, "two line feeds, 63 hyphens, a line feed, a zero byte");
static_assert(sizeof kBacktraceHeading == 13, "the heading and its zero byte");

// The header line, filled with the local time, kSourcePath, the reporting operation's name, the
// source line of its check and the process id. It ends with a space before its line feed.
inline constexpr char kHeaderFormat[] = "ASSERT: %s: file %s, function %s, line %d, pid: %d \n";
inline constexpr char kSourcePath[] = "../feature/span/utils/span_utils";
// The local time, whole seconds: strftime's "%F %T", 19 characters, into a buffer this long.
inline constexpr char kTimeFormat[] = "%F %T";
inline constexpr std::size_t kTimeBufferBytes = 100;
// Each text piece (and the system-log line) is formatted into a buffer this long, so a header
// holds at most kTextBufferBytes - 1 characters: a longer one is cut there.
inline constexpr std::size_t kTextBufferBytes = 500;

// The header's words between its fields, in order, as a reader finds them.
inline constexpr std::string_view kHeaderStart = "ASSERT: ";
inline constexpr std::string_view kFileWords = ": file ";
inline constexpr std::string_view kFunctionWords = ", function ";
inline constexpr std::string_view kLineWords = ", line ";
inline constexpr std::string_view kPidWords = ", pid: ";
inline constexpr std::string_view kHeaderEnd = " \n";
// Whether `words` stand in `format` in this order, each after the one before.
constexpr bool in_order(std::string_view format, std::initializer_list<std::string_view> words) {
    std::size_t at = 0;
    for (const std::string_view w : words) {
        for (;; ++at) {
            if (at + w.size() > format.size()) return false;
            if (format.substr(at, w.size()) == w) break;
        }
        at += w.size();
    }
    return true;
}
static_assert(in_order(kHeaderFormat, {kHeaderStart, kFileWords, kFunctionWords, kLineWords, kPidWords, kHeaderEnd}) &&
                  std::string_view(kHeaderFormat).substr(0, kHeaderStart.size()) == kHeaderStart &&
                  std::string_view(kHeaderFormat).substr(sizeof kHeaderFormat - 1 - kHeaderEnd.size()) == kHeaderEnd,
              "the reader's words are the format's, in its order");

}  // namespace span::assert_log_format

#endif  // SPAN_UTILS_ASSERT_LOG_FORMAT_H
