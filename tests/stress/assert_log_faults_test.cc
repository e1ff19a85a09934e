// The library's misuse records when the assertion log cannot or must not take them: its
// directory missing or read-only, the log read-only, at and over its cap, or something that a
// hostile user left at its path (a symbolic link, a FIFO, a device, a second link to another
// file, a file of another user); and the logs that do take them (one that an earlier version
// created, one shared with a group or with everyone). The records of the library's
// own null checks go to a private log: this test defines span_assert_record_write (so the
// library reaches this definition rather than its own, which writes the machine's /log) and
// hands each record to the facility's hidden entry point with a log path of the case's own and
// the test's system-log sink (syslog_capture.h). Each case runs in a child process of its own,
// so that a read-only directory can be made in a private mount namespace that vanishes with the
// child; the child reports what it saw through a pipe.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "scratch_dir.h"
#include "assert_log_pieces.h"
#include "ovra/ovra.h"
#include "span_assert.h"
#include "span_utils.h"
#include "stdout_capture.h"
#include "syslog_capture.h"

namespace {

std::string g_log;  // where the library's records go in this process

}  // namespace

extern "C" void span_assert_record_write(const char *function, int32_t line) {
    span::assert_record_write_to(g_log.c_str(), span_test_support::capture_syslog, function, line);
}

namespace {

using namespace span_test_support;

constexpr long long kCap = SPAN_ASSERT_LOG_MAX_BYTES;
const std::string kEarlier = "an earlier record\n";

enum class log_state {
    missing_directory,
    read_only_directory,
    read_only_log,
    over_cap,
    at_cap,
    symlink_to_file,
    dangling_symlink,
    fifo,
    fifo_with_reader,
    character_device,
    second_link,
    other_owner,
    earlier_version,
    shared_with_group,
    shared_with_everyone,
};

// The cases in which the log takes the record, after what it held.
bool takes_record(log_state state) {
    return state == log_state::at_cap || state == log_state::earlier_version ||
           state == log_state::shared_with_group || state == log_state::shared_with_everyone;
}

// A library function that finds a null record, and what its record names.
struct misuse {
    const char *label;
    const char *function;
    std::int32_t line;
    std::uint32_t (*call)();
};

const misuse kMisuses[] = {
    {"PreInitSender", "span_send_fv_port_pre_init_config_req", 196,
     [] { return span_send_fv_port_pre_init_config_req(OVRA_INVALID_HANDLE, nullptr, 0); }},
    {"CleanupSender", "span_send_fv_port_cleanup_req", 242,
     [] { return span_send_fv_port_cleanup_req(OVRA_INVALID_HANDLE, nullptr, 0); }},
    {"DefaultInit", "span_ssn_hw_prg_info_default_init", 548,
     [] { return span_ssn_hw_prg_info_default_init(nullptr); }},
    // The descriptor table's initialiser is the same check under the same name.
    {"TableInitialiser", "span_ssn_hw_prg_info_default_init", 548,
     [] { return span_ssn_hw_prg_info_tlvu_init(nullptr); }},
};

// What the child saw; one write, well under the size that a pipe takes atomically.
struct child_report {
    std::uint32_t result;
    std::uint32_t syslog_lines;
    std::int32_t first_syslog_priority;
    char first_syslog[160];
    std::uint32_t stdout_bytes;
    char skipped[200];  // why the case could not be set up, or empty
};

bool write_text(const char *path, const std::string &text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// A private mount namespace, with nothing that is mounted in it reaching the machine's: as root
// directly, otherwise inside a user namespace of our own (where that is allowed).
std::string enter_private_mount_namespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        const std::string directly = std::strerror(errno);
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return "no private mount namespace (" + directly + "; in a user namespace: " + std::strerror(errno) + ")";
        }
        if (!write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "a user namespace without its id maps";
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return "";
}

// Makes `dir` read-only for this process: bound onto itself and remounted read-only, keeping
// the flags that the mount already has (a user namespace may not drop them).
std::string make_read_only(const std::string &dir) {
    const std::string why = enter_private_mount_namespace();
    if (!why.empty()) return why;
    struct statvfs fs;
    if (statvfs(dir.c_str(), &fs) != 0) return std::string("statvfs: ") + std::strerror(errno);
    unsigned long kept = 0;
    if (fs.f_flag & ST_NOSUID) kept |= MS_NOSUID;
    if (fs.f_flag & ST_NODEV) kept |= MS_NODEV;
    if (fs.f_flag & ST_NOEXEC) kept |= MS_NOEXEC;
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kept, nullptr) != 0) {
        return std::string("cannot bind the directory read-only: ") + std::strerror(errno);
    }
    const std::string probe = dir + "/probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd >= 0 || errno != EROFS) {
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
        }
        return "the read-only directory still takes new files";
    }
    return "";
}

