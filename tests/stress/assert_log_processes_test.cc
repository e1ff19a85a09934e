// Several processes append assertion records to one log at once, the log starting just under
// its cap so that the cap is crossed while they write. The log is a private file (the hidden
// entry point that span_assert_record_write calls with the machine's log, linked from a static
// library built from the library's source); the system log is the test's own sink
// (syslog_capture.h), and each process reports the lines that it sent to the test through a
// pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "assert_log_pieces.h"
#include "span_assert.h"
#include "span_utils.h"
#include "syslog_capture.h"

namespace {

using namespace span_test_support;
using ::testing::ElementsAreArray;

constexpr int kWriters = 8;
constexpr int kCallsEach = 40;
constexpr long long kCap = SPAN_ASSERT_LOG_MAX_BYTES;
constexpr auto kWatchdog = std::chrono::seconds(120);

std::string writer_name(int writer) { return "span_stress_writer_" + std::to_string(writer); }

bool write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One writer process: waits until the test lets every writer go at once, makes its calls (line
// numbers 1, 2, ...), then reports each system-log line that it sent, one per line, after its
// priority.
[[noreturn]] void writer_main(int writer, const std::string &log, int go, int report) {
    char byte;
    while (read(go, &byte, 1) < 0 && errno == EINTR) {
    }
    take_syslog_lines();  // what the test's own thread had sent before the fork
    const std::string name = writer_name(writer);
    for (int call = 1; call <= kCallsEach; ++call) span::assert_record_write_to(log.c_str(), capture_syslog, name.c_str(), call);
    std::string text;
    for (const syslog_line &line : take_syslog_lines()) {
        text += std::to_string(line.priority) + " " + line.message + "\n";
    }
    _exit(write_all(report, text) ? 0 : 3);
}

struct writer_process {
    pid_t pid = -1;
    int report = -1;
    std::string sent;  // what it reported
    int status = -1;
};

// Starts one writer per log path, all held at the starting line until `release` is called.
class writer_pool {
  public:
    explicit writer_pool(const std::vector<std::string> &logs) {
        int go[2];
        if (pipe(go) != 0) return;
        go_ = go[1];
        std::fflush(nullptr);
        // One call site for every writer, so that every record's frames are the same lines.
        for (std::size_t i = 0; i < logs.size(); ++i) {
            int report[2];
            if (pipe(report) != 0) break;
            const pid_t pid = fork();
            if (pid == 0) {
                close(go_);
                close(report[0]);
                writer_main(static_cast<int>(i), logs[i], go[0], report[1]);
            }
            close(report[1]);
            writers_.push_back({pid, report[0], "", -1});
        }
        close(go[0]);
    }
    ~writer_pool() {
        for (writer_process &w : writers_) {
            if (w.pid > 0 && w.status == -1) {
                kill(w.pid, SIGKILL);
                waitpid(w.pid, nullptr, 0);
            }
            if (w.report >= 0) close(w.report);
        }
        if (go_ >= 0) close(go_);
    }
    writer_pool(const writer_pool &) = delete;
    writer_pool &operator=(const writer_pool &) = delete;

    bool all_started(std::size_t count) const {
        return writers_.size() == count &&
               std::all_of(writers_.begin(), writers_.end(), [](const writer_process &w) { return w.pid > 0; });
    }

    // Lets them all go, and collects their reports and exit statuses; false when the watchdog
    // ran out first (the writers still running are then killed by the destructor).
    bool release_and_wait() {
        close(go_);
        go_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
        for (writer_process &w : writers_) {
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return false;
                pollfd p{w.report, POLLIN, 0};
                if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
                char buf[4096];
                const ssize_t n = read(w.report, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                w.sent.append(buf, static_cast<std::size_t>(n));
            }
            int status = 0;
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            w.status = status;
        }
        return true;
    }

    const std::vector<writer_process> &writers() const { return writers_; }

  private:
    int go_ = -1;
    std::vector<writer_process> writers_;
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        lines.push_back(text.substr(at, nl - at));
    }
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

class AssertLogProcesses : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string file(const std::string &name) { return dir_.name(name); }

    const span_test::scratch_dir dir_{"span_assert_processes", "/tmp"};
};

TEST_F(AssertLogProcesses, WritersCrossingTheCapTogetherLeaveWholePiecesAndOneSystemLogLinePerRecord) {
    // A record's size here, measured once, sets how far under the cap the log starts: about a
    // third of all calls fit, so the cap is crossed while every writer is still writing.
    const std::string sample = file("sample");
    span::assert_record_write_to(sample.c_str(), capture_syslog, "span_stress_writer_0", 10);
    const long long record_bytes = static_cast<long long>(read_whole_file(sample).size());
    ASSERT_GT(record_bytes, 0);
    const long long room = record_bytes * kWriters * kCallsEach / 3;
    const long long start_size = kCap - room;

    const std::string shared = file("assert-backtrace");
    {
        const int fd = open(shared.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, start_size), 0);
        close(fd);
    }
    // Writers 0 to kWriters - 1 share the log; the last one writes a log of its own, the
    // pattern of undisturbed records.
    std::vector<std::string> logs(kWriters, shared);
    const std::string alone = file("alone");
    logs.push_back(alone);

