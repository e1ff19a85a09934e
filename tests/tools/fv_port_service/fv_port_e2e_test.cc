// End to end: libspan_utils sends both FV port requests through the real messaging layer to
// the FV port service, running as another process (for the PowerPC build, the PowerPC service
// under the same emulator as this test), which prints what it received. Also the senders over
// the real layer when the service fails them (none there, killed between sends, never reading,
// so that its queue is full, or restarted under load), when a process of another user tries to
// take the service's name or forge requests, and the service's command line.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fv_port_service_command.h"
#include "fv_port_tables.h"  // generated: SPAN_FV_PORT_SERVICE_COMMAND
#include "ovra/ovra.h"
#include "ovra_test_support.h"
#include "span_utils.h"
#include "stdout_capture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using span_test_support::ovra_runtime_root;
using span_test_support::stdout_capture;
using namespace std::chrono_literals;

std::string fresh_realm() {
    static int counter = 0;
    return "fv-port-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

constexpr ovra_addr_t kDest = {SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1};

std::string service_path(const std::string &realm, const std::string &root = ovra_runtime_root()) {
    return root + "/" + realm + "/fe000001.00000044";
}

// The FV port service as a child process, run with `args`, whose standard output and standard
// error this test reads (as one stream).
class service_process : public span_test::child_process {
  public:
    explicit service_process(const std::vector<std::string> &args)
        : child_process({SPAN_FV_PORT_SERVICE_COMMAND}, args, streams::merged) {}
    // The service in `realm`, with -t 30000 and `more`.
    static std::vector<std::string> in(const std::string &realm, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"-r", realm, "-t", "30000"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    const std::string &output() const { return out(); }
};

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The `arg` of every cleanup request that the service printed.
std::vector<std::uint32_t> cleanup_args_in(const std::string &output) {
    static const std::regex line("fv_port_service: request [0-9]+: opcode 333 \\(cleanup\\), arg 0x([0-9a-f]{8}),");
    std::vector<std::uint32_t> args;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        args.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    return args;
}

TEST(FvPortEndToEnd, BothRequestsReachTheServiceProcess) {
    const std::string realm = fresh_realm();
    service_process service(service_process::in(realm, {"-n", "2"}));
    ASSERT_TRUE(service.wait_for("fv_port_service: listening in realm " + realm + " at 0xfe000001/0x00000044 (" +
                                 service_path(realm) + ")\n"))
        << service.output();

    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
    const span_fv_port_req_t req = span_test::kSampleRequest;
    EXPECT_EQ(span_send_fv_port_pre_init_config_req(handle, &req, 0x1234u), 0u);
    EXPECT_EQ(span_send_fv_port_cleanup_req(handle, &req, 0x5678u), 0u);
    ovra_close(handle);

    EXPECT_EQ(service.finish(), 0) << service.output();
    const std::string &out = service.output();
    EXPECT_EQ(count_of(out, "fv_port_service: request "), 2) << out;
    EXPECT_THAT(out, HasSubstr("fv_port_service: request 1: opcode 340 (pre-init configuration), arg 0x00001234, "
                               "arg7 0, arg8 0, payload 540 bytes\n" +
                               std::string(span_test::kSamplePreInitTable)));
    EXPECT_THAT(out, HasSubstr("fv_port_service: request 2: opcode 333 (cleanup), arg 0x00005678, "
                               "arg7 0, arg8 0, payload 16 bytes\n" +
                               std::string(span_test::kSampleCleanupTable)));
    EXPECT_THAT(out, HasSubstr("fv_port_service: stopping after 2 requests (0 messages refused, 0 datagrams of "
                               "untrusted senders dropped)"));
}

TEST(FvPortEndToEnd, HighestVsanReachesTheService) {
    const std::string realm = fresh_realm();
    service_process service(service_process::in(realm, {"-n", "1"}));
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

// Messages that are no FV port request, or whose payload is not their request's size, are
// reported and not counted: the service still waits for its one request.
TEST(FvPortEndToEnd, UnknownOpcodesAndWrongSizesAreRefusedNotCounted) {
    const std::string realm = fresh_realm();
    service_process service(service_process::in(realm, {"-n", "1"}));
    ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();
    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
    const unsigned char sixteen[16] = {};
    EXPECT_EQ(ovra_send(handle, &kDest, 0x25732573u, sixteen, sizeof sixteen, 1, 0, 0), 0);
    EXPECT_EQ(ovra_send(handle, &kDest, SPAN_FV_PORT_PRE_INIT_CFG_OPCODE, sixteen, sizeof sixteen, 2, 0, 0), 0);
    const span_fv_port_req_t req = {1, 2, 3, 4};
    EXPECT_EQ(span_send_fv_port_cleanup_req(handle, &req, 3), 0u);
    ovra_close(handle);

    EXPECT_EQ(service.finish(), 0) << service.output();
    const std::string &out = service.output();
    EXPECT_THAT(out, HasSubstr("fv_port_service: refused a message: opcode 628303219 (0x25732573) is no FV port "
                               "request (payload 16 bytes, arg 0x00000001)\n"));
    EXPECT_THAT(out, HasSubstr("fv_port_service: refused a message: opcode 340 (pre-init configuration) with a "
                               "payload of 16 bytes, not 540 (arg 0x00000002)\n"));
    EXPECT_EQ(count_of(out, "fv_port_service: request "), 1) << out;
    EXPECT_THAT(out, HasSubstr("fv_port_service: request 1: opcode 333 (cleanup), arg 0x00000003,"));
    EXPECT_THAT(out, HasSubstr("stopping after 1 requests (2 messages refused, 0 datagrams"));
}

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

// Once the service has exited, its socket is gone and a send is refused.
TEST(FvPortEndToEnd, ServiceThatExitedIsGone) {
    const std::string realm = fresh_realm();
    {
        service_process service(service_process::in(realm, {"-n", "1"}));
        ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();
        std::uint32_t handle;
        ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
        const span_fv_port_req_t req = {1, 2, 3, 4};
        EXPECT_EQ(span_send_fv_port_cleanup_req(handle, &req, 0), 0u);
        ovra_close(handle);
        EXPECT_EQ(service.finish(), 0) << service.output();
    }
    struct stat st;
    EXPECT_NE(lstat(service_path(realm).c_str(), &st), 0) << "the service left its socket behind";
    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
    EXPECT_EQ(ovra_send(handle, &kDest, SPAN_FV_PORT_CLEANUP_OPCODE, "0123456789abcdef", 16, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(handle), ECONNREFUSED);
    ovra_close(handle);
}

// The service killed between two sends: the first reached it; each later send is refused at
// once, reported in its one line, and hands back the service's error number. A new service
// takes the dead one's name over.
TEST(FvPortEndToEnd, ServiceKilledBetweenSendsIsRefusedAndReported) {
    const std::string realm = fresh_realm();
    service_process service(service_process::in(realm));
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

    EXPECT_EQ(cleanup, static_cast<std::uint32_t>(ECONNREFUSED));
    EXPECT_EQ(pre, static_cast<std::uint32_t>(ECONNREFUSED));
    EXPECT_EQ(text, std::string("span_send_fv_port_cleanup_req: ovra send error ") + std::strerror(ECONNREFUSED) +
                        "\nspan_send_fv_port_pre_init_config_req: ovra send error " + std::strerror(ECONNREFUSED) +
                        "\n");
    EXPECT_EQ(count_of(service.output(), "fv_port_service: request "), 1) << service.output();

    service_process successor(service_process::in(realm, {"-n", "1"}));
    ASSERT_TRUE(successor.wait_for("fv_port_service: listening")) << successor.output();
    EXPECT_EQ(span_send_fv_port_cleanup_req(handle, &req, 7), 0u);
    ovra_close(handle);
    EXPECT_EQ(successor.finish(), 0) << successor.output();
    EXPECT_THAT(successor.output(), HasSubstr("fv_port_service: request 1: opcode 333 (cleanup), arg 0x00000007,"));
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
    ASSERT_EQ(ovra_bind(service, &kDest), 0);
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

// The service is stopped (SIGTERM) while its queue is full, and its successor started, while a
// client sends as fast as the queue takes requests, trying again whenever a send is refused:
// every request that the sender reported as sent is printed once, by one of the two services,
// and no other.
TEST(FvPortEndToEnd, ServiceRestartedUnderLoadLosesNoRequestReportedAsSent) {
    constexpr std::size_t kEach = 300;  // requests sent to each service, at least
    const std::string realm = fresh_realm();
    service_process first(service_process::in(realm));
    ASSERT_TRUE(first.wait_for("fv_port_service: listening")) << first.output();
    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);

    std::vector<std::uint32_t> sent;  // written by the sender only, read after it is joined
    std::atomic<std::size_t> sent_count{0}, full_count{0};
    std::atomic<bool> done{false};
    std::uint32_t unexpected = 0;
    bool first_filled = false, first_stopped = false, second_listening = false;
    const auto wait_until = [](const std::function<bool()> &ready, const std::function<void()> &meanwhile) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!ready() && std::chrono::steady_clock::now() < deadline) meanwhile();
        return ready();
    };
    std::string second_output;
    int second_status = -1;
    {
        stdout_capture refusals;  // the sender's line for each refused send, many of them here
        std::thread sender([&] {
            const span_fv_port_req_t req = {1, 2, 3, 4};
            for (std::uint32_t arg = 0; !done.load();) {
                const std::uint32_t result = span_send_fv_port_cleanup_req(handle, &req, arg);
                if (result == 0) {
                    sent.push_back(arg++);
                    sent_count.store(sent.size());
                } else if (result == EAGAIN || result == ECONNREFUSED) {
                    if (result == EAGAIN) ++full_count;
                    std::this_thread::sleep_for(100us);
                } else {
                    unexpected = result;
                    break;
                }
            }
        });
        wait_until([&] { return sent_count.load() >= kEach; }, [&] { first.pump(10ms); });
        // Reading nothing of its output, so that it stalls in printing and its queue fills.
        const std::size_t full_before = full_count.load();
        first_filled = wait_until([&] { return full_count.load() > full_before; },
                                  [] { std::this_thread::sleep_for(1ms); });
        first.signal(SIGTERM);
        first_stopped = first.wait_for("fv_port_service: stopping");
        service_process second(service_process::in(realm));
        second_listening = second.wait_for("fv_port_service: listening");
        const std::size_t at_restart = sent_count.load();
        wait_until([&] { return sent_count.load() >= at_restart + kEach; }, [&] {
            first.pump(5ms);
            second.pump(5ms);
        });
        done.store(true);
        sender.join();
        second.signal(SIGTERM);
        second_status = second.finish();
        second_output = second.output();
    }
    ovra_close(handle);
    const int first_status = first.finish();

    ASSERT_TRUE(first_filled) << "the first service's queue never filled";
    ASSERT_TRUE(first_stopped) << first.output();
    ASSERT_TRUE(second_listening) << second_output;
    EXPECT_EQ(unexpected, 0u) << std::strerror(static_cast<int>(unexpected));
    EXPECT_EQ(first_status, 0) << first.output();
    EXPECT_EQ(second_status, 0) << second_output;
    ASSERT_GE(sent.size(), 2 * kEach);
    std::vector<std::uint32_t> printed = cleanup_args_in(first.output());
    const std::vector<std::uint32_t> by_second = cleanup_args_in(second_output);
    EXPECT_GE(printed.size(), kEach);
    EXPECT_GE(by_second.size(), kEach);
    printed.insert(printed.end(), by_second.begin(), by_second.end());
    std::sort(printed.begin(), printed.end());
    EXPECT_TRUE(printed == sent) << printed.size() << " requests printed, " << sent.size() << " reported as sent";
}

// A process of another user tries to serve the FV port address before the service does. In a
// runtime root that only its owner can add realms to (as /run/ovra), it cannot: the service then
// starts and receives the requests. In a sticky root that anyone can add realms to (as /tmp), it
// can make the realm's directory and bind there first, but then the service refuses to serve
// in it, naming the directory's path, and the senders refuse to send there: it receives nothing.
TEST(FvPortEndToEnd, SquatterOfAnotherUserCannotTakeTheServiceName) {
    std::string why_not;
    if (!span_test_support::can_run_as_other_user(why_not)) GTEST_SKIP() << why_not;
    const span_fv_port_req_t req = {1, 2, 3, 4};
    auto squat = [](const std::string &realm) {
        return span_test_support::run_as_other_user([&] {
            std::uint32_t h;
            if (ovra_open(realm.c_str(), &h) != 0) return 100;
            return ovra_bind(h, &kDest) == 0 ? 0 : ovra_errno_get(h);
        });
    };
    {
        SCOPED_TRACE("a runtime root that only its owner adds realms to");
        const std::string fresh = fresh_realm(), used = fresh_realm();
        {
            service_process earlier(service_process::in(used, {"-n", "1"}));
            ASSERT_TRUE(earlier.wait_for("fv_port_service: listening")) << earlier.output();
            earlier.kill_now();  // leaves the realm's directory and a stale socket behind
        }
        EXPECT_EQ(squat(fresh), EACCES) << "the squatter made the realm's directory";
        EXPECT_EQ(squat(used), EACCES) << "the squatter took over the stale socket";
        for (const std::string &realm : {fresh, used}) {
            service_process service(service_process::in(realm, {"-n", "2"}));
            ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();
            std::uint32_t handle;
            ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
            EXPECT_EQ(span_send_fv_port_pre_init_config_req(handle, &req, 0), 0u);
            EXPECT_EQ(span_send_fv_port_cleanup_req(handle, &req, 0), 0u);
            ovra_close(handle);
            EXPECT_EQ(service.finish(), 0) << service.output();
            EXPECT_EQ(count_of(service.output(), "fv_port_service: request "), 2) << service.output();
        }
    }
    {
        SCOPED_TRACE("a sticky runtime root that anyone adds realms to");
        const std::string root = ovra_runtime_root() + "/sticky";
        ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
        ASSERT_EQ(chmod(root.c_str(), 01777), 0);
        span_test_support::scoped_runtime_root moved(root);
        const std::string realm = fresh_realm();
        int ready[2], finish[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(finish), 0);
        std::fflush(nullptr);
        const pid_t squatter = fork();
        if (squatter == 0) {
            // Serves until told to finish, then exits with the number of messages it received.
            close(ready[0]);
            close(finish[1]);
            std::uint32_t h;
            if (!span_test_support::become_other_user() || ovra_open(realm.c_str(), &h) != 0 || ovra_bind(h, &kDest) != 0)
                _exit(100);
            if (write(ready[1], "r", 1) != 1) _exit(101);
            char c;
            while (read(finish[0], &c, 1) < 0 && errno == EINTR) {
            }
            int received = 0;
            ovra_msg_info_t info;
            unsigned char payload[SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES];
            while (ovra_recv(h, &info, payload, sizeof payload, 0) >= 0) ++received;
            _exit(received);
        }
        close(ready[1]);
        close(finish[0]);
        char c = 0;
        const bool bound = read(ready[0], &c, 1) == 1;
        close(ready[0]);

        service_process service(service_process::in(realm, {"-n", "1"}));
        const int service_status = service.finish();
        std::uint32_t handle;
        ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
        stdout_capture out;
        const std::uint32_t pre = span_send_fv_port_pre_init_config_req(handle, &req, 0);
        const std::uint32_t cleanup = span_send_fv_port_cleanup_req(handle, &req, 0);
        const std::string printed = out.text();
        ovra_close(handle);
        close(finish[1]);
        int status = 0;
        ASSERT_EQ(waitpid(squatter, &status, 0), squatter);

        ASSERT_TRUE(bound) << "the squatter could not bind in the sticky root";
        EXPECT_EQ(service_status, 1) << service.output();
        EXPECT_THAT(service.output(), HasSubstr("fv_port_service: realm \"" + realm +
                                                "\", address 0xfe000001/0x00000044, socket " +
                                                service_path(realm, root) + ": " + root + "/" + realm +
                                                ": belongs to uid 65534 with mode 0700; a realm's directory must "
                                                "belong to a trusted user and be writable by no one else\n"));
        EXPECT_EQ(pre, static_cast<std::uint32_t>(EPERM));
        EXPECT_EQ(cleanup, static_cast<std::uint32_t>(EPERM));
        EXPECT_THAT(printed, HasSubstr(std::string("span_send_fv_port_cleanup_req: ovra send error ") + std::strerror(EPERM)));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the squatter received requests";
    }
}

// A process of another user, which the service's group lets reach it, forges a cleanup request
// and a frame with a made-up opcode: the service refuses both, reports them, and does not count
// them; it ends after the two genuine requests.
TEST(FvPortEndToEnd, ForgerOfAnotherUserIsRefused) {
    std::string why_not;
    if (!span_test_support::can_run_as_other_user(why_not)) GTEST_SKIP() << why_not;
    const std::string realm = fresh_realm();
    service_process service(
        service_process::in(realm, {"-n", "2", "-g", std::to_string(span_test_support::kOtherGid)}));
    ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();

    const int forged = span_test_support::run_as_other_user([&] {
        std::uint32_t h;
        if (ovra_open(realm.c_str(), &h) != 0) return 100;
        const span_fv_port_req_t req = {0xBAD, 0xBAD, 0xBAD, 1};
        if (span_send_fv_port_cleanup_req(h, &req, 0xBAD) != 0) return 101;
        const unsigned char frame[16] = {};
        return ovra_send(h, &kDest, 0x25732573u, frame, sizeof frame, 0xBAD, 0, 0) == 0 ? 0 : 102;
    });
    ASSERT_EQ(forged, 0) << "the group did not let the forger's datagrams reach the service";

    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
    const span_fv_port_req_t req = {1, 2, 3, 4};
    EXPECT_EQ(span_send_fv_port_pre_init_config_req(handle, &req, 0x1111), 0u);
    EXPECT_EQ(span_send_fv_port_cleanup_req(handle, &req, 0x2222), 0u);
    ovra_close(handle);

    EXPECT_EQ(service.finish(), 0) << service.output();
    const std::string &out = service.output();
    EXPECT_EQ(count_of(out, "fv_port_service: request "), 2) << out;
    EXPECT_THAT(out, HasSubstr("fv_port_service: request 1: opcode 340 (pre-init configuration), arg 0x00001111,"));
    EXPECT_THAT(out, HasSubstr("fv_port_service: request 2: opcode 333 (cleanup), arg 0x00002222,"));
    EXPECT_THAT(out, Not(HasSubstr("0x00000bad")));
    // Both forgeries are counted; within one second only the first of them gets a line.
    EXPECT_EQ(count_of(out, "ovra: " + service_path(realm) + ": refused a message from uid 65534 (pid "), 1) << out;
    EXPECT_THAT(out, HasSubstr("stopping after 2 requests (0 messages refused, 2 datagrams of untrusted senders "
                               "dropped)"));
}

std::string version_text() {
    return std::to_string(SPAN_UTILS_VERSION_MAJOR) + "." + std::to_string(SPAN_UTILS_VERSION_MINOR) + "." +
           std::to_string(SPAN_UTILS_VERSION_PATCH);
}

// Under a flood of refused datagrams the service stops soon after SIGTERM, and writes a line a
// second about them, not one each.
TEST(FvPortEndToEnd, FloodOfRefusedDatagramsNeitherDelaysTheStopNorFloodsTheLog) {
    const std::string realm = fresh_realm();
    service_process service(service_process::in(realm));
    ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();
    std::atomic<bool> flooding{true};
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i)
        flood.emplace_back([&] {
            while (flooding.load()) (void)span_test_support::send_passing_a_descriptor(service_path(realm), "x", 1);
        });
    service.pump(1500ms);
    const auto signalled = std::chrono::steady_clock::now();
    service.signal(SIGTERM);
    const int status = service.finish();
    const auto took = std::chrono::steady_clock::now() - signalled;
    flooding.store(false);
    for (std::thread &t : flood) t.join();
    EXPECT_EQ(status, 0) << service.output();
    std::printf("stopped %lld ms after SIGTERM\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 2s);
    const int lines = count_of(service.output(), "that carried other control data");
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 3) << service.output();
    EXPECT_THAT(service.output(), HasSubstr("such since the last line like this)\n"));
}

// A junk datagram from a trusted sender is reported once, with its size and what is wrong.
TEST(FvPortEndToEnd, JunkDatagramIsReportedWithItsSizeAndReason) {
    const std::string realm = fresh_realm();
    service_process service(service_process::in(realm, {"-n", "1"}));
    ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.output();
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", service_path(realm).c_str());
    ASSERT_EQ(sendto(fd, "junk", 4, 0, reinterpret_cast<const sockaddr *>(&a), sizeof a), 4);
    close(fd);
    std::uint32_t handle;
    ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);
    const span_fv_port_req_t req = {1, 2, 3, 4};
    EXPECT_EQ(span_send_fv_port_cleanup_req(handle, &req, 0), 0u);
    ovra_close(handle);
    EXPECT_EQ(service.finish(), 0) << service.output();
    EXPECT_THAT(service.output(), HasSubstr(": a datagram of 4 bytes from uid " + std::to_string(geteuid()) +
                                            " (pid " + std::to_string(getpid()) +
                                            ") is not a message: shorter than the 24-byte header\n"));
    EXPECT_THAT(service.output(), Not(HasSubstr("Bad message")));
}

