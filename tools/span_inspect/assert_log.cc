// `assert-log`: the shared assertion log as a list of records.
//
// Every record is four pieces, each appended by a write of its own: the separator (two line
// feeds, 63 hyphens, a line feed and a zero byte), the header line "ASSERT: <time>: file <path>,
// function <fn>, line <n>, pid: <pid> \n" and its zero byte, "\nBacktrace:\n" and its zero byte,
// then one line per frame. Every process appends to the log without a lock, so the pieces of
// records written at the same moment can interleave; and a failed write drops a whole piece.
// Pieces are therefore recognised by their content, not by their place, and a record that
// shares its stretch of the log with another is reported as such.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "inspect_error.h"

namespace span_inspect {
namespace {

constexpr std::string_view kSeparator{"\n\n---------------------------------------------------------------\n\0", 67};
constexpr std::string_view kHeaderStart{"ASSERT: "};
constexpr std::string_view kHeaderEnd{" \n"};
constexpr std::string_view kHeading{"\nBacktrace:\n\0", 13};

struct assert_record {
    std::size_t offset;  // of its separator
    std::string time, file, function;
    long long line = 0, pid = 0;
    std::vector<std::string> frames;
    bool has_header = false;
    bool has_heading = false;
    bool interleaved = false;
};

[[nodiscard]] std::string at(std::size_t offset) { return " at offset " + std::to_string(offset); }

// A decimal number, as the header's %d prints it.
[[nodiscard]] std::optional<long long> decimal(std::string_view text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    long long value = 0;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

// Fills the header's fields from `text` (the piece without its zero byte), which begins at
// `offset` of the log.
void parse_header(assert_record &r, std::string_view text, std::size_t offset) {
    const auto fault = [&](std::size_t where, const std::string &what) {
        throw malformed_input("assert-log: malformed header" + at(offset) + ": " + what + at(offset + where));
    };
    if (text.size() < kHeaderStart.size() + kHeaderEnd.size() ||
        text.substr(text.size() - kHeaderEnd.size()) != kHeaderEnd)
        fault(text.size(), "it does not end with \" \\n\"");
    const std::string_view body =
        text.substr(kHeaderStart.size(), text.size() - kHeaderStart.size() - kHeaderEnd.size());
    const std::size_t base = kHeaderStart.size();
    // The time holds colons of its own, the function name may hold anything but the words
    // that follow it: the time ends at the first ": file ", the line and pid are the last.
    const std::size_t file_at = body.find(": file ");
    if (file_at == std::string_view::npos) fault(base, "no \": file \" after the time");
    const std::size_t function_at = body.find(", function ", file_at);
    if (function_at == std::string_view::npos) fault(base + file_at, "no \", function \" after the file");
    const std::size_t pid_at = body.rfind(", pid: ");
    if (pid_at == std::string_view::npos || pid_at < function_at)
        fault(base + function_at, "no \", pid: \" at its end");
    const std::size_t line_at = body.rfind(", line ", pid_at);
    if (line_at == std::string_view::npos || line_at < function_at)
        fault(base + function_at, "no \", line \" after the function");
    r.time = std::string(body.substr(0, file_at));
    r.file = std::string(body.substr(file_at + 7, function_at - file_at - 7));
    r.function = std::string(body.substr(function_at + 11, line_at - function_at - 11));
    const std::size_t line_digits = line_at + 7;
    const std::optional<long long> line = decimal(body.substr(line_digits, pid_at - line_digits));
    if (!line) fault(base + line_digits, "the line is not a decimal number");
    const std::size_t pid_digits = pid_at + 7;
    const std::optional<long long> pid = decimal(body.substr(pid_digits));
    if (!pid) fault(base + pid_digits, "the pid is not a decimal number");
    r.line = *line;
    r.pid = *pid;
    r.has_header = true;
}

class log_reader {
  public:
    explicit log_reader(std::string_view log) : log_(log) {}

    // Reads the whole log; a fault leaves the records before it in records().
    void read() {
        while (pos_ < log_.size()) {
            const std::string_view rest = log_.substr(pos_);
            if (rest.substr(0, 2) == kSeparator.substr(0, 2)) {
                separator(rest);
            } else if (rest.front() == '\n') {
                heading(rest);
            } else if (rest.substr(0, kHeaderStart.size()) == kHeaderStart) {
                header(rest);
            } else {
                frame(rest);
            }
        }
    }

    const std::vector<assert_record> &records() const { return records_; }

  private:
    [[noreturn]] void fail(const std::string &what) const { throw malformed_input("assert-log: " + what); }

    void separator(std::string_view rest) {
        if (rest.size() < kSeparator.size() && kSeparator.substr(0, rest.size()) == rest)
            fail("truncated record separator" + at(pos_));
        if (rest.substr(0, kSeparator.size()) != kSeparator) fail("malformed record separator" + at(pos_));
        records_.push_back({pos_, {}, {}, {}, 0, 0, {}, false, false, false});
        pos_ += kSeparator.size();
    }

    void header(std::string_view rest) {
        const std::size_t zero = rest.find('\0');
        if (zero == std::string_view::npos) fail("the header" + at(pos_) + " has no zero byte: the log ends inside it");
        assert_record *r = oldest([](const assert_record &x) { return !x.has_header && !x.has_heading; });
        if (r == nullptr) fail("a header" + at(pos_) + " that follows no record separator");
        parse_header(*r, rest.substr(0, zero), pos_);
        mark_if_interleaved(*r);
        pos_ += zero + 1;
    }

    void heading(std::string_view rest) {
        if (rest.size() < kHeading.size() && kHeading.substr(0, rest.size()) == rest)
            fail("truncated backtrace heading" + at(pos_));
        if (rest.substr(0, kHeading.size()) != kHeading) fail("unexpected line feed" + at(pos_));
        assert_record *r = oldest([](const assert_record &x) { return x.has_header && !x.has_heading; });
        // A record whose header write failed still has its heading.
        if (r == nullptr && !records_.empty() && !records_.back().has_heading) r = &records_.back();
        if (r == nullptr) fail("a backtrace heading" + at(pos_) + " that follows no record separator");
        r->has_heading = true;
        mark_if_interleaved(*r);
        last_heading_ = static_cast<std::size_t>(r - records_.data());
        pos_ += kHeading.size();
    }

    // Frame lines go to the record whose heading came last: they carry nothing that could tell
    // whose they are.
    void frame(std::string_view rest) {
        const std::size_t end = rest.find_first_of(std::string_view("\n\0", 2));
        if (end == std::string_view::npos)
            fail("the frame line" + at(pos_) + " has no line feed: the log ends inside it");
        if (rest[end] == '\0') fail("unexpected zero byte" + at(pos_ + end) + ", in the frame line" + at(pos_));
        // Without any heading (its write failed), the frames are the newest record's.
        if (records_.empty()) fail("a frame line" + at(pos_) + " before any record separator");
        assert_record &r = records_[last_heading_.value_or(records_.size() - 1)];
        mark_if_interleaved(r);
        r.frames.emplace_back(rest.substr(0, end));
        pos_ += end + 1;
    }

    // A piece of a record that arrives after a later record has begun: the two were written at
    // the same moment.
    void mark_if_interleaved(assert_record &r) {
        if (&r == &records_.back()) return;
        r.interleaved = true;
        records_.back().interleaved = true;
    }

    template <class Pred>
    assert_record *oldest(Pred pred) {
        for (assert_record &r : records_)
            if (pred(r)) return &r;
        return nullptr;
    }

    std::string_view log_;
    std::size_t pos_ = 0;
    std::vector<assert_record> records_;
    std::optional<std::size_t> last_heading_;
};

// One line per record, then each record with its frames.
void print_records(const std::vector<assert_record> &records) {
    if (records.empty()) return;
    std::size_t function_width = 8;
    for (const assert_record &r : records) function_width = std::max(function_width, r.function.size());
    const int fw = static_cast<int>(function_width);
    std::printf("     #  offset  %-19s  %7s  %5s  %-*s  frames\n", "time", "pid", "line", fw, "function");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const assert_record &r = records[i];
        if (r.has_header)
            std::printf("  %4zu  %6zu  %-19s  %7lld  %5lld  %-*s  %6zu%s\n", i + 1, r.offset, r.time.c_str(), r.pid,
                        r.line, fw, r.function.c_str(), r.frames.size(), r.interleaved ? "  (interleaved)" : "");
        else
            std::printf("  %4zu  %6zu  (no header)\n", i + 1, r.offset);
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const assert_record &r = records[i];
        std::printf("\nrecord %zu, at offset %zu\n", i + 1, r.offset);
        if (r.has_header) {
            std::printf("  time      %s\n", r.time.c_str());
            std::printf("  function  %s\n", r.function.c_str());
            std::printf("  line      %lld\n", r.line);
            std::printf("  pid       %lld\n", r.pid);
            std::printf("  file      %s\n", r.file.c_str());
        } else {
            std::printf("  header    none\n");
        }
        std::printf("  frames    %zu%s\n", r.frames.size(), r.has_heading ? "" : " (no backtrace heading)");
        for (std::size_t f = 0; f < r.frames.size(); ++f) std::printf("    %2zu  %s\n", f, r.frames[f].c_str());
        if (r.interleaved)
            std::printf(
                "  note      its pieces are interleaved with another record's, written at the same "
                "moment: the frames may be mixed\n");
    }
}

}  // namespace

int inspect_assert_log(const invocation &call) {
    const std::vector<std::uint8_t> bytes = read_input(call.source);
    const std::string_view log(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    log_reader reader(log);
    try {
        reader.read();
    } catch (const malformed_input &) {
        // The records before the fault are what the engineer came for: list them, then fail.
        std::printf("assertion log, %zu bytes; the records before the fault:\n", bytes.size());
        print_records(reader.records());
        throw;
    }
    std::printf("assertion log, %zu bytes, %zu record%s:\n", bytes.size(), reader.records().size(),
                reader.records().size() == 1 ? "" : "s");
    print_records(reader.records());
    return 0;
}

}  // namespace span_inspect
