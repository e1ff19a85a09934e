// fv_port_request as a user runs it: each request sent by hand through the library's sender
// reaches the FV port service, run as another process, which prints the very table that the
// tool printed for the payload it sent (for the PowerPC build, both under the same emulator as
// this test). Also the tool's refusals, its failed send and its version.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "fv_port_request_command.h"  // generated: SPAN_FV_PORT_REQUEST_COMMAND
#include "fv_port_service_command.h"
#include "fv_port_tables.h"  // generated: SPAN_FV_PORT_SERVICE_COMMAND
#include "ovra_test_support.h"
#include "span_utils.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The process id keeps test processes that run at once apart, and the counter keeps the calls
// within one process apart: process 4321 gets fv-port-request-4321-0, then fv-port-request-4321-1.
// The failed-send test looks for this prefix in the tool's message.
std::string fresh_realm() {
    static int counter = 0;
    return "fv-port-request-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

using child = span_test::child_process;

struct request_run {
    int status;
    std::string out, err;
};

// Runs the tool to its end and keeps its two output streams apart, since the tests check which of
// them a message went to. The exit status is taken first, so the output is read only after the
// tool has finished.
request_run run_request(const std::vector<std::string> &args) {
    child tool({SPAN_FV_PORT_REQUEST_COMMAND}, args);
    const int status = tool.finish();
    return {status, tool.out(), tool.err()};
}

// The lines after the first `skip` lines of `text`.
std::string lines_after(const std::string &text, int skip) {
    std::size_t at = 0;
    for (int i = 0; i < skip && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
    return at == std::string::npos ? std::string() : text.substr(at);
}

using span_test::kSampleCleanupTable;
using span_test::kSamplePreInitTable;

// Follows both kinds of request from the command line to the service's printout. The values are
// those of the sample request, so the tool's output can be compared with the fixed tables, and the
// service's output with what the tool printed.
TEST(FvPortRequest, BothRequestsReachTheServiceAsPrinted) {
    const std::string realm = fresh_realm();
    child service({SPAN_FV_PORT_SERVICE_COMMAND}, {"-r", realm, "-n", "2", "-t", "30000"});
    // A request sent before the service listens would be refused, as in
    // AFailedSendIsNamedAndExitsOne, so nothing is sent until this line appears.
    ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.out() << service.err();

    // word2 is given in decimal here and shows as 0x0000abcd in the table, while the cleanup run
    // below gives word0 in decimal and the VSAN in hex, so both notations are covered. The value
    // of --arg travels beside the payload: it is in the tool's first line and the service's
    // request line, but not in the table.
    const request_run pre_init = run_request({"pre-init", "-r", realm, "--word0", "0x01000010", "--word1", "2",
                                              "--word2", "43981", "--vsan", "100", "--arg", "0x1234"});
    EXPECT_EQ(pre_init.status, 0) << pre_init.err;
    // The whole output is compared, so an extra line fails too. The 540 bytes agree with the
    // table's last row: word2 at offset 536, 4 bytes long.
    EXPECT_EQ(pre_init.out, "fv_port_request: sent the pre-init request to 0xfe000001/0x00000044 in realm " + realm +
                                ", arg 0x00001234\n"
                                "pre-init configuration request payload (span_fv_port_pre_init_cfg_msg_t, opcode "
                                "340), 540 bytes, big-endian:\n" +
                                kSamplePreInitTable);
    // Options after the kind, as before it.
    const request_run cleanup =
        run_request({"cleanup", "--word0", "16777232", "--vsan", "0x64", "-r", realm, "--arg", "0x5678"});
    EXPECT_EQ(cleanup.status, 0) << cleanup.err;
    EXPECT_EQ(cleanup.out, "fv_port_request: sent the cleanup request to 0xfe000001/0x00000044 in realm " + realm +
                               ", arg 0x00005678\n"
                               "cleanup request payload (span_fv_port_cleanup_msg_t, opcode 333), 16 bytes, "
                               "big-endian:\n" +
                               kSampleCleanupTable);
    EXPECT_EQ(pre_init.err + cleanup.err, "");

    // The service must have exited before its output is searched, or the second request's table
    // might still be incomplete. Its exit also shows that it counted both requests, the number
    // given with -n.
    ASSERT_EQ(service.finish(), 0) << service.out() << service.err();
    // Dropping the tool's first two lines, the report of the send and the payload heading, leaves
    // only the table. Joined to the service's request line, it must follow that line directly and
    // match to the byte, while other lines of the service may stand around it.
    EXPECT_THAT(service.out(), HasSubstr("fv_port_service: request 1: opcode 340 (pre-init configuration), arg "
                                         "0x00001234, arg7 0, arg8 0, payload 540 bytes\n" +
                                         lines_after(pre_init.out, 2)));
    EXPECT_THAT(service.out(), HasSubstr("fv_port_service: request 2: opcode 333 (cleanup), arg 0x00005678, arg7 0, "
                                         "arg8 0, payload 16 bytes\n" +
                                         lines_after(cleanup.out, 2)));
}

// One VSAN in --vsans is the request's vsan_id, alone in the payload's set.
TEST(FvPortRequest, OneVsanListIsTheVsanId) {
    const std::string realm = fresh_realm();
    child service({SPAN_FV_PORT_SERVICE_COMMAND}, {"-r", realm, "-n", "2", "-t", "30000"});
    ASSERT_TRUE(service.wait_for("fv_port_service: listening")) << service.out() << service.err();
    // 4095 is the highest VSAN number accepted, and the last that the set's 512 bytes have a bit
    // for (512 * 8 = 4096, numbered from 0). No --vsan is given, so the vsan_id can only come from
    // the list.
    EXPECT_EQ(run_request({"pre-init", "-r", realm, "--vsans", "4095"}).status, 0);
    // A range with equal ends counts as one VSAN, and naming the same VSAN with both options is no
    // conflict.
    EXPECT_EQ(run_request({"pre-init", "-r", realm, "--vsan", "7", "--vsans", "7-7"}).status, 0);
    ASSERT_EQ(service.finish(), 0) << service.err();
    // Only the three neighbouring rows for the VSAN are matched, because the word options were
    // left out and their values are not the subject here.
    EXPECT_THAT(service.out(), HasSubstr("      14     4  vsan_id           4095  0x00000fff\n"
                                         "      18     4  vsans.size         512  0x00000200\n"
                                         "      22   512  vsans.bits  1 VSAN: 4095\n"));
    EXPECT_THAT(service.out(), HasSubstr("      14     4  vsan_id              7  0x00000007\n"
                                         "      18     4  vsans.size         512  0x00000200\n"
                                         "      22   512  vsans.bits  1 VSAN: 7\n"));
}

// Without a service in the realm: the library's own line, then the result by its name.
TEST(FvPortRequest, AFailedSendIsNamedAndExitsOne) {
    // The realm is new, so nothing listens in it; the arguments themselves are valid, which makes
    // the send the only step that can fail.
    const request_run run = run_request({"cleanup", "-r", fresh_realm(), "--vsan", "1"});
    EXPECT_EQ(run.status, 1);
    // An exact match: after a failed send, standard output holds the library's line and neither
    // the tool's report of a send nor a table.
    EXPECT_EQ(run.out, "span_send_fv_port_cleanup_req: ovra send error Connection refused\n");
    // The realm's process id and counter change from run to run, so the message is checked in two
    // pieces around them.
    EXPECT_THAT(run.err, HasSubstr("fv_port_request: cleanup request not sent to realm fv-port-request-"));
    EXPECT_THAT(run.err, HasSubstr(": ECONNREFUSED: Connection refused\n"));
}

// What it refuses sends nothing and exits 2, with the reason and the value on standard error.
TEST(FvPortRequest, RefusesWhatItCannotSend) {
    struct refusal {
        std::vector<std::string> args;
        const char *reason;
    };
    // Several rows sit just past a limit: 4096 follows the highest VSAN number, and 0x100000000 is
    // one more than 32 bits hold. The lists 1-3 and 1,2 are well formed but name more than one
    // VSAN, so they get another reason than the malformed 3, and the backward range 5-4.
    const refusal refusals[] = {
        {{"pre-init", "--vsans", "1-3"}, "the pre-init payload carries exactly one VSAN, its vsan_id's"},
        {{"pre-init", "--vsans", "1,2"}, "the pre-init payload carries exactly one VSAN, its vsan_id's"},
        {{"pre-init", "--vsans", "4096"}, "--vsans takes VSAN numbers 0 to 4095"},
        {{"pre-init", "--vsans", "3,"}, "--vsans takes VSAN numbers 0 to 4095"},
        {{"pre-init", "--vsans", "5-4"}, "--vsans takes VSAN numbers 0 to 4095"},
        {{"pre-init", "--vsan", "3", "--vsans", "4"}, "--vsans names another VSAN than --vsan: \"4\""},
        {{"cleanup", "--vsans", "4"}, "the cleanup request carries no VSAN set"},
        {{"cleanup", "--word2", "1"}, "the cleanup request carries word0 and vsan_id only, not: \"--word2\""},
        {{"cleanup", "-r", ""}, "-r takes a realm of 1 to 64 characters: \"\""},
        {{"cleanup", "--word0", "-1"}, "a 32-bit unsigned number, decimal or 0x hex, was expected: \"-1\""},
        {{"cleanup", "--arg", "0x100000000"}, "a 32-bit unsigned number, decimal or 0x hex, was expected"},
        {{"cleanup", "--vsan", "12ab"}, "a 32-bit unsigned number, decimal or 0x hex, was expected"},
        {{"reset"}, "not a request: pre-init or cleanup: \"reset\""},
        {{}, "which request: pre-init or cleanup"},
        {{"cleanup", "pre-init"}, "unexpected argument: \"pre-init\""},
    };
    for (const refusal &r : refusals) {
        const request_run run = run_request(r.args);
        SCOPED_TRACE(testing::PrintToString(r.args));
        // Status 2 sets a refusal apart from a send that was tried and failed, which exits 1.
        EXPECT_EQ(run.status, 2);
        // Both a completed and a failed send leave text on standard output, so an empty one shows
        // that the tool stopped before sending.
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr(std::string("fv_port_request: ") + r.reason));
    }
}

// The expected version comes from the headers this test was built with, and the tool must print it
// twice, for itself and for the library it loaded. A library of another version at run time makes
// the test fail.
TEST(FvPortRequest, VersionIsTheHeadersAndTheLoadedLibrarys) {
    const request_run run = run_request({"--version"});
    EXPECT_EQ(run.status, 0);
    const std::string version = std::to_string(SPAN_UTILS_VERSION_MAJOR) + "." +
                                std::to_string(SPAN_UTILS_VERSION_MINOR) + "." +
                                std::to_string(SPAN_UTILS_VERSION_PATCH);
    EXPECT_EQ(run.out, "fv_port_request (span_utils) " + version + ", libspan_utils " + version + " loaded\n");
}

}  // namespace
