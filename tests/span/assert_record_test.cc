// The assertion record, run against log paths of the test's own through the hidden
// entry point that span_assert_record_write calls with "/log/assert-backtrace" and syslog
// (linked from a static library built from the library's source). The system log is never
// reached: the record's line goes to this test's sink, which keeps each call together with what
// the log looked like at that moment. The test also wraps writev, to see the log's descriptor
// and how many writes a record takes.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <execinfo.h>
#include <syslog.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"
#include "span_assert.h"
#include "span_utils.h"

namespace {

struct syslog_call {
    int priority;
    std::string format;
    std::string message;  // the first argument, when the format is "%s"
    bool log_open;        // a descriptor of the watched log was open in the process
    long long log_size;   // the watched log's size then, -1 when it did not exist
};

std::vector<syslog_call> g_syslog;
std::string g_watched_log;
int g_frames_fd_flags = -1;  // the descriptor flags of the log, as the record was written to it
int g_writes = 0;            // writev calls on the log's descriptor

// Whether any descriptor of this process refers to the file at `path`.
bool descriptor_open_on(const std::string &path) {
    struct stat want;
    if (stat(path.c_str(), &want) != 0) return false;
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) return true;
    }
    return false;
}

long long size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The system-log sink that every record of this test is written with.
void record_syslog(int priority, const char *format, ...) {
    syslog_call call{priority, format, "", descriptor_open_on(g_watched_log), size_of(g_watched_log)};
    if (call.format == "%s") {
        va_list args;
        va_start(args, format);
        call.message = va_arg(args, const char *);
        va_end(args);
    }
    g_syslog.push_back(call);
}

void write_record_to(const char *log, const char *function, std::int32_t line) {
    span::assert_record_write_to(log, record_syslog, function, line);
}

}  // namespace

extern "C" ssize_t writev(int fd, const struct iovec *parts, int count) {
    g_frames_fd_flags = fcntl(fd, F_GETFD);
    ++g_writes;
    using libc_fn = ssize_t (*)(int, const struct iovec *, int);
    static const auto from_libc = reinterpret_cast<libc_fn>(dlsym(RTLD_NEXT, "writev"));
    return from_libc(fd, parts, count);
}

// Named frames for the backtrace tests (this executable exports its symbols, so the frame
// lines carry these names). The empty asm after each call keeps it from being a tail call.
extern "C" __attribute__((noinline)) void span_test_reporting_operation(const char *log) {
    span::assert_record_write_to(log, record_syslog, "span_test_reporting_operation", 42);
    asm volatile("" ::: "memory");
}

extern "C" __attribute__((noinline)) void span_test_reporting_caller(const char *log) {
    span_test_reporting_operation(log);
    asm volatile("" ::: "memory");
}

extern "C" __attribute__((noinline)) int span_test_deep(int depth, const char *log) {
    if (depth == 0) {
        span::assert_record_write_to(log, record_syslog, "span_test_deep", 1);
        return 0;
    }
    const int r = span_test_deep(depth - 1, log);
    asm volatile("" ::: "memory");
    return r + 1;
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr std::size_t kSeparatorBytes = 67;
constexpr std::size_t kHeadingBytes = 13;
constexpr long long kCap = 1048576;

// The expectations, written out independently of the library.
const std::string kSeparator = std::string("\n\n") + std::string(63, '-') + "\n" + std::string(1, '\0');
const std::string kHeading = std::string("\nBacktrace:\n") + std::string(1, '\0');

struct record {
    std::size_t offset;  // in the log
    std::string separator, header, heading, frames;
    std::size_t bytes() const { return separator.size() + header.size() + heading.size() + frames.size(); }
};

// Splits the log from `from` into records: separator, header up to and with its zero byte,
// heading, then frame lines up to the next separator or the end.
::testing::AssertionResult parse(const std::string &log, std::size_t from, std::vector<record> &out) {
    out.clear();
    std::size_t at = from;
    while (at < log.size()) {
        record r;
        r.offset = at;
        r.separator = log.substr(at, kSeparatorBytes);
        if (r.separator != kSeparator) return ::testing::AssertionFailure() << "no separator at " << at;
        at += kSeparatorBytes;
        const std::size_t zero = log.find('\0', at);
        if (zero == std::string::npos) return ::testing::AssertionFailure() << "header without zero byte at " << at;
        r.header = log.substr(at, zero + 1 - at);
        at = zero + 1;
        r.heading = log.substr(at, kHeadingBytes);
        if (r.heading != kHeading) return ::testing::AssertionFailure() << "no backtrace heading at " << at;
        at += kHeadingBytes;
        const std::size_t next = log.find(kSeparator, at);
        const std::size_t end = next == std::string::npos ? log.size() : next;
        r.frames = log.substr(at, end - at);
        at = end;
        out.push_back(r);
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::string> lines_of(const std::string &frames) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < frames.size()) {
        const std::size_t nl = frames.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back(frames.substr(at));
            break;
        }
        lines.push_back(frames.substr(at, nl + 1 - at));
        at = nl + 1;
    }
    return lines;
}

