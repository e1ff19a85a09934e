// The assertion log as records: one forward pass, each piece attributed as it is met, and
// `assert-log`, which prints them.
#include "assert_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "hex_input.h"
#include "inspect_error.h"
#include "json_doc.h"

namespace span_inspect::assert_log {
namespace {

using span::assert_log_format::kFileWords;
using span::assert_log_format::kFunctionWords;
using span::assert_log_format::kHeaderEnd;
using span::assert_log_format::kLineWords;
using span::assert_log_format::kPidWords;

constexpr std::size_t kLogEnd = std::string_view::npos;

// A decimal number, as the header's %d prints it.
[[nodiscard]] std::optional<std::int64_t> decimal(std::string_view text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::int64_t value = 0;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

// How many leading bytes of `text` are those of `piece`.
[[nodiscard]] std::size_t matched(std::string_view text, std::string_view piece) {
    const auto mismatch = std::mismatch(text.begin(), text.begin() + std::min(text.size(), piece.size()), piece.begin());
    return static_cast<std::size_t>(mismatch.first - text.begin());
}

struct header_reading {
    header_part problem;
    std::size_t at;  // within the header text
};

// Fills the fields of `r` that the header text (without its zero byte) holds in full. The time
// holds colons of its own and the function name may hold anything but the words that follow
// it: the time ends at the first ": file ", the line and pid are the last. A field counts only
// once the words after it are there, but for the function name, which is kept as far as it
// goes, so that a cut header still names its function. Returns the first thing amiss.
header_reading read_header(std::string_view text, record &r) {
    const std::size_t base = kHeaderStart.size();
    if (text.size() < base) return {header_part::end, text.size()};  // torn within its first words
    const bool ends = text.size() >= base + kHeaderEnd.size() && text.ends_with(kHeaderEnd);
    const std::string_view body = text.substr(base, text.size() - base - (ends ? kHeaderEnd.size() : 0));
    header_reading first{ends ? header_part::none : header_part::end, text.size()};
    const auto amiss = [&](header_part part, std::size_t at) {
        if (first.problem == header_part::none) first = {part, base + at};
        return first;
    };
    const std::size_t file_at = body.find(kFileWords);
    if (file_at == std::string_view::npos) return amiss(header_part::file, 0);
    r.time = body.substr(0, file_at);
    const std::size_t function_at = body.find(kFunctionWords, file_at);
    if (function_at == std::string_view::npos) return amiss(header_part::function, file_at);
    r.file = body.substr(file_at + kFileWords.size(), function_at - file_at - kFileWords.size());
    const std::size_t name_at = function_at + kFunctionWords.size();
    const std::size_t pid_at = body.rfind(kPidWords);
    const std::size_t line_at = body.rfind(kLineWords, pid_at);
    if (line_at == std::string_view::npos || line_at < name_at) {
        r.function = body.substr(name_at);
        return amiss(header_part::line, function_at);
    }
    r.function = body.substr(name_at, line_at - name_at);
    if (pid_at == std::string_view::npos) return amiss(header_part::pid, function_at);
    const std::size_t line_digits = line_at + kLineWords.size();
    r.line = decimal(body.substr(line_digits, pid_at - line_digits));
    if (!r.line) return amiss(header_part::line_number, line_digits);
    if (!ends) return first;  // the pid's digits may have been cut
    const std::size_t pid_digits = pid_at + kPidWords.size();
    r.pid = decimal(body.substr(pid_digits));
    if (!r.pid) return amiss(header_part::pid_number, pid_digits);
    return first;
}

class log_reader {
  public:
    explicit log_reader(std::string_view log) : log_(log) { out_.size = log.size(); }

    parsed_log read() && {
        while (pos_ < log_.size()) {
            const char c = log_[pos_];
            if (c == '\n')
                line_feed();
            else if (begins_header())
                header();
            else if (c == '\0')
                skip(fault_kind::zero_byte);
            else
                frame();
        }
        return std::move(out_);
    }

  private:
    std::vector<record> &records() { return out_.records; }

    // The first separator at or after `from`, or the log's end. Reading only moves forward, so
    // a search starts where the last one stopped: the whole log is searched once.
    std::size_t separator_from(std::size_t from) {
        if (from < searched_from_ || from > separator_) {
            searched_from_ = from;
            separator_ = std::min(log_.find(kSeparator, from), log_.size());
        }
        return separator_;
    }

    [[nodiscard]] bool begins_with(std::size_t at, std::string_view piece) const {
        return log_.substr(at, piece.size()) == piece;
    }

    // How many bytes at `pos_` agree with the start of a header.
    [[nodiscard]] std::size_t header_start_here() const {
        std::size_t n = 0;
        while (n < kHeaderStart.size() && pos_ + n < log_.size() && log_[pos_ + n] == kHeaderStart[n]) ++n;
        return n;
    }
    // A header begins here: its first words, or a piece of them that a short write tore (the
    // log ends there, or the next record's separator follows), which is no frame line.
    [[nodiscard]] bool begins_header() const {
        const std::size_t n = header_start_here();
        return n == kHeaderStart.size() ||
               (n > 0 && (pos_ + n == log_.size() || begins_with(pos_ + n, kSeparator)));
    }

    void line_feed() {
        const std::size_t next = separator_from(pos_);
        if (next == pos_) {
            records().push_back(record{.offset = pos_});
            pos_ += kSeparator.size();
            return;
        }
        // A piece never runs into the separator after it.
        const std::string_view text = log_.substr(pos_, next - pos_);
        if (const std::size_t heading_part = matched(text, kHeading); heading_part >= 2) return heading(heading_part);
        if (const std::size_t separator_part = matched(text, kSeparator); separator_part >= 2)
            return skip(fault_kind::separator_torn, pos_, separator_part);
        skip(fault_kind::line_feed);
    }

    void heading(std::size_t length) {
        const std::optional<std::size_t> owner = awaiting_heading();
        if (!owner) return skip(fault_kind::orphan_heading);
        record &r = records()[*owner];
        const bool torn = length < kHeading.size();
        r.heading = torn ? piece_state::torn : piece_state::whole;
        r.heading_text = log_.substr(pos_, length);
        mark_if_interleaved(*owner);
        last_heading_ = *owner;
        if (torn) torn_piece(fault_kind::heading_torn, pos_ + length, length, pos_ + length, *owner);
        pos_ += length;
    }

    // The header ends at its line feed and zero byte; a zero byte alone ends one that the text
    // buffer cut; anything else (another piece, the log's end) ends a torn one.
    void header() {
        std::size_t i = pos_ + header_start_here();
        while (i < log_.size() && log_[i] != '\n' && log_[i] != '\0' && !(log_[i] == 'A' && begins_with(i, kHeaderStart)))
            ++i;
        piece_state state = piece_state::torn;
        std::size_t text_end = i;
        std::size_t next = i;
        if (i < log_.size() && log_[i] == '\n' && i + 1 < log_.size() && log_[i + 1] == '\0') {
            state = piece_state::whole;
            text_end = i + 1;
            next = i + 2;
        } else if (i < log_.size() && log_[i] == '\0') {
            state = i - pos_ == kHeaderMaxChars ? piece_state::cut : piece_state::whole;
            next = i + 1;
        } else if (i + 1 == log_.size() && log_[i] == '\n') {
            text_end = next = log_.size();
        }
        const std::optional<std::size_t> owner = awaiting_header();
        if (!owner) return skip(fault_kind::orphan_header);
        record &r = records()[*owner];
        r.header_text = log_.substr(pos_, text_end - pos_);
        const header_reading reading = read_header(r.header_text, r);
        if (state == piece_state::whole && reading.problem != header_part::none) state = piece_state::malformed;
        r.header = state;
        awaiting_heading_.push_back(*owner);
        mark_if_interleaved(*owner);
        if (state == piece_state::cut)
            out_.faults.push_back({fault_kind::header_cut, header_part::none, pos_, i, i - pos_, next});
        if (state == piece_state::malformed)
            out_.faults.push_back(
                {fault_kind::header_malformed, reading.problem, pos_, pos_ + reading.at, text_end - pos_, next});
        if (state == piece_state::torn) torn_piece(fault_kind::header_torn, i, text_end - pos_, next, *owner);
        pos_ = next;
    }

    // A frame line ends at its line feed. One that runs into a separator, a heading or a
    // header, or to the log's end, is torn.
    void frame() {
        std::size_t i = pos_;
        while (i < log_.size() && log_[i] != '\n' && log_[i] != '\0' &&
               !(i > pos_ && log_[i] == 'A' && begins_with(i, kHeaderStart)))
            ++i;
        const std::optional<std::size_t> owner = frame_owner();
        if (!owner) return skip(fault_kind::orphan_frame);
        if (i < log_.size() && log_[i] == '\0') return skip(fault_kind::zero_byte, i);
        const bool torn =
            i == log_.size() || log_[i] != '\n' || begins_with(i, kSeparator) || begins_with(i, kHeading);
        const std::size_t next = torn ? i : i + 1;
        record &r = records()[*owner];
        r.frames.push_back(log_.substr(pos_, i - pos_));
        mark_if_interleaved(*owner);
        if (torn) {
            r.frames_torn = true;
            torn_piece(fault_kind::frame_torn, i, i - pos_, next, *owner);
        }
        pos_ = next;
    }

    // A short write: what the disk took of this record's later pieces is lost, and so, from
    // here on, is any piece of the records before it.
    void torn_piece(fault_kind kind, std::size_t at, std::size_t length, std::size_t resume, std::size_t owner) {
        out_.faults.push_back({kind, header_part::none, pos_, at, length, resume});
        open_from_ = std::max(open_from_, owner + 1);
    }

    // Bytes that are no piece of a record: reading resumes at the next separator, and no record
    // begun before them takes a later piece.
    void skip(fault_kind kind, std::size_t at = kLogEnd, std::size_t length = 0) {
        const std::size_t resume = separator_from(pos_ + 1);
        out_.faults.push_back({kind, header_part::none, pos_, at == kLogEnd ? pos_ : at, length, resume});
        open_from_ = records().size();
        pos_ = resume;
    }

    // The oldest open record with neither header nor heading. Headers go to records in the
    // order of their separators, so the search never goes back.
    std::optional<std::size_t> awaiting_header() {
        header_next_ = std::max(header_next_, open_from_);
        while (header_next_ < records().size() && (records()[header_next_].header != piece_state::missing ||
                                                    records()[header_next_].heading != piece_state::missing))
            ++header_next_;
        if (header_next_ == records().size()) return std::nullopt;
        return header_next_;
    }

    // The oldest open record with a header and no heading; or else the newest, if it has no
    // heading: a record whose header write failed still has its heading.
    std::optional<std::size_t> awaiting_heading() {
        while (!awaiting_heading_.empty() && (awaiting_heading_.front() < open_from_ ||
                                              records()[awaiting_heading_.front()].heading != piece_state::missing))
            awaiting_heading_.pop_front();
        if (!awaiting_heading_.empty()) return awaiting_heading_.front();
        if (newest_open() && records().back().heading == piece_state::missing) return newest_open();
        return std::nullopt;
    }

    // Frame lines go to the record whose heading came last: they carry nothing that could tell
    // whose they are. Without any heading (its write failed), they are the newest record's.
    std::optional<std::size_t> frame_owner() {
        if (last_heading_ && *last_heading_ >= open_from_) return last_heading_;
        return newest_open();
    }

    std::optional<std::size_t> newest_open() {
        if (records().size() <= open_from_) return std::nullopt;
        return records().size() - 1;
    }

    // A piece of a record that arrives after a later record has begun: the two were written at
    // the same moment.
    void mark_if_interleaved(std::size_t owner) {
        if (owner + 1 == records().size()) return;
        records()[owner].interleaved = true;
        records().back().interleaved = true;
    }

    std::string_view log_;
    std::size_t pos_ = 0;
    parsed_log out_;
    std::size_t open_from_ = 0;  // records before it take no more pieces
    std::size_t header_next_ = 0;
    std::deque<std::size_t> awaiting_heading_;  // records with a header, in the order they got it
    std::optional<std::size_t> last_heading_;
    std::size_t searched_from_ = kLogEnd;  // nothing searched yet
    std::size_t separator_ = 0;
};

[[nodiscard]] const char *part_text(header_part part) {
    switch (part) {
    case header_part::end:
        return "it does not end with \" \\n\"";
    case header_part::file:
        return "no \": file \" after the time";
    case header_part::function:
        return "no \", function \" after the file";
    case header_part::line:
        return "no \", line \" after the function";
    case header_part::pid:
        return "no \", pid: \" at its end";
    case header_part::line_number:
        return "the line is not a decimal number";
    case header_part::pid_number:
        return "the pid is not a decimal number";
    case header_part::none:
        break;
    }
    return "it is not the facility's";
}

[[nodiscard]] std::string offset_text(std::size_t offset) { return " at offset " + std::to_string(offset); }

// A header's text with its line feeds and other control bytes spelled out.
[[nodiscard]] std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

[[nodiscard]] std::string count_text(std::size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

[[nodiscard]] std::string field_or_dash(const std::optional<std::string_view> &text) {
    return text ? std::string(*text) : "-";
}

[[nodiscard]] std::string number_or_dash(const std::optional<std::int64_t> &n) {
    return n ? std::to_string(*n) : "-";
}

// The summary's function column: a longer name (one that the facility cut, say) ends in "..."
// there, and stands whole with its record.
constexpr std::size_t kFunctionColumnMax = 48;

[[nodiscard]] std::string function_column(const std::optional<std::string_view> &function) {
    const std::string name = field_or_dash(function);
    if (name.size() <= kFunctionColumnMax) return name;
    return name.substr(0, kFunctionColumnMax - 3) + "...";
}

void print_summary_row(std::FILE *out, std::size_t number, const record &r, int function_width) {
    if (r.header == piece_state::missing) {
        std::fprintf(out, "  %4zu  %6zu  (no header)\n", number, r.offset);
        return;
    }
    std::fprintf(out, "  %4zu  %6zu  %-19s  %7s  %5s  %-*s  %6zu%s\n", number, r.offset, field_or_dash(r.time).c_str(),
                 number_or_dash(r.pid).c_str(), number_or_dash(r.line).c_str(), function_width,
                 function_column(r.function).c_str(), r.frames.size(), r.interleaved ? "  (interleaved)" : "");
}

void print_record(std::FILE *out, std::size_t number, const record &r) {
    std::fprintf(out, "\nrecord %zu, at offset %zu\n", number, r.offset);
    if (r.time) std::fprintf(out, "  time      %.*s\n", static_cast<int>(r.time->size()), r.time->data());
    if (r.function) std::fprintf(out, "  function  %.*s\n", static_cast<int>(r.function->size()), r.function->data());
    if (r.line) std::fprintf(out, "  line      %lld\n", static_cast<long long>(*r.line));
    if (r.pid) std::fprintf(out, "  pid       %lld\n", static_cast<long long>(*r.pid));
    if (r.file) std::fprintf(out, "  file      %.*s\n", static_cast<int>(r.file->size()), r.file->data());
    switch (r.header) {
    case piece_state::missing:
        std::fputs("  header    none\n", out);
        break;
    case piece_state::cut:
        std::fprintf(out, "  header    cut at %zu characters by the facility's text buffer: what followed is lost\n",
                     kHeaderMaxChars);
        break;
    case piece_state::torn:
        std::fprintf(out, "  header    torn, only this written: \"%s\"\n", printable(r.header_text).c_str());
        break;
    case piece_state::malformed:
        std::fprintf(out, "  header    malformed: \"%s\"\n", printable(r.header_text).c_str());
        break;
    case piece_state::whole:
        break;
    }
    const char *heading = r.heading == piece_state::missing ? " (no backtrace heading)"
                          : r.heading == piece_state::torn  ? " (its backtrace heading torn)"
                                                            : "";
    std::fprintf(out, "  frames    %zu%s\n", r.frames.size(), heading);
    for (std::size_t f = 0; f < r.frames.size(); ++f)
        std::fprintf(out, "    %2zu  %.*s%s\n", f, static_cast<int>(r.frames[f].size()), r.frames[f].data(),
                     r.frames_torn && f + 1 == r.frames.size() ? "  (torn)" : "");
    if (r.interleaved)
        std::fputs(
            "  note      its pieces are interleaved with another record's, written at the same moment: the frames "
            "may be mixed\n",
            out);
}

}  // namespace

parsed_log parse(std::string_view log) { return log_reader(log).read(); }

bool skips(fault_kind kind) {
    return kind != fault_kind::header_cut && kind != fault_kind::header_malformed && kind != fault_kind::header_torn &&
           kind != fault_kind::heading_torn && kind != fault_kind::frame_torn;
}

std::string describe(const fault &f, std::size_t log_size) {
    const std::string at = offset_text(f.offset);
    const bool log_ends = f.resume == log_size;
    const std::string next_piece = " the piece" + offset_text(f.resume);
    const std::string skipped =
        "; skipped " + count_text(f.resume - f.offset, "byte", "bytes") +
        (log_ends ? ", to the end of the log" : ", to the next record separator" + offset_text(f.resume));
    switch (f.kind) {
    case fault_kind::header_cut:
        return "the header" + at + " is cut at " + std::to_string(kHeaderMaxChars) +
               " characters, as the facility's text buffer cuts a longer one: the rest of it is lost";
    case fault_kind::header_malformed:
        return "malformed header" + at + ": " + part_text(f.part) + offset_text(f.at);
    case fault_kind::header_torn:
        if (log_ends) return "the header" + at + " has no zero byte: the log ends inside it";
        return "torn header" + at + ": " + count_text(f.length, "byte", "bytes") +
               " without its line feed and zero byte, then" + next_piece;
    case fault_kind::heading_torn:
        if (log_ends) return "truncated backtrace heading" + at;
        return "torn backtrace heading" + at + ": " + std::to_string(f.length) + " of its " +
               std::to_string(kHeading.size()) + " bytes, then" + next_piece;
    case fault_kind::frame_torn:
        if (log_ends) return "the frame line" + at + " has no line feed: the log ends inside it";
        return "torn frame line" + at + ": no line feed before" + next_piece;
    case fault_kind::separator_torn:
        if (f.offset + f.length == log_size) return "truncated record separator" + at;
        return "torn record separator" + at + " (" + std::to_string(f.length) + " of its " +
               std::to_string(kSeparator.size()) + " bytes)" + skipped;
    case fault_kind::zero_byte:
        if (f.at != f.offset) return "unexpected zero byte" + offset_text(f.at) + ", in the frame line" + at + skipped;
        return "unexpected zero byte" + at + skipped;
    case fault_kind::line_feed:
        return "unexpected line feed" + at + skipped;
    case fault_kind::orphan_header:
        return "a header" + at + " outside any record" + skipped;
    case fault_kind::orphan_heading:
        return "a backtrace heading" + at + " outside any record" + skipped;
    case fault_kind::orphan_frame:
        return "a frame line" + at + " outside any record" + skipped;
    }
    return "fault" + at;
}

void print(std::FILE *out, const parsed_log &log) {
    std::fprintf(out, "assertion log, %s, %s%s:\n", count_text(log.size, "byte", "bytes").c_str(),
                 count_text(log.records.size(), "record", "records").c_str(),
                 log.faults.empty() ? "" : (", " + count_text(log.faults.size(), "fault", "faults")).c_str());
    if (log.records.empty() && log.faults.empty()) return;
    std::size_t function_width = 8;
    for (const record &r : log.records)
        if (r.function) function_width = std::max(function_width, function_column(r.function).size());
    const int width = static_cast<int>(function_width);
    std::fprintf(out, "     #  offset  %-19s  %7s  %5s  %-*s  frames\n", "time", "pid", "line", width, "function");
    // Records and faults both come in the order of their offsets: merge them.
    std::size_t f = 0;
    for (std::size_t i = 0; i <= log.records.size(); ++i) {
        const std::size_t until = i < log.records.size() ? log.records[i].offset : kLogEnd;
        for (; f < log.faults.size() && log.faults[f].offset < until; ++f)
            std::fprintf(out, "     !  %6zu  %s\n", log.faults[f].offset, describe(log.faults[f], log.size).c_str());
        if (i < log.records.size()) print_summary_row(out, i + 1, log.records[i], width);
    }
    for (std::size_t i = 0; i < log.records.size(); ++i) print_record(out, i + 1, log.records[i]);
}

}  // namespace span_inspect::assert_log

namespace span_inspect {
namespace {

using assert_log::piece_state;

constexpr const char *kStates[] = {"missing", "whole", "cut", "torn", "malformed"};

[[nodiscard]] const char *state_name(piece_state state) { return kStates[static_cast<std::size_t>(state)]; }

[[nodiscard]] piece_state state_named(const json &record, const std::string &path, std::string_view key) {
    const std::string name = doc::text(record, path, key);
    for (std::size_t i = 0; i < std::size(kStates); ++i)
        if (name == kStates[i]) return static_cast<piece_state>(i);
    doc::refuse(path + "/" + std::string(key), "\"" + name + "\" is none of missing, whole, cut, torn, malformed");
}

// Every piece with its offset, and the bytes that reading skipped, so that build can put each
// byte back where it was.
json log_json(const assert_log::parsed_log &log, std::string_view bytes) {
    const auto offset_of = [&](std::string_view piece) { return static_cast<std::size_t>(piece.data() - bytes.data()); };
    json records = json::array();
    for (const assert_log::record &r : log.records) {
        json entry = {{"offset", r.offset}, {"header", state_name(r.header)}};
        if (r.header != piece_state::missing) {
            entry["header_offset"] = offset_of(r.header_text);
            entry["header_text"] = r.header_text;
        }
        if (r.time) entry["time"] = *r.time;
        if (r.file) entry["file"] = *r.file;
        if (r.function) entry["function"] = *r.function;
        if (r.line) entry["line"] = *r.line;
        if (r.pid) entry["pid"] = *r.pid;
        entry["heading"] = state_name(r.heading);
        if (r.heading != piece_state::missing) {
            entry["heading_offset"] = offset_of(r.heading_text);
            entry["heading_length"] = r.heading_text.size();
        }
        json frames = json::array();
        for (const std::string_view frame : r.frames) frames.push_back({{"offset", offset_of(frame)}, {"text", frame}});
        entry["frames"] = std::move(frames);
        entry["frames_torn"] = r.frames_torn;
        entry["interleaved"] = r.interleaved;
        records.push_back(std::move(entry));
    }
    json faults = json::array();
    for (const assert_log::fault &f : log.faults) {
        json entry = fault_json(f.offset, describe(f, log.size));
        if (assert_log::skips(f.kind))
            entry["skipped"] = hex_text(std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()) + f.offset,
                                                  f.resume - f.offset));
        faults.push_back(std::move(entry));
    }
    return {{"kind", "assert-log"}, {"size", log.size}, {"records", std::move(records)}, {"faults", std::move(faults)}};
}

}  // namespace

int inspect_assert_log(const invocation &call) {
    const std::vector<std::uint8_t> bytes = read_input(call.source);
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    const assert_log::parsed_log log = assert_log::parse(text);
    if (call.json)
        print_document(log_json(log, text));
    else
        assert_log::print(stdout, log);
    if (log.faults.empty()) return 0;
    std::string what = assert_log::describe(log.faults.front(), log.size);
    if (log.faults.size() > 1)
        what += " (and " + std::to_string(log.faults.size() - 1) + " more, each listed with the records)";
    throw malformed_input("assert-log: " + what);
}

// The pieces of the records, and what reading skipped, each at the offset the document gives
// it (a piece without one follows the one before it): the log's bytes, pieces torn or
// interleaved included. A piece that the document calls torn is written as far as it holds it.
std::vector<std::uint8_t> build_assert_log(const json &doc) {
    struct piece {
        std::uint64_t offset;
        std::string bytes;
    };
    std::vector<piece> pieces;
    const auto add = [&](const json &object, const std::string &path, const char *key, std::string bytes) {
        const std::uint64_t after = pieces.empty() ? 0 : pieces.back().offset;
        pieces.push_back({doc::has(object, key) ? doc::number(object[key], path + "/" + key, kMaxInputBytes) : after,
                          std::move(bytes)});
    };
    const json &records = doc::member(doc, "", "records");
    if (!records.is_array()) doc::refuse("/records", "is not an array");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const json &r = records[i];
        const std::string at = "/records/" + std::to_string(i);
        add(r, at, "offset", std::string(assert_log::kSeparator));
        const piece_state header = state_named(r, at, "header");
        if (header != piece_state::missing)
            add(r, at, "header_offset", doc::text(r, at, "header_text") + (header == piece_state::torn ? "" : std::string(1, '\0')));
        if (state_named(r, at, "heading") != piece_state::missing) {
            const std::uint64_t length = doc::has(r, "heading_length")
                                             ? doc::number(r["heading_length"], at + "/heading_length", assert_log::kHeading.size())
                                             : assert_log::kHeading.size();
            add(r, at, "heading_offset", std::string(assert_log::kHeading.substr(0, length)));
        }
        const json &frames = doc::member(r, at, "frames");
        if (!frames.is_array()) doc::refuse(at + "/frames", "is not an array");
        const bool torn = doc::has(r, "frames_torn") && r["frames_torn"] == true;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const std::string frame_at = at + "/frames/" + std::to_string(f);
            add(frames[f], frame_at, "offset", doc::text(frames[f], frame_at, "text") + (torn && f + 1 == frames.size() ? "" : "\n"));
        }
    }
    if (doc::has(doc, "faults")) {
        const json &faults = doc["faults"];
        if (!faults.is_array()) doc::refuse("/faults", "is not an array");
        for (std::size_t i = 0; i < faults.size(); ++i) {
            const std::string at = "/faults/" + std::to_string(i);
            if (!doc::has(faults[i], "skipped")) continue;
            const std::vector<std::uint8_t> skipped = doc::hex(faults[i]["skipped"], at + "/skipped");
            add(faults[i], at, "offset", std::string(skipped.begin(), skipped.end()));
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const piece &a, const piece &b) { return a.offset < b.offset; });
    std::vector<std::uint8_t> log;
    for (const piece &p : pieces) log.insert(log.end(), p.bytes.begin(), p.bytes.end());
    return log;
}

}  // namespace span_inspect