// The child: sets the case up, makes the misuse, reports.
[[noreturn]] void run_case(log_state state, const std::string &dir, const std::string &log, const misuse &m,
                           int report_fd) {
    child_report report{};
    if (state == log_state::read_only_directory || state == log_state::read_only_log) {
        const std::string why = make_read_only(dir);
        std::snprintf(report.skipped, sizeof report.skipped, "%s", why.c_str());
    }
    if (report.skipped[0] == '\0') {
        alarm(30);  // a record that blocks (on a FIFO, say) ends the child, and so fails the case
        g_log = log;
        take_syslog_lines();  // what the test's thread had sent before the fork
        span_test_support::stdout_capture out;
        report.result = m.call();
        report.stdout_bytes = static_cast<std::uint32_t>(out.text().size());
        const std::vector<syslog_line> sent = take_syslog_lines();
        report.syslog_lines = static_cast<std::uint32_t>(sent.size());
        if (!sent.empty()) {
            report.first_syslog_priority = sent[0].priority;
            std::snprintf(report.first_syslog, sizeof report.first_syslog, "%s", sent[0].message.c_str());
        }
    }
    _exit(write(report_fd, &report, sizeof report) == static_cast<ssize_t>(sizeof report) ? 0 : 3);
}

long long size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

struct fault_case {
    const char *name;
    log_state state;
};

// For the names of failed cases.
void PrintTo(const fault_case &c, std::ostream *os) { *os << c.name; }
void PrintTo(const misuse &m, std::ostream *os) { *os << m.label; }

class AssertLogFaults : public ::testing::TestWithParam<std::tuple<fault_case, misuse>> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        other_ = dir_.name("other-file");
        const log_state state = std::get<0>(GetParam()).state;
        log_ = state == log_state::missing_directory ? dir_.name("absent/assert-backtrace") : dir_.name("assert-backtrace");
        switch (state) {
            case log_state::read_only_log:
                make_log(kEarlier);
                break;
            case log_state::over_cap:
                make_log_of(kCap + 1);
                break;
            case log_state::at_cap:
                make_log_of(kCap);
                break;
            case log_state::symlink_to_file:
                make_file(other_, kEarlier, 0600);
                ASSERT_EQ(symlink(other_.c_str(), log_.c_str()), 0);
                break;
            case log_state::dangling_symlink:
                ASSERT_EQ(symlink(other_.c_str(), log_.c_str()), 0);
                break;
            case log_state::fifo:
                ASSERT_EQ(mkfifo(log_.c_str(), 0600), 0);
                break;
            case log_state::fifo_with_reader:
                ASSERT_EQ(mkfifo(log_.c_str(), 0600), 0);
                reader_ = open(log_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader_, 0);
                break;
            case log_state::character_device:
                log_ = "/dev/null";  // never removed: only dir_ is
                break;
            case log_state::second_link:
                make_file(other_, kEarlier, 0600);
                ASSERT_EQ(link(other_.c_str(), log_.c_str()), 0);
                break;
            case log_state::other_owner:
                if (geteuid() != 0) {
                    skipped_ = "needs root, to give the log to another user";
                    break;
                }
                make_log(kEarlier);
                ASSERT_EQ(chown(log_.c_str(), 65534, 65534), 0);
                break;
            case log_state::earlier_version:
                make_file(log_, kEarlier, 0640);
                break;
            case log_state::shared_with_group:
                make_file(log_, kEarlier, 0660);
                break;
            case log_state::shared_with_everyone:
                make_file(log_, kEarlier, 0666);
                break;
            case log_state::missing_directory:
            case log_state::read_only_directory:
                break;
        }
    }
    void TearDown() override {
        if (reader_ >= 0) close(reader_);
    }
    // A file of exactly `mode`, whatever the umask.
    void make_file(const std::string &path, const std::string &content, mode_t mode) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
    }
    void make_log(const std::string &content) { make_file(log_, content, 0600); }
    void make_log_of(long long bytes) {
        const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, bytes), 0);
        close(fd);
    }

    // Runs the misuse in a child and returns its report; false if the child did not report.
    ::testing::AssertionResult run(child_report &report) {
        int fds[2];
        if (pipe(fds) != 0) return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
        if (pid == 0) {
            close(fds[0]);
            run_case(std::get<0>(GetParam()).state, dir_.path(), log_, std::get<1>(GetParam()), fds[1]);
        }
        close(fds[1]);
        // The facility never blocks, so the child is soon done; should it hang, the test's
        // timeout ends it.
        ssize_t got;
        do {
            got = read(fds[0], &report, sizeof report);
        } while (got < 0 && errno == EINTR);
        close(fds[0]);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (got != static_cast<ssize_t>(sizeof report) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return ::testing::AssertionFailure() << "the child ended with status " << status << " after " << got
                                                 << " bytes of report";
        }
        return ::testing::AssertionSuccess();
    }

    const span_test::scratch_dir dir_{"span_assert_faults", "/tmp"};
    std::string log_, other_;
    int reader_ = -1;     // the reading end of the FIFO case
    std::string skipped_;  // why the case cannot be set up here
};

