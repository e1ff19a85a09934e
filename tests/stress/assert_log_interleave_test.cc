// Records of many writers at once never interleave: 32 processes of 4 threads each append
// records to one empty private log at the same moment, and span-inspect's own reader (linked
// in process) must find every record whole, in one piece, and none mixed with another's.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scratch_dir.h"
#include "assert_log.h"
#include "assert_log_pieces.h"
#include "span_assert.h"
#include "span_utils.h"

namespace {

namespace alog = span_inspect::assert_log;

constexpr int kProcesses = 32, kThreads = 4;

void no_system_log(int, const char *, ...) {}

TEST(AssertLogWriters, RecordsOfConcurrentWritersNeverInterleave) {
    const span_test::scratch_dir dir("span_assert_interleave", "/tmp");
    ASSERT_FALSE(dir.path().empty());
    const std::string log = dir.name("assert-backtrace");
    // Records for at most half the cap, so that every one of them is in the log: as many each
    // as fit (8 at most), measured on a record from the same call site.
    span::assert_record_write_to(log.c_str(), no_system_log, "span_writer_thread_0", 0);
    const long long record_bytes = static_cast<long long>(span_test_support::read_whole_file(log).size());
    ASSERT_GT(record_bytes, 0);
    unlink(log.c_str());
    const int kRecordsEach = static_cast<int>(
        std::clamp<long long>(SPAN_ASSERT_LOG_MAX_BYTES / 2 / (record_bytes * kProcesses * kThreads), 1, 8));
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char byte;
            (void)!read(go[0], &byte, 1);  // every writer starts when the pipe closes
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&log, t, kRecordsEach] {
                    const std::string name = "span_writer_thread_" + std::to_string(t);
                    for (int r = 1; r <= kRecordsEach; ++r)
                        span::assert_record_write_to(log.c_str(), no_system_log, name.c_str(), r);
                });
            }
            for (std::thread &t : threads) t.join();
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::string bytes = span_test_support::read_whole_file(log);
    const alog::parsed_log parsed = alog::parse(bytes);
    std::vector<std::string> faults;
    for (const alog::fault &f : parsed.faults) faults.push_back(alog::describe(f, parsed.size));
    EXPECT_THAT(faults, ::testing::IsEmpty());
    ASSERT_EQ(parsed.records.size(), static_cast<std::size_t>(kProcesses * kThreads * kRecordsEach));
    std::set<std::pair<long long, std::string>> seen;  // (pid, function and line)
    std::size_t interleaved = 0;
    for (const alog::record &r : parsed.records) {
        interleaved += r.interleaved;
        EXPECT_EQ(r.header, alog::piece_state::whole);
        EXPECT_EQ(r.heading, alog::piece_state::whole);
        EXPECT_FALSE(r.frames.empty());
        seen.insert({r.pid.value_or(-1), std::string(r.function.value_or("")) + "/" + std::to_string(r.line.value_or(-1))});
    }
    EXPECT_EQ(interleaved, 0u);
    EXPECT_EQ(seen.size(), parsed.records.size()) << "a record was lost or written twice";
}

}  // namespace