std::string local_time_now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    const std::time_t s = tv.tv_sec;
    struct tm tm;
    localtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%F %T", &tm);
    return buf;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AssertRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        log_ = dir_.name("assert-backtrace");
        g_watched_log = log_;
        g_syslog.clear();
        g_frames_fd_flags = -1;
        g_writes = 0;
    }

    // A log of `bytes` bytes whose last byte is 'Z' (so that a change would show).
    void make_log(long long bytes) {
        const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, bytes), 0);
        if (bytes > 0) {
            ASSERT_EQ(pwrite(fd, "Z", 1, bytes - 1), 1);
        }
        close(fd);
    }

    void write_record(const char *function, std::int32_t line) { write_record_to(log_.c_str(), function, line); }

    const span_test::scratch_dir dir_{"span_assert_test", "/tmp"};
    std::string log_;
};

// The header of one record and what it says, checked field by field.
void expect_header(const std::string &header, const std::string &function, int line, const std::string &not_before,
                   const std::string &not_after) {
    static const std::regex format(
        "ASSERT: ([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}): file \\.\\./feature/span/utils/span_utils, "
        "function (.*), line (-?[0-9]+), pid: ([0-9]+) \n");
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header.back(), '\0');
    const std::string text = header.substr(0, header.size() - 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, format)) << text;
    EXPECT_EQ(m[1].length(), 19);
    EXPECT_GE(m[1].str(), not_before);
    EXPECT_LE(m[1].str(), not_after);
    EXPECT_EQ(m[2].str(), function);
    EXPECT_EQ(std::stoi(m[3].str()), line);
    EXPECT_EQ(std::stol(m[4].str()), static_cast<long>(getpid()));
    // Exactly this text, the space before the line feed included.
    EXPECT_EQ(text, "ASSERT: " + m[1].str() + ": file ../feature/span/utils/span_utils, function " + function +
                        ", line " + std::to_string(line) + ", pid: " + std::to_string(getpid()) + " \n");
}

TEST_F(AssertRecord, MissingLogIsCreatedAndTakesOneRecord) {
    const std::string before = local_time_now();
    write_record("span_send_fv_port_pre_init_config_req", 196);
    const std::string after = local_time_now();

    const std::string log = read_file(log_);
    std::vector<record> records;
    ASSERT_TRUE(parse(log, 0, records));
    ASSERT_THAT(records, SizeIs(1));
    expect_header(records[0].header, "span_send_fv_port_pre_init_config_req", 196, before, after);

    ASSERT_THAT(g_syslog, SizeIs(1));
    EXPECT_EQ(g_syslog[0].priority, LOG_DEBUG);
    EXPECT_EQ(g_syslog[0].format, "%s");
    EXPECT_EQ(g_syslog[0].message, "Exception at: span_send_fv_port_pre_init_config_req/196");
}