TEST_P(AssertLogFaults, CallerReturnsNullArgPrintsNothingAndLogsOnlyWhatWasWritten) {
    const log_state state = std::get<0>(GetParam()).state;
    const misuse &m = std::get<1>(GetParam());
    if (!skipped_.empty()) GTEST_SKIP() << skipped_;
    child_report report{};
    ASSERT_TRUE(run(report));
    if (report.skipped[0] != '\0') GTEST_SKIP() << "a read-only directory is not possible here: " << report.skipped;

    EXPECT_EQ(report.result, SPAN_ERR_NULL_ARG);
    EXPECT_EQ(report.stdout_bytes, 0u) << "a misuse prints nothing on standard output";

    if (takes_record(state)) {
        // One more whole record after what the log held, naming the caller, then its
        // system-log line.
        const std::size_t before = state == log_state::at_cap ? static_cast<std::size_t>(kCap) : kEarlier.size();
        const std::string log = read_whole_file(log_);
        if (state != log_state::at_cap) {
            EXPECT_EQ(log.substr(0, before), kEarlier);
        }
        std::vector<log_piece> pieces;
        ASSERT_TRUE(split_log(log, before, pieces));
        ASSERT_GE(pieces.size(), 4u);
        EXPECT_EQ(pieces[0].kind, piece_kind::separator);
        const auto header = read_header(pieces[1].bytes);
        ASSERT_TRUE(header.has_value()) << ::testing::PrintToString(pieces[1].bytes);
        EXPECT_EQ(header->function, m.function);
        EXPECT_EQ(header->line, m.line);
        EXPECT_EQ(pieces[2].kind, piece_kind::heading);
        EXPECT_EQ(count_kind(pieces, piece_kind::header), 1u);
        EXPECT_EQ(count_kind(pieces, piece_kind::frame), pieces.size() - 3);
        ASSERT_EQ(report.syslog_lines, 1u);
        EXPECT_EQ(report.first_syslog_priority, LOG_DEBUG);
        EXPECT_STREQ(report.first_syslog,
                     ("Exception at: " + std::string(m.function) + "/" + std::to_string(m.line)).c_str());
        return;
    }
    struct stat st {};
    switch (state) {
        case log_state::missing_directory:
            EXPECT_EQ(size_of(dir_.name("absent")), -1) << "the directory must not be created";
            break;
        case log_state::read_only_directory:
            EXPECT_EQ(size_of(log_), -1);
            break;
        case log_state::read_only_log:
            EXPECT_EQ(read_whole_file(log_), kEarlier);
            break;
        case log_state::over_cap:
            EXPECT_EQ(size_of(log_), kCap + 1);
            break;
        case log_state::symlink_to_file:
        case log_state::second_link:
            EXPECT_EQ(read_whole_file(other_), kEarlier) << "the record went into the other file";
            break;
        case log_state::dangling_symlink:
            EXPECT_EQ(size_of(other_), -1) << "the record created the file that the link names";
            break;
        case log_state::fifo:
            ASSERT_EQ(lstat(log_.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            break;
        case log_state::fifo_with_reader: {
            char byte;
            EXPECT_LE(read(reader_, &byte, 1), 0) << "the record went into the FIFO";
            break;
        }
        case log_state::other_owner:
            EXPECT_EQ(read_whole_file(log_), kEarlier);
            break;
        case log_state::character_device:
        case log_state::at_cap:
        case log_state::earlier_version:
        case log_state::shared_with_group:
        case log_state::shared_with_everyone:
            break;
    }
    EXPECT_EQ(report.syslog_lines, 0u) << "a system-log line for a record that was not written: "
                                       << report.first_syslog;
}

const fault_case kFaults[] = {
    {"MissingDirectory", log_state::missing_directory},
    {"ReadOnlyDirectory", log_state::read_only_directory},
    {"ReadOnlyLog", log_state::read_only_log},
    {"LogOverTheCap", log_state::over_cap},
    {"LogAtTheCap", log_state::at_cap},
    {"SymbolicLinkToAFile", log_state::symlink_to_file},
    {"DanglingSymbolicLink", log_state::dangling_symlink},
    {"FifoWithoutReader", log_state::fifo},
    {"FifoWithReader", log_state::fifo_with_reader},
    {"CharacterDevice", log_state::character_device},
    {"SecondLinkToAFile", log_state::second_link},
    {"LogOfAnotherUser", log_state::other_owner},
    {"LogOfAnEarlierVersion", log_state::earlier_version},
    {"LogSharedWithAGroup", log_state::shared_with_group},
    {"LogSharedWithEveryone", log_state::shared_with_everyone},
};

INSTANTIATE_TEST_SUITE_P(Faults, AssertLogFaults,
                         ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::ValuesIn(kMisuses)),
                         [](const auto &param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_" + std::get<1>(param_info.param).label;
                         });

}  // namespace
