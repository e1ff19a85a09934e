// End to end: libspan_utils sends both FV port requests through the real messaging layer to
// the FV port service, running as another process (for the PowerPC build, the PowerPC service
// under the same emulator as this test), which prints what it received. Also the senders over
// the real layer when the service fails them: none there, killed between sends, or never
// reading, so that its queue is full.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fv_port_service_command.h"  // generated: SPAN_FV_PORT_SERVICE_COMMAND
#include "ovra/ovra.h"
#include "span_utils.h"
#include "stdout_capture.h"

namespace {

using ::testing::HasSubstr;

std::string fresh_realm() {
    static int counter = 0;
    return "fv-port-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The FV port service as a child process whose standard output this test reads.
class service_process {
  public:
    service_process(const std::string &realm, int count) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string count_text = std::to_string(count);
        const char *argv[] = {SPAN_FV_PORT_SERVICE_COMMAND, "-r", realm.c_str(), "-n", count_text.c_str(),
                              "-t", "30000", nullptr};
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execvp(argv[0], const_cast<char *const *>(argv));
            std::fprintf(stderr, "exec %s: %s\n", argv[0], std::strerror(errno));
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~service_process() {
        kill_now();
        if (out_ >= 0) close(out_);
    }

    // Ends the service at once, as a crash would, and waits until it is gone.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    // Reads until `text` has appeared in the output (true) or the output ends or time is up.
    bool wait_for(const std::string &text, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            if (!read_some(deadline)) return false;
        }
        return true;
    }
    // Reads to the end of the output and returns the exit status (-1 if it did not exit).
    int finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (read_some(deadline)) {
        }
        if (pid_ <= 0) return -1;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string &output() const { return output_; }

  private:
    bool read_some(std::chrono::steady_clock::time_point deadline) {
        if (out_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[1024];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(FvPortEndToEnd, BothRequestsReachTheServiceProcess) {
    const std::string realm = fresh_realm();
    service_process service(realm, 2);
    ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();

    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
    const span_fv_port_req_t req = {0x01000010u, 0x00000002u, 0x0000ABCDu, 100};
    EXPECT_EQ(span_send_fv_port_pre_init_config_req(handle, &req, 0x1234u), 0u);
    EXPECT_EQ(span_send_fv_port_cleanup_req(handle, &req, 0x5678u), 0u);
    ovra_close(handle);

    EXPECT_EQ(service.finish(), 0) << service.output();
    const std::string &out = service.output();
    EXPECT_EQ(count_of(out, "fv_port_service: request "), 2) << out;
    EXPECT_THAT(out, HasSubstr("fv_port_service: request 1: opcode 340 (pre-init configuration), arg 0x00001234, "
                               "arg7 0, arg8 0, payload 540 bytes\n"
                               "  offset  size  field       value\n"
                               "       0     4  word0         16777232  0x01000010\n"
                               "       4     4  word1                2  0x00000002\n"
                               "       8     1  u8_at8               1  0x01\n"
                               "       9     1  u8_at9               0  0x00\n"
                               "      10     4  u32_at10             0  0x00000000\n"
                               "      14     4  vsan_id            100  0x00000064\n"
                               "      18     4  vsans.size         512  0x00000200\n"
                               "      22   512  vsans.bits  1 VSAN: 100\n"
                               "     534     1  u8_at534             0  0x00\n"
                               "     535     1  u8_at535             1  0x01\n"
                               "     536     4  word2            43981  0x0000abcd\n"));
    EXPECT_THAT(out, HasSubstr("fv_port_service: request 2: opcode 333 (cleanup), arg 0x00005678, "
                               "arg7 0, arg8 0, payload 16 bytes\n"
                               "  offset  size  field     value\n"
                               "       0     4  u32_at0            0  0x00000000\n"
                               "       4     4  word0       16777232  0x01000010\n"
                               "       8     4  vsan_id          100  0x00000064\n"
                               "      12     4  u32_at12  2147483648  0x80000000\n"));
}

TEST(FvPortEndToEnd, HighestVsanReachesTheService) {
    const std::string realm = fresh_realm();
    service_process service(realm, 1);
    ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();
    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
    const span_fv_port_req_t req = {1, 2, 3, 4095};
    EXPECT_EQ(span_send_fv_port_pre_init_config_req(handle, &req, 0), 0u);
    ovra_close(handle);
    EXPECT_EQ(service.finish(), 0) << service.output();
    EXPECT_THAT(service.output(), HasSubstr("payload 540 bytes\n"));
    EXPECT_THAT(service.output(), HasSubstr("      22   512  vsans.bits  1 VSAN: 4095\n"));
}

using span_test_support::stdout_capture;

TEST(FvPortEndToEnd, NoServiceMeansConnectionRefused) {
    std::uint32_t handle;
    ASSERT_EQ(ovra_open(fresh_realm().c_str(), &handle), 0);
    const span_fv_port_req_t req = {1, 2, 3, 4};
    stdout_capture out;
    const std::uint32_t pre = span_send_fv_port_pre_init_config_req(handle, &req, 0);
    const std::uint32_t cleanup = span_send_fv_port_cleanup_req(handle, &req, 0);
    const std::string text = out.text();
    EXPECT_EQ(pre, static_cast<std::uint32_t>(ECONNREFUSED));
    EXPECT_EQ(cleanup, static_cast<std::uint32_t>(ECONNREFUSED));
    EXPECT_EQ(text, std::string("span_send_fv_port_pre_init_config_req: ovra send error ") + std::strerror(ECONNREFUSED) +
                        "\nspan_send_fv_port_cleanup_req: ovra send error " + std::strerror(ECONNREFUSED) + "\n");
    EXPECT_EQ(ovra_errno_get(handle), ECONNREFUSED);
    ovra_close(handle);
}

// Once the service has exited, its address is free again and a send is refused.
TEST(FvPortEndToEnd, ServiceThatExitedIsGone) {
    const std::string realm = fresh_realm();
    {
        service_process service(realm, 1);
        ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();
        std::uint32_t handle;
        ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
        const span_fv_port_req_t req = {1, 2, 3, 4};
        EXPECT_EQ(span_send_fv_port_cleanup_req(handle, &req, 0), 0u);
        ovra_close(handle);
        EXPECT_EQ(service.finish(), 0) << service.output();
    }
    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
    const ovra_addr_t dest = {SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1};
    EXPECT_EQ(ovra_send(handle, &dest, SPAN_FV_PORT_CLEANUP_OPCODE, "0123456789abcdef", 16, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(handle), ECONNREFUSED);
    ovra_close(handle);
}

// The service killed between two sends: the first reached it; each later send is refused at
// once, reported in its one line, and hands back the service's error number.
TEST(FvPortEndToEnd, ServiceKilledBetweenSendsIsRefusedAndReported) {
    const std::string realm = fresh_realm();
    service_process service(realm, 0);
    ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();
    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
    const span_fv_port_req_t req = {1, 2, 3, 4};
    ASSERT_EQ(span_send_fv_port_pre_init_config_req(handle, &req, 0), 0u);
    ASSERT_TRUE(service.wait_for("fv_port_service: request 1: opcode 340")) << service.output();
    service.kill_now();

    stdout_capture out;
    alarm(60);  // a send that blocks ends the test (SIGALRM) instead of hanging it
    const std::uint32_t cleanup = span_send_fv_port_cleanup_req(handle, &req, 0);
    const std::uint32_t pre = span_send_fv_port_pre_init_config_req(handle, &req, 0);
    alarm(0);
    const std::string text = out.text();
    ovra_close(handle);

    EXPECT_EQ(cleanup, static_cast<std::uint32_t>(ECONNREFUSED));
    EXPECT_EQ(pre, static_cast<std::uint32_t>(ECONNREFUSED));
    EXPECT_EQ(text, std::string("span_send_fv_port_cleanup_req: ovra send error ") + std::strerror(ECONNREFUSED) +
                        "\nspan_send_fv_port_pre_init_config_req: ovra send error " + std::strerror(ECONNREFUSED) +
                        "\n");
    EXPECT_EQ(count_of(service.output(), "fv_port_service: request "), 1) << service.output();
}

// A service that never reads: its queue fills, and from then on every send fails at once with
// the service's EAGAIN and its one line, whichever request it is. Once the service reads, the
// senders work again. The queue is filled with the smaller request, so that the larger one
// cannot fit either, whether the queue is bounded by messages or by bytes.
TEST(FvPortEndToEnd, ServiceThatNeverReadsFillsAndEachFailedSendIsReported) {
    const std::string realm = fresh_realm();
    std::uint32_t service, client;
    ASSERT_EQ(ovra_open(realm.c_str(), &service), 0);
    ASSERT_EQ(ovra_open(realm.c_str(), &client), 0);
    const ovra_addr_t dest = {SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1};
    ASSERT_EQ(ovra_bind(service, &dest), 0);
    const span_fv_port_req_t req = {0x11, 0x22, 0x33, 7};

    stdout_capture out;
    alarm(60);  // a send that blocks ends the test (SIGALRM) instead of hanging it
    int accepted = 0;
    std::uint32_t filling = 0;
    for (; accepted < 100000; ++accepted) {
        filling = span_send_fv_port_cleanup_req(client, &req, 0);
        if (filling != 0) break;
    }
    const std::uint32_t pre = span_send_fv_port_pre_init_config_req(client, &req, 0);
    const std::uint32_t cleanup = span_send_fv_port_cleanup_req(client, &req, 0);
    alarm(0);
    const std::string text = out.text();

    ASSERT_EQ(filling, static_cast<std::uint32_t>(EAGAIN)) << "the queue never filled";
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(pre, static_cast<std::uint32_t>(EAGAIN));
    EXPECT_EQ(cleanup, static_cast<std::uint32_t>(EAGAIN));
    const std::string eagain = std::strerror(EAGAIN);
    EXPECT_EQ(text, "span_send_fv_port_cleanup_req: ovra send error " + eagain +
                        "\nspan_send_fv_port_pre_init_config_req: ovra send error " + eagain +
                        "\nspan_send_fv_port_cleanup_req: ovra send error " + eagain + "\n");

    // Everything accepted is there, whole; once it is read, a send goes through again.
    ovra_msg_info_t info{};
    unsigned char payload[SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES];
    int queued = 0;
    while (ovra_recv(service, &info, payload, sizeof payload, 0) >= 0) {
        EXPECT_EQ(info.opcode, SPAN_FV_PORT_CLEANUP_OPCODE);
        EXPECT_EQ(info.length, SPAN_FV_PORT_CLEANUP_MSG_BYTES);
        ++queued;
    }
    EXPECT_EQ(ovra_errno_get(service), ETIMEDOUT);
    EXPECT_EQ(queued, accepted);
    EXPECT_EQ(span_send_fv_port_pre_init_config_req(client, &req, 0), 0u);
    EXPECT_EQ(ovra_recv(service, &info, payload, sizeof payload, 5000),
              static_cast<std::int32_t>(SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES));
    EXPECT_EQ(info.opcode, SPAN_FV_PORT_PRE_INIT_CFG_OPCODE);
    ovra_close(client);
    ovra_close(service);
}

}  // namespace