// A runtime root whose parent is missing: the service names the missing directory.
TEST(FvPortServiceCommandLine, MissingParentOfTheRuntimeRootIsNamed) {
    const std::string root = ovra_runtime_root() + "/no-such-parent/ovra";
    span_test_support::scoped_runtime_root moved(root);
    service_process service({"-t", "1000"});
    EXPECT_EQ(service.finish(), 1);
    EXPECT_THAT(service.output(), HasSubstr(": " + ovra_runtime_root() + "/no-such-parent: No such file or directory\n"));
}

// The command line: help, and errors that name the realm, the address, the path and the fault.
TEST(FvPortServiceCommandLine, HelpAndErrorsSayWhatIsWrong) {
    const std::string realm = fresh_realm();
    service_process running(service_process::in(realm));
    ASSERT_TRUE(running.wait_for("fv_port_service: listening")) << running.output();
    struct invocation {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;
    };
    const invocation invocations[] = {
        {{"-h"}, 0, {"usage: ", "[-r realm] [-n count] [-t idle_ms] [-g group] [-a user]...",
                     "1 to 64 characters,\n              each a letter, a digit, '.', '_' or '-', the first not '.'",
                     "<runtime root>/<realm>/fe000001.00000044", "$OVRA_RUNTIME_DIR", "/run/ovra"}},
        {{"--help"}, 0, {"usage: "}},
        {{"-r", "my realm"}, 1, {"fv_port_service: realm \"my realm\" is not a realm: a realm is 1 to 64 characters, "
                                 "each a letter, a digit, '.', '_' or '-', the first not '.'\n"}},
        {{"-r", realm}, 1, {"fv_port_service: realm \"" + realm + "\", address 0xfe000001/0x00000044, socket " +
                            service_path(realm) + ": a live process of uid " + std::to_string(geteuid()) +
                            " already serves this address\n"}},
        {{"-x"}, 1, {"invalid option", "--help' for more information.\n"}},
        {{"-r", ""}, 1, {"fv_port_service: -r takes a realm of 1 to 64 characters: \"\"\n"}},
        {{"--version"}, 0, {"fv_port_service (libspan_utils " + version_text() + "; built with " + version_text() + ")\n"}},
        {{"-n", "two"}, 1, {"fv_port_service: -n takes a number of requests: \"two\"\n"}},
        {{"-g", "no-such-group-here"}, 1, {"fv_port_service: -g: no such group: \"no-such-group-here\"\n"}},
        {{"-a", "no-such-user-here"}, 1, {"fv_port_service: -a: no such user: \"no-such-user-here\"\n"}},
    };
    for (const invocation &i : invocations) {
        SCOPED_TRACE(i.args[0] + (i.args.size() > 1 ? " " + i.args[1] : ""));
        service_process tool(i.args);
        EXPECT_EQ(tool.finish(), i.status) << tool.output();
        for (const std::string &text : i.said) EXPECT_THAT(tool.output(), HasSubstr(text));
    }
}

}  // namespace