TEST_F(AssertRecord, PiecesHaveTheirExactBytes) {
    write_record("span_send_fv_port_cleanup_req", 242);
    const std::string log = read_file(log_);
    // Piece 1: 67 bytes, its zero byte last.
    ASSERT_GE(log.size(), kSeparatorBytes);
    EXPECT_EQ(log.substr(0, kSeparatorBytes), kSeparator);
    EXPECT_EQ(log[kSeparatorBytes - 1], '\0');
    // Piece 2: the header text, then its zero byte: text length + 1.
    const std::size_t header_zero = log.find('\0', kSeparatorBytes);
    ASSERT_NE(header_zero, std::string::npos);
    const std::string header_text = log.substr(kSeparatorBytes, header_zero - kSeparatorBytes);
    EXPECT_EQ(header_text.rfind("ASSERT: ", 0), 0u);
    EXPECT_EQ(header_text.substr(header_text.size() - 2), " \n");
    // Piece 3: 13 bytes straight after the header's zero byte.
    EXPECT_EQ(log.substr(header_zero + 1, kHeadingBytes), kHeading);
    // Piece 4: frame lines, no zero byte in them: a record holds exactly three zero bytes.
    const std::string frames = log.substr(header_zero + 1 + kHeadingBytes);
    EXPECT_EQ(frames.find('\0'), std::string::npos);
    EXPECT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), '\n');
    EXPECT_EQ(log.size(), kSeparatorBytes + header_text.size() + 1 + kHeadingBytes + frames.size());
}