    writer_pool pool(logs);
    ASSERT_TRUE(pool.all_started(logs.size()));
    ASSERT_TRUE(pool.release_and_wait()) << "a writer did not finish within the watchdog's time";
    for (const writer_process &w : pool.writers()) {
        ASSERT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) << "writer " << w.pid << " status " << w.status;
    }

    // The undisturbed writer: every call a record and a system-log line, each record as deep
    // as the next. (Which lines its frames are may differ between its first call and the
    // others, as the compiler may give the loop more than one call site.)
    std::vector<log_piece> alone_pieces;
    ASSERT_TRUE(split_log(read_whole_file(alone), 0, alone_pieces));
    ASSERT_EQ(count_kind(alone_pieces, piece_kind::header), static_cast<std::size_t>(kCallsEach));
    std::size_t depth = 0;  // frame lines of its first record
    while (3 + depth < alone_pieces.size() && alone_pieces[3 + depth].kind == piece_kind::frame) ++depth;
    ASSERT_GT(depth, 0u);
    EXPECT_EQ(count_kind(alone_pieces, piece_kind::frame), depth * kCallsEach);
    std::set<std::string> known_frames;
    std::vector<std::size_t> frame_bytes;  // of each of its records
    for (const log_piece &p : alone_pieces) {
        if (p.kind == piece_kind::separator) frame_bytes.push_back(0);
        if (p.kind != piece_kind::frame) continue;
        known_frames.insert(p.bytes);
        frame_bytes.back() += p.bytes.size();
    }
    const std::size_t frame_bytes_min = *std::min_element(frame_bytes.begin(), frame_bytes.end());
    const std::size_t frame_bytes_max = *std::max_element(frame_bytes.begin(), frame_bytes.end());
    std::vector<std::string> expected_alone;
    for (int call = 1; call <= kCallsEach; ++call) {
        expected_alone.push_back(std::to_string(LOG_DEBUG) + " Exception at: " + writer_name(kWriters) + "/" +
                                 std::to_string(call));
    }
    EXPECT_THAT(lines_of(pool.writers().back().sent), ElementsAreArray(expected_alone));

    // The shared log: nothing but whole pieces after the starting bytes.
    const std::string log = read_whole_file(shared);
    ASSERT_GE(static_cast<long long>(log.size()), start_size);
    std::vector<log_piece> pieces;
    ASSERT_TRUE(split_log(log, static_cast<std::size_t>(start_size), pieces));
    const std::size_t records = count_kind(pieces, piece_kind::header);
    EXPECT_EQ(count_kind(pieces, piece_kind::separator), records);
    EXPECT_EQ(count_kind(pieces, piece_kind::heading), records);

    // Every record carries frame lines that the undisturbed writer's records carry, whole, and
    // as many.
    std::map<std::string, std::size_t> frames;
    for (const log_piece &p : pieces) {
        if (p.kind == piece_kind::frame) ++frames[p.bytes];
    }
    for (const auto &[line, times] : frames) {
        EXPECT_TRUE(known_frames.count(line) == 1) << "a frame line of no record: " << ::testing::PrintToString(line);
        EXPECT_LE(times, records) << ::testing::PrintToString(line);
    }
    EXPECT_EQ(count_kind(pieces, piece_kind::frame), records * depth);

    // Each writer's records are its first calls, in order: once one of its calls found the log
    // over the cap, so did all its later ones. And it sent one system-log line for each record
    // written, none for a call that wrote nothing.
    std::map<long, std::vector<long>> lines_by_pid;
    std::size_t header_bytes_min = SIZE_MAX, header_bytes_max = 0, piece_bytes_max = 0;
    for (const log_piece &p : pieces) {
        piece_bytes_max = std::max(piece_bytes_max, p.bytes.size());
        if (p.kind != piece_kind::header) continue;
        const auto fields = read_header(p.bytes);
        ASSERT_TRUE(fields.has_value()) << ::testing::PrintToString(p.bytes);
        header_bytes_min = std::min(header_bytes_min, p.bytes.size());
        header_bytes_max = std::max(header_bytes_max, p.bytes.size());
        lines_by_pid[fields->pid].push_back(fields->line);
        const auto writer = std::find_if(pool.writers().begin(), pool.writers().end(),
                                         [&](const writer_process &w) { return w.pid == fields->pid; });
        ASSERT_NE(writer, pool.writers().end()) << "a record from pid " << fields->pid;
        EXPECT_EQ(fields->function, writer_name(static_cast<int>(writer - pool.writers().begin())));
    }
    std::size_t reported = 0;
    for (int i = 0; i < kWriters; ++i) {
        SCOPED_TRACE(writer_name(i));
        const writer_process &w = pool.writers()[static_cast<std::size_t>(i)];
        const std::vector<long> &written = lines_by_pid[w.pid];
        std::vector<long> first_calls(written.size());
        std::vector<std::string> expected_sent;
        for (std::size_t k = 0; k < written.size(); ++k) {
            first_calls[k] = static_cast<long>(k) + 1;
            expected_sent.push_back(std::to_string(LOG_DEBUG) + " Exception at: " + writer_name(i) + "/" +
                                    std::to_string(k + 1));
        }
        EXPECT_EQ(written, first_calls);
        EXPECT_THAT(lines_of(w.sent), ElementsAreArray(expected_sent));
        reported += lines_of(w.sent).size();
    }
    EXPECT_EQ(reported, records);

    // The cap: crossed, so calls were dropped; and no more records than those that fit under
    // it, plus at most one in flight per writer when it was crossed (each of those found the
    // log just under the cap and adds a whole record).
    const std::size_t record_min = kLogSeparator.size() + header_bytes_min + kLogHeading.size() + frame_bytes_min;
    const std::size_t record_max = kLogSeparator.size() + header_bytes_max + kLogHeading.size() + frame_bytes_max;
    EXPECT_GT(static_cast<long long>(log.size()), kCap) << "the cap was never reached";
    EXPECT_LT(records, static_cast<std::size_t>(kWriters * kCallsEach)) << "no call was dropped";
    const std::size_t fit_under_cap = (static_cast<std::size_t>(room) + piece_bytes_max) / record_min;
    EXPECT_LE(records, fit_under_cap + kWriters);
    EXPECT_GE(records, static_cast<std::size_t>(room) / record_max);
    std::size_t appended = 0;
    for (const log_piece &p : pieces) appended += p.bytes.size();
    EXPECT_EQ(appended, log.size() - static_cast<std::size_t>(start_size));
}

}  // namespace