TEST_F(AssertRecord, CreatedLogIsNotWritableByOthers) {
    const mode_t old = umask(0);
    write_record("f", 1);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(log_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AssertRecord, UmaskStillApplies) {
    const mode_t old = umask(077);
    write_record("f", 1);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(log_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(AssertRecord, ExistingLogIsAppendedToOneRecordPerCall) {
    {
        std::ofstream(log_, std::ios::binary) << "earlier content\n";
    }
    write_record("a", 1);
    write_record("a", 1);
    write_record("b", -7);
    const std::string log = read_file(log_);
    ASSERT_EQ(log.rfind("earlier content\n", 0), 0u);
    std::vector<record> records;
    ASSERT_TRUE(parse(log, 16, records));
    ASSERT_THAT(records, SizeIs(3));
    const std::string any_time = "0000-00-00 00:00:00", late = "9999-99-99 99:99:99";
    expect_header(records[0].header, "a", 1, any_time, late);
    expect_header(records[1].header, "a", 1, any_time, late);
    expect_header(records[2].header, "b", -7, any_time, late);
    ASSERT_THAT(g_syslog, SizeIs(3));
    EXPECT_EQ(g_syslog[0].message, "Exception at: a/1");
    EXPECT_EQ(g_syslog[1].message, "Exception at: a/1");
    EXPECT_EQ(g_syslog[2].message, "Exception at: b/-7");
}

TEST_F(AssertRecord, LogOfExactlyTheCapTakesOneMoreRecord) {
    make_log(kCap);
    write_record("span_send_fv_port_cleanup_req", 242);
    const std::string log = read_file(log_);
    ASSERT_GT(static_cast<long long>(log.size()), kCap);
    EXPECT_EQ(log[kCap - 1], 'Z');
    std::vector<record> records;
    ASSERT_TRUE(parse(log, kCap, records));
    EXPECT_THAT(records, SizeIs(1));
    EXPECT_THAT(g_syslog, SizeIs(1));
}

TEST_F(AssertRecord, LogOverTheCapTakesNothingAndNoSystemLogLine) {
    for (long long bytes : {kCap + 1, 4 * kCap}) {
        SCOPED_TRACE(bytes);
        g_syslog.clear();
        make_log(bytes);
        write_record("span_send_fv_port_cleanup_req", 242);
        EXPECT_EQ(size_of(log_), bytes);
        const std::string log = read_file(log_);
        EXPECT_EQ(log.back(), 'Z');
        EXPECT_THAT(g_syslog, IsEmpty());
        EXPECT_FALSE(descriptor_open_on(log_));
    }
}

TEST_F(AssertRecord, LogThatCannotBeOpenedGetsNothing) {
    const std::string missing_dir = dir_.name("no-such-dir");
    write_record_to((missing_dir + "/assert-backtrace").c_str(), "f", 1);
    struct stat st;
    EXPECT_NE(stat(missing_dir.c_str(), &st), 0) << "the directory must not be created";
    // A path that is a directory cannot be opened for writing either.
    write_record_to(dir_.path().c_str(), "f", 1);
    EXPECT_THAT(g_syslog, IsEmpty());
}

// A program that another thread executes while the record is written does not inherit the log.
TEST_F(AssertRecord, LogDescriptorIsClosedOnExec) {
    write_record("f", 1);
    ASSERT_GE(g_frames_fd_flags, 0) << "the frames were not written to an open descriptor";
    EXPECT_NE(g_frames_fd_flags & FD_CLOEXEC, 0);
}

// The whole record is one write, so that on a regular file in append mode it lands whole,
// never among another writer's pieces.
TEST_F(AssertRecord, OneWritePerRecord) {
    write_record("f", 1);
    write_record("g", 2);
    EXPECT_EQ(g_writes, 2);
    std::vector<record> records;
    ASSERT_TRUE(parse(read_file(log_), 0, records));
    EXPECT_THAT(records, SizeIs(2));
}

extern "C" int span_test_not_exported(void) { return 1; }
__attribute__((noinline)) static int span_test_static_function(void) { return 2; }

// The frame lines are backtrace_symbols_fd's bytes: frames with a symbol, in this executable
// and in the C library, one inside no symbol of a loaded file, and one inside no file at all.
TEST_F(AssertRecord, FrameLinesAreTheSystemLibrarysBytes) {
    void *frames[SPAN_ASSERT_BT_FRAMES];
    int count = backtrace(frames, 10);
    ASSERT_GT(count, 2);
    frames[count++] = reinterpret_cast<void *>(&span_test_not_exported);
    frames[count++] = reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(&span_test_static_function) + 1);
    frames[count++] = reinterpret_cast<void *>(&std::strlen);
    frames[count++] = reinterpret_cast<void *>(static_cast<std::uintptr_t>(0x10));
    const std::string ours = dir_.name("ours"), theirs = dir_.name("theirs");
    for (const std::string *path : {&ours, &theirs}) {
        const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        if (path == &ours)
            span::write_frame_lines(fd, frames, count);
        else
            backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    const std::string expected = read_file(theirs);
    EXPECT_EQ(read_file(ours), expected);
    EXPECT_THAT(expected, ::testing::HasSubstr("[0x10]\n"));
    unlink(ours.c_str());
    unlink(theirs.c_str());
}

// With standard input, output or error closed, the log never takes their descriptor, not even
// for a moment: the records go in, and nothing that another thread writes to 0, 1 and 2 while
// they are written.
TEST_F(AssertRecord, StandardStreamsClosedNeverReachTheLog) {
    const std::vector<std::vector<int>> closed_sets = {{0}, {1}, {2}, {0, 1, 2}};
    constexpr int kRecords = 50;
    for (const std::vector<int> &closed : closed_sets) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        unlink(log_.c_str());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int fd : closed) close(fd);
            std::atomic<bool> writing{true};
            // Straight to the kernel: a sanitizer would take a write to a descriptor that another
            // thread opens for a race, which here is the point.
            std::thread noise([&] {
                while (writing.load())
                    for (int fd : closed) (void)syscall(SYS_write, fd, "stray\n", 6);
            });
            for (int i = 0; i < kRecords; ++i) write_record("f", i);
            writing.store(false);
            noise.join();
            _exit(g_frames_fd_flags >= 0 && (g_frames_fd_flags & FD_CLOEXEC) != 0 ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string log = read_file(log_);
        std::vector<record> records;
        ASSERT_TRUE(parse(log, 0, records)) << log;
        EXPECT_THAT(records, SizeIs(kRecords));
        EXPECT_EQ(log.find("stray"), std::string::npos) << log;
    }
}

// On a development host the log can be elsewhere; unset or empty, it is the switch's.
TEST(AssertLogPath, FromTheEnvironmentOrTheSwitchsOwn) {
    const char *saved = std::getenv("SPAN_ASSERT_LOG");
    const std::string kept = saved != nullptr ? saved : "";
    struct {
        const char *value;  // null: unset
        const char *path;
    } const cases[] = {{nullptr, "/log/assert-backtrace"}, {"", "/log/assert-backtrace"}, {"/tmp/x/log", "/tmp/x/log"}};
    for (const auto &c : cases) {
        if (c.value == nullptr)
            unsetenv("SPAN_ASSERT_LOG");
        else
            setenv("SPAN_ASSERT_LOG", c.value, 1);
        EXPECT_STREQ(span::assert_log_path(), c.path);
    }
    if (saved != nullptr)
        setenv("SPAN_ASSERT_LOG", kept.c_str(), 1);
    else
        unsetenv("SPAN_ASSERT_LOG");
}

TEST_F(AssertRecord, SystemLogLineComesAfterTheCloseAndIsData) {
    write_record("name%s%n%x", 7);
    ASSERT_THAT(g_syslog, SizeIs(1));
    EXPECT_EQ(g_syslog[0].priority, LOG_DEBUG);
    EXPECT_EQ(g_syslog[0].format, "%s");
    EXPECT_EQ(g_syslog[0].message, "Exception at: name%s%n%x/7");
    EXPECT_FALSE(g_syslog[0].log_open) << "syslog was called with the log still open";
    EXPECT_EQ(g_syslog[0].log_size, size_of(log_)) << "syslog was called before the record was complete";
    const std::string log = read_file(log_);
    EXPECT_NE(log.find(", function name%s%n%x, line 7, "), std::string::npos);
}

TEST_F(AssertRecord, LongNameIsCutToTheTextBuffer) {
    const std::string name(600, 'n');
    write_record(name.c_str(), 3);
    std::vector<record> records;
    ASSERT_TRUE(parse(read_file(log_), 0, records));
    ASSERT_THAT(records, SizeIs(1));
    EXPECT_EQ(records[0].header.size(), 500u) << "499 characters and the zero byte";
    ASSERT_THAT(g_syslog, SizeIs(1));
    EXPECT_EQ(g_syslog[0].message.size(), 499u);
    EXPECT_EQ(g_syslog[0].message, "Exception at: " + std::string(485, 'n'));
}

TEST_F(AssertRecord, FramesOfTheReportingOperationAndItsCallersFollowInOrder) {
    span_test_reporting_caller(log_.c_str());
    std::vector<record> records;
    ASSERT_TRUE(parse(read_file(log_), 0, records));
    ASSERT_THAT(records, SizeIs(1));
    const std::vector<std::string> lines = lines_of(records[0].frames);
    ASSERT_GE(lines.size(), 3u);
    std::ptrdiff_t operation = -1, caller = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].back(), '\n');
        if (operation < 0 && lines[i].find("span_test_reporting_operation") != std::string::npos) operation = i;
        if (caller < 0 && lines[i].find("span_test_reporting_caller") != std::string::npos) caller = i;
    }
    ASSERT_GE(operation, 0) << records[0].frames;
    EXPECT_LE(operation, 2) << "at most the facility's own frames come before the reporting operation";
    EXPECT_EQ(caller, operation + 1) << records[0].frames;
}

TEST_F(AssertRecord, AtMostFiftyFrames) {
    span_test_deep(80, log_.c_str());
    std::vector<record> records;
    ASSERT_TRUE(parse(read_file(log_), 0, records));
    ASSERT_THAT(records, SizeIs(1));
    EXPECT_THAT(lines_of(records[0].frames), SizeIs(50));
}

// A write that fails or falls short does not stop the record: the rest is attempted, the log
// is closed and the system-log line sent.
TEST_F(AssertRecord, FailedWritesAreIgnored) {
    make_log(100);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct sigaction ignore = {}, old_action;
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 100 + kSeparatorBytes + 10;  // the header comes out short, the rest fails
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    write_record("f", 1);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);

    EXPECT_EQ(size_of(log_), static_cast<long long>(limit.rlim_cur));
    ASSERT_THAT(g_syslog, SizeIs(1));
    EXPECT_EQ(g_syslog[0].message, "Exception at: f/1");
    EXPECT_FALSE(g_syslog[0].log_open);
}

}  // namespace
