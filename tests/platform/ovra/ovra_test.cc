// The messaging service layer: delivery, the documented paths, permissions and framing, who is
// trusted to serve and to send, stale names, stopping without loss, the errors that it records,
// never blocking. Every test uses realms of its own (pid and a counter) under the process's own
// runtime root (ovra_test_support.h), so that tests run in parallel never meet.
#include <fcntl.h>
#include <poll.h>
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
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ovra/ovra.h"
#include "ovra_test_support.h"
#include "stdout_capture.h"

namespace {

using span_test_support::ovra_runtime_root;
using span_test_support::scoped_runtime_root;
using ::testing::HasSubstr;
using bytes = std::vector<std::uint8_t>;

// Safe for use from several threads in the sense that the atomic counter hands out each number
// once. The name also becomes a directory under the runtime root, so a new realm starts without
// one.
std::string fresh_realm() {
    static std::atomic<int> counter{0};
    return "ovra-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// An open handle, closed at the end of the test.
class handle {
  public:
    // Null options ask for the defaults, as a plain open does. When the open fails, ok_ stays
    // false and the destructor has nothing to close.
    explicit handle(const std::string &realm, const ovra_options_t *options = nullptr) {
        ok_ = ovra_open_with(realm.c_str(), options, &h_) == 0;
    }
    ~handle() {
        // Some tests close the handle themselves first. The second close then only returns -1,
        // which is ignored here.
        if (ok_) ovra_close(h_);
    }
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    bool ok() const { return ok_; }
    // Lets the object stand wherever an ovra_ function expects the handle number.
    operator std::uint32_t() const { return h_; }

  private:
    std::uint32_t h_ = OVRA_INVALID_HANDLE;
    bool ok_ = false;
};

constexpr ovra_addr_t kAddr = {0xFE000001u, 0x00000044u};
// The file name of kAddr's socket: both words as eight hex digits with a dot between them. It has
// to change together with kAddr.
constexpr char kAddrName[] = "fe000001.00000044";

// The documented path of a service, built here from the header's description.
std::string documented_path(const std::string &realm, const std::string &root = ovra_runtime_root()) {
    // For realm r under /run/ovra this gives /run/ovra/r/fe000001.00000044. The default root is
    // read again at each call.
    return root + "/" + realm + "/" + kAddrName;
}

// Fills a socket address for a path in the file system. The path and its terminator must fit into
// sun_path, and the returned length counts the terminator.
sockaddr_un address_of(const std::string &path, socklen_t &len) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return a;
}

// A plain socket bound at `path`, as a process that does not use the layer would bind one.
int bind_raw(const std::string &path) {
    // Returns a bound descriptor that the caller has to close, or -1. The directory must exist
    // already, since bind creates only the socket file itself; closing the descriptor later does
    // not remove that file.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t len;
    const sockaddr_un a = address_of(path, len);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&a), len) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Uses lstat, so a symbolic link is described itself and not its target. A mode of 0 stands for a
// path that cannot be read, which no existing file has because its type bits are never all zero.
struct stat stat_of(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) st.st_mode = 0;
    return st;
}

bool exists(const std::string &path) { return stat_of(path).st_mode != 0; }

// Whether a message of `opcode`, without payload, goes from `client` to `service` at `addr`.
::testing::AssertionResult delivers(std::uint32_t client, std::uint32_t service, std::uint32_t opcode,
                                    const ovra_addr_t &addr = kAddr) {
    // The service's queue must be empty before the call, because the receive takes the oldest
    // message and compares that one's opcode. The failure text says whether the send, the receive
    // or the opcode went wrong.
    if (ovra_send(client, &addr, opcode, nullptr, 0, 0, 0, 0) != 0)
        return ::testing::AssertionFailure() << "send: " << std::strerror(ovra_errno_get(client));
    ovra_msg_info_t info{};
    if (ovra_recv(service, &info, nullptr, 0, 5000) != 0)
        return ::testing::AssertionFailure() << "receive: " << std::strerror(ovra_errno_get(service));
    if (info.opcode != opcode) return ::testing::AssertionFailure() << "received opcode " << info.opcode;
    return ::testing::AssertionSuccess();
}

// Gives every field its own value, so swapped or lost fields show, and checks that an ordinary
// exchange records neither a failure nor a refusal.
TEST(Ovra, DeliversOneMessageWithItsOpcodeArgumentsAndPayload) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_TRUE(service.ok() && client.ok());
    ASSERT_EQ(ovra_bind(service, &kAddr), 0) << std::strerror(ovra_errno_get(service));
    const char text[] = "hello, service";
    ASSERT_EQ(ovra_send(client, &kAddr, 340, text, sizeof text, 0xA1B2C3D4u, 7, 8), 0);

    ovra_msg_info_t info{};
    char got[64] = {};
    // The 15 bytes include the text's terminator, which the string comparison below depends on.
    ASSERT_EQ(ovra_recv(service, &info, got, sizeof got, 5000), static_cast<std::int32_t>(sizeof text));
    EXPECT_EQ(info.opcode, 340u);
    EXPECT_EQ(info.arg, 0xA1B2C3D4u);
    EXPECT_EQ(info.arg7, 7u);
    EXPECT_EQ(info.arg8, 8u);
    EXPECT_EQ(info.length, sizeof text);
    EXPECT_STREQ(got, text);
    EXPECT_EQ(ovra_errno_get(client), 0);
    EXPECT_EQ(ovra_refused_count(service), 0u);
}

// Null with length 0 is valid for sender and receiver. The result 0 means a message of no bytes,
// not a failure.
TEST(Ovra, EmptyPayload) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    ASSERT_EQ(ovra_send(client, &kAddr, 1, nullptr, 0, 0, 0, 0), 0);
    ovra_msg_info_t info{};
    EXPECT_EQ(ovra_recv(service, &info, nullptr, 0, 5000), 0);
    EXPECT_EQ(info.opcode, 1u);
}

TEST(Ovra, LargestPayload) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    bytes big(OVRA_MAX_PAYLOAD);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so data that arrives
    // shifted or cut short does not match.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
    ASSERT_EQ(ovra_send(client, &kAddr, 2, big.data(), OVRA_MAX_PAYLOAD, 0, 0, 0), 0) << ovra_errno_get(client);
    bytes got(OVRA_MAX_PAYLOAD);
    ovra_msg_info_t info{};
    ASSERT_EQ(ovra_recv(service, &info, got.data(), OVRA_MAX_PAYLOAD, 5000), static_cast<std::int32_t>(OVRA_MAX_PAYLOAD));
    EXPECT_EQ(got, big);

    // The limit is inclusive: OVRA_MAX_PAYLOAD went through above, and one byte more is refused
    // with EMSGSIZE before anything is sent.
    EXPECT_EQ(ovra_send(client, &kAddr, 2, big.data(), OVRA_MAX_PAYLOAD + 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(client), EMSGSIZE);
}

// The path and the framing, as the header documents them, seen from a plain socket.
TEST(Ovra, DocumentedPathAndBigEndianFraming) {
    const std::string realm = fresh_realm();
    // No service of the layer binds in this realm, so nobody else creates its directory. Mode 0700
    // under this user passes the checks that the sender makes before it sends.
    ASSERT_EQ(mkdir((ovra_runtime_root() + "/" + realm).c_str(), 0700), 0);
    const int raw = bind_raw(documented_path(realm));
    ASSERT_GE(raw, 0) << std::strerror(errno);

    handle client(realm);
    char path[OVRA_PATH_MAX];
    // The layer's own answer and the path built by hand have to agree, because the plain socket is
    // bound at the latter.
    ASSERT_EQ(ovra_service_path(client, &kAddr, path, sizeof path), 0);
    EXPECT_EQ(path, documented_path(realm));
    const std::uint8_t payload[] = {0xDE, 0xAD, 0xBE};
    ASSERT_EQ(ovra_send(client, &kAddr, 0x154u, payload, sizeof payload, 0x01020304u, 0x05060708u, 0x090A0B0Cu), 0);
    std::uint8_t got[64];
    // Does not wait, since the successful send has already queued the datagram in the plain
    // socket.
    const ssize_t n = recv(raw, got, sizeof got, 0);
    close(raw);
    // Six big-endian words make the 24-byte header and three payload bytes follow, 27 in all; the
    // last header word is that payload length.
    const bytes want = {0x4F, 0x56, 0x52, 0x41,  // "OVRA"
                        0x00, 0x00, 0x01, 0x54,  // opcode
                        0x01, 0x02, 0x03, 0x04,  // arg
                        0x05, 0x06, 0x07, 0x08,  // arg7
                        0x09, 0x0A, 0x0B, 0x0C,  // arg8
                        0x00, 0x00, 0x00, 0x03,  // length
                        0xDE, 0xAD, 0xBE};
    ASSERT_EQ(n, static_cast<ssize_t>(want.size()));
    EXPECT_EQ(bytes(got, got + n), want);
}

// What a service creates, and with which permissions: its own user's only, or also its group's.
TEST(Ovra, ServiceFilesBelongToItsUserAndGroupOnly) {
    // Pairs a group option with the modes it must lead to. With a group, 0710 lets members pass
    // through the directory without listing it, and 0660 gives them the write permission that
    // sending to the socket takes.
    struct grouping {
        std::uint32_t group;
        mode_t dir_mode, socket_mode;
    };
    // A common umask of 022 would strip the group's write bit from 0660, so the second case also
    // shows that the mode is set explicitly.
    const mode_t old_umask = umask(022);
    for (const grouping &g : {grouping{OVRA_NO_GROUP, 0700, 0600}, grouping{static_cast<std::uint32_t>(getegid()), 0710, 0660}}) {
        SCOPED_TRACE(g.group == OVRA_NO_GROUP ? "no group" : "with a group");
        const std::string realm = fresh_realm();
        // The fields are the list of further user ids, its length, the group and the flags.
        const ovra_options_t options = {nullptr, 0, g.group, 0};
        handle service(realm, &options);
        ASSERT_TRUE(service.ok());
        ASSERT_EQ(ovra_bind(service, &kAddr), 0) << std::strerror(ovra_errno_get(service));
        const struct stat dir = stat_of(ovra_runtime_root() + "/" + realm);
        const struct stat sock = stat_of(documented_path(realm));
        EXPECT_TRUE(S_ISDIR(dir.st_mode));
        // The mask 07777 takes in the set-id and sticky bits, so an unexpected one of those fails
        // the test too.
        EXPECT_EQ(dir.st_mode & 07777, g.dir_mode);
        EXPECT_EQ(dir.st_uid, geteuid());
        EXPECT_TRUE(S_ISSOCK(sock.st_mode));
        EXPECT_EQ(sock.st_mode & 07777, g.socket_mode);
        EXPECT_EQ(sock.st_uid, geteuid());
        if (g.group != OVRA_NO_GROUP) {
            EXPECT_EQ(dir.st_gid, g.group);
            EXPECT_EQ(sock.st_gid, g.group);
        }
    }
    // The umask belongs to the whole process, so later tests would inherit the changed one.
    umask(old_umask);
}

// Four threads bind at once under a root that does not exist yet. Each may find it, or the realm
// directory, just made by another, and that must not count as a failure.
TEST(Ovra, MissingRuntimeRootIsCreatedBySeveralServicesAtOnce) {
    const std::string root = ovra_runtime_root() + "/fresh-" + std::to_string(getpid());
    // Redirects the runtime root for this scope; the previous one is back when the object is
    // destroyed, as RuntimeRootComesFromTheEnvironment checks.
    scoped_runtime_root moved(root);
    EXPECT_EQ(ovra_runtime_dir(), root);
    const mode_t old_umask = umask(022);
    const std::string realm = fresh_realm();
    std::vector<std::uint32_t> services(4);
    // All four handles share one realm and are opened before the threads start, so only the binds
    // compete.
    for (std::uint32_t &service : services) ASSERT_EQ(ovra_open(realm.c_str(), &service), 0);
    std::vector<std::thread> binders;
    std::atomic<int> bound{0};
    for (std::size_t i = 0; i < services.size(); ++i) {
        binders.emplace_back([&, i] {
            // Each thread takes its own address, {1, 0} to {1, 3}, so the binds compete for the
            // directories and not for a name.
            const ovra_addr_t addr = {1, static_cast<std::uint32_t>(i)};
            if (ovra_bind(services[i], &addr) == 0) ++bound;
        });
    }
    // The threads must have ended before the umask is restored, since the change would affect
    // directories still being created.
    for (std::thread &t : binders) t.join();
    umask(old_umask);
    EXPECT_EQ(bound.load(), 4);
    EXPECT_EQ(stat_of(root).st_mode & 07777, 0755u);
    handle client(realm);
    for (std::uint32_t i = 0; i < services.size(); ++i) {
        // A bind that returned 0 could still have lost its place to another thread's, so every
        // service has to receive its own opcode.
        EXPECT_TRUE(delivers(client, services[i], i, {1, i}));
        ovra_close(services[i]);
    }
}

TEST(Ovra, RuntimeRootComesFromTheEnvironment) {
    {
        // An empty setting counts as none, and the default directory applies.
        scoped_runtime_root unset("");
        EXPECT_STREQ(ovra_runtime_dir(), OVRA_DEFAULT_RUNTIME_DIR);
        EXPECT_STREQ(ovra_runtime_dir(), "/run/ovra");
    }
    EXPECT_EQ(ovra_runtime_dir(), ovra_runtime_root());
    std::uint32_t h;
    {
        scoped_runtime_root relative("relative/dir");
        // A relative root is refused already by the open, before any bind or send, and the error
        // is in errno because there is no handle.
        EXPECT_EQ(ovra_open("r", &h), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    // The longest realm fits under a root of 24 bytes; under a longer one only shorter realms.
    const std::string longest(OVRA_REALM_MAX, 'r');
    {
        // The slash and 23 letters make a root of 24 bytes. Root, realm, two slashes, the
        // 17-character name and the terminator share the fixed room of a socket address.
        scoped_runtime_root fits("/" + std::string(23, 'd'));
        ASSERT_EQ(ovra_open(longest.c_str(), &h), 0);
        EXPECT_EQ(ovra_close(h), 0);
    }
    {
        // One byte more in the root is one too many with the longest realm. Dropping one character
        // of the realm, as the last open here does, makes up for it exactly.
        scoped_runtime_root too_long("/" + std::string(24, 'd'));
        EXPECT_EQ(ovra_open(longest.c_str(), &h), -1);
        EXPECT_EQ(errno, ENAMETOOLONG);
        ASSERT_EQ(ovra_open(longest.substr(1).c_str(), &h), 0);
        EXPECT_EQ(ovra_close(h), 0);
    }
}

// An absent service gives the same error whether its directory or only its socket is missing,
// although a plain socket would report ENOENT for a missing path.
TEST(Ovra, AbsentServiceIsConnectionRefused) {
    const std::string realm = fresh_realm();
    handle client(realm), neighbour(realm);
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(ovra_errno_get(client), 0);
    // No directory for the realm yet, then a directory without this service.
    EXPECT_EQ(ovra_send(client, &kAddr, 340, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(client), ECONNREFUSED);
    const ovra_addr_t other = {1, 1};
    // The neighbour's bind creates the realm directory, which turns the next send into the second
    // case.
    ASSERT_EQ(ovra_bind(neighbour, &other), 0);
    EXPECT_EQ(ovra_send(client, &kAddr, 340, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(client), ECONNREFUSED);
}

// The last send succeeds and the error of the first is still there, so the recorded error says
// nothing about the latest call unless that call failed.
TEST(Ovra, SuccessKeepsTheLastFailure) {
    const std::string realm = fresh_realm();
    handle client(realm), service(realm);
    ASSERT_EQ(ovra_send(client, &kAddr, 340, "x", 1, 0, 0, 0), -1);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    ASSERT_EQ(ovra_send(client, &kAddr, 340, "x", 1, 0, 0, 0), 0);
    EXPECT_EQ(ovra_errno_get(client), ECONNREFUSED);
}

TEST(Ovra, RealmsAndAddressesKeepServicesApart) {
    const std::string realm = fresh_realm();
    handle service(realm), elsewhere(fresh_realm()), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    EXPECT_EQ(ovra_send(elsewhere, &kAddr, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(elsewhere), ECONNREFUSED);
    // Each address differs from kAddr in one word by one, so both words have to take part in the
    // lookup.
    const ovra_addr_t other_word1 = {kAddr.word0, kAddr.word1 + 1};
    const ovra_addr_t other_word0 = {kAddr.word0 + 1, kAddr.word1};
    EXPECT_EQ(ovra_send(client, &other_word1, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_send(client, &other_word0, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(client), ECONNREFUSED);
    ovra_msg_info_t info;
    // With a timeout of 0 the call reports an empty queue at once; a message that strayed here
    // would be returned instead.
    EXPECT_EQ(ovra_recv(service, &info, nullptr, 0, 0), -1) << "nothing may have arrived";
    EXPECT_EQ(ovra_errno_get(service), ETIMEDOUT);
}

TEST(Ovra, FullServiceFailsWithEagainAndNeverBlocks) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    std::int32_t r = 0;
    alarm(30);  // a send that blocks ends the test (SIGALRM) instead of hanging it
    // Stops at the first refused send, before the increment, so sent is the number accepted. If no
    // send were refused, the loop would end with r at 0 and the assertion below would fail.
    for (; sent < 100000; ++sent) {
        r = ovra_send(client, &kAddr, 1, "0123456789", 10, 0, 0, 0);
        if (r != 0) break;
    }
    // Without this the pending signal would end the process in a later test.
    alarm(0);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r, -1) << "the service's queue never filled";
    EXPECT_EQ(ovra_errno_get(client), EAGAIN);
    EXPECT_GT(sent, 0);
    EXPECT_LT(took, std::chrono::seconds(20));
    // What was queued is all still there, in order of sending.
    ovra_msg_info_t info;
    char buf[16];
    int received = 0;
    while (ovra_recv(service, &info, buf, sizeof buf, 0) == 10) ++received;
    // The refused send must not have queued anything, and nothing accepted may be missing.
    EXPECT_EQ(received, sent);
    EXPECT_EQ(ovra_errno_get(service), ETIMEDOUT);
}

TEST(Ovra, ReceiveWaitsAtMostItsTimeout) {
    handle service(fresh_realm());
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    ovra_msg_info_t info;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ovra_recv(service, &info, nullptr, 0, 100), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ovra_errno_get(service), ETIMEDOUT);
    // Allows 10 ms below the requested 100 for timer rounding; the upper bound is loose so that a
    // busy machine passes.
    EXPECT_GE(took, std::chrono::milliseconds(90));
    EXPECT_LT(took, std::chrono::seconds(10));
}

// A short buffer turns the receive into a failure with EMSGSIZE, but the fields are filled in, the
// first 4 of 10 bytes are copied and the message is gone, so the next call returns the second one.
TEST(Ovra, PayloadLongerThanTheBufferIsReportedAndConsumed) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    ASSERT_EQ(ovra_send(client, &kAddr, 5, "0123456789", 10, 0, 0, 0), 0);
    ASSERT_EQ(ovra_send(client, &kAddr, 6, "ab", 2, 0, 0, 0), 0);
    ovra_msg_info_t info{};
    char buf[4] = {};
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), -1);
    EXPECT_EQ(ovra_errno_get(service), EMSGSIZE);
    EXPECT_EQ(info.opcode, 5u);
    EXPECT_EQ(info.length, 10u);
    EXPECT_EQ(std::memcmp(buf, "0123", 4), 0);
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), 2);
    EXPECT_EQ(info.opcode, 6u);
}

// Malformed datagrams are not skipped silently: each makes one receive fail with EBADMSG and is
// consumed. A refused one, in the next test, is passed over within the same receive.
TEST(Ovra, DatagramOfAnotherFramingIsRejected) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    socklen_t len;
    const sockaddr_un name = address_of(documented_path(realm), len);
    const int raw = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(sendto(raw, "not a message", 13, 0, reinterpret_cast<const sockaddr *>(&name), len), 13);
    // Begins with the right four marker bytes and leaves the rest zero, so only the length set
    // next is at odds with the datagram.
    std::uint8_t wrong_length[OVRA_FRAME_HEADER_BYTES + 2] = {0x4F, 0x56, 0x52, 0x41};
    // Byte 23 is the low byte of the big-endian length word at bytes 20 to 23.
    wrong_length[23] = 5;  // says 5 payload bytes, carries 2
    ASSERT_EQ(sendto(raw, wrong_length, sizeof wrong_length, 0, reinterpret_cast<const sockaddr *>(&name), len),
              static_cast<ssize_t>(sizeof wrong_length));
    close(raw);
    ASSERT_EQ(ovra_send(client, &kAddr, 9, "ok", 2, 0, 0, 0), 0);
    ovra_msg_info_t info{};
    char buf[16];
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), -1);
    EXPECT_EQ(ovra_errno_get(service), EBADMSG);
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), -1);
    EXPECT_EQ(ovra_errno_get(service), EBADMSG);
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), 2);
    EXPECT_EQ(info.opcode, 9u);
}

// A datagram that passes descriptors is refused, and none of them is installed in the service.
TEST(Ovra, DatagramCarryingDescriptorsIsRefused) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    // A complete header with opcode 7 and length 0, so the descriptor passed along is the only
    // reason to refuse it.
    const std::uint8_t frame[OVRA_FRAME_HEADER_BYTES] = {0x4F, 0x56, 0x52, 0x41, 0, 0, 0, 7};
    ASSERT_EQ(span_test_support::send_passing_a_descriptor(documented_path(realm), frame, sizeof frame),
              static_cast<long>(sizeof frame))
        << std::strerror(errno);
    ASSERT_EQ(ovra_send(client, &kAddr, 8, nullptr, 0, 0, 0, 0), 0);

    // POSIX gives the lowest free number to a new descriptor. Opening and closing one here finds
    // the number that a descriptor installed by the receive would get.
    const int next_free = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor
    close(next_free);
    ovra_msg_info_t info{};
    // One call skips the refused datagram and returns the message behind it, without reporting an
    // error.
    EXPECT_EQ(ovra_recv(service, &info, nullptr, 0, 5000), 0);
    EXPECT_EQ(info.opcode, 8u) << "the message with descriptors was returned";
    EXPECT_EQ(ovra_refused_count(service), 1u);
    // F_GETFD fails on a number that is not open, so -1 shows that nothing was installed there.
    EXPECT_EQ(fcntl(next_free, F_GETFD), -1) << "a passed descriptor was installed";
}

TEST(Ovra, OneServicePerAddressAndOneAddressPerHandle) {
    const std::string realm = fresh_realm();
    handle first(realm), second(realm);
    ASSERT_EQ(ovra_bind(first, &kAddr), 0);
    // The first service is alive, so its name cannot be taken even within the same process and
    // realm.
    EXPECT_EQ(ovra_bind(second, &kAddr), -1);
    EXPECT_EQ(ovra_errno_get(second), EADDRINUSE);
    const ovra_addr_t other = {1, 2};
    // Address {1, 2} is free; the bind fails because the handle serves an address already, and
    // that gives EINVAL.
    EXPECT_EQ(ovra_bind(first, &other), -1);
    EXPECT_EQ(ovra_errno_get(first), EINVAL);
    // Closing the service removes its socket and frees its address at once.
    ASSERT_EQ(ovra_close(first), 0);
    EXPECT_FALSE(exists(documented_path(realm)));
    EXPECT_EQ(ovra_bind(second, &kAddr), 0);
}

// A service that ended without closing leaves its socket; the next one takes the name over.
TEST(Ovra, StaleSocketOfADeadServiceIsTakenOver) {
    // The child binds and exits without closing, which leaves the socket file behind with no
    // process to receive from it.
    const std::string realm = fresh_realm();
    // Buffered output is written out before the fork, so that the child holds no copy of it.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::uint32_t h;
        // _exit skips destructors and exit handlers. The kernel closes the socket's descriptor,
        // but the file it was bound to stays.
        _exit(ovra_open(realm.c_str(), &h) == 0 && ovra_bind(h, &kAddr) == 0 ? 0 : 1);  // no ovra_close
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Checks the starting point: without a file left behind, the bind below would succeed for the
    // wrong reason.
    ASSERT_TRUE(S_ISSOCK(stat_of(documented_path(realm)).st_mode)) << "the dead service left no socket";

    handle service(realm), client(realm);
    // A path that exists makes a plain bind fail, so success means that the layer found the socket
    // dead and replaced it.
    ASSERT_EQ(ovra_bind(service, &kAddr), 0) << std::strerror(ovra_errno_get(service));
    EXPECT_TRUE(delivers(client, service, 3));
}

// A name that a live socket or anything else holds is never taken from it.
TEST(Ovra, NameHeldByALiveSocketOrAFileIsLeftAlone) {
    const std::string realm = fresh_realm();
    ASSERT_EQ(mkdir((ovra_runtime_root() + "/" + realm).c_str(), 0700), 0);
    const int live = bind_raw(documented_path(realm));
    ASSERT_GE(live, 0);
    handle service(realm), client(realm);
    EXPECT_EQ(ovra_bind(service, &kAddr), -1);
    EXPECT_EQ(ovra_errno_get(service), EADDRINUSE);
    // The failed bind must not have unlinked or replaced the file: the name still leads to the
    // plain socket, which gets the 24 header bytes of an empty message.
    ASSERT_EQ(ovra_send(client, &kAddr, 1, nullptr, 0, 0, 0, 0), 0) << "the live socket lost its name";
    char got[OVRA_FRAME_HEADER_BYTES];
    EXPECT_EQ(recv(live, got, sizeof got, MSG_DONTWAIT), static_cast<ssize_t>(sizeof got));
    close(live);

    const ovra_addr_t file_addr = {2, 2};
    char file_path[OVRA_PATH_MAX];
    ASSERT_EQ(ovra_service_path(client, &file_addr, file_path, sizeof file_path), 0);
    const int file = open(file_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);
    // The handle may try again, because its first bind failed and it serves nothing yet. A regular
    // file is no socket in use, so the error is EEXIST here and not EADDRINUSE.
    EXPECT_EQ(ovra_bind(service, &file_addr), -1);
    EXPECT_EQ(ovra_errno_get(service), EEXIST);
    // The file has to be there still, and still be a regular one.
    EXPECT_TRUE(S_ISREG(stat_of(file_path).st_mode));
}

// Directories through which another user could take a service's name or stand in for it: the
// service will not bind there, and a sender will not send there.
TEST(Ovra, UntrustworthyDirectoriesAreRefusedByServiceAndSender) {
    // One row for each arrangement of the runtime root and realm directory. Rows with trusted set
    // must work from bind to delivery; the others must be refused on both sides.
    struct layout {
        const char *name;
        mode_t root_mode;  // the runtime root's
        // With plain the realm directory is not made beforehand, so the service has to create it;
        // the other values prepare one with a single flaw.
        enum { plain, others_write, symlink, other_owner } realm_dir;
        bool trusted;
    };
    // The sticky bit decides between the first two rows: in a sticky directory only the owner of
    // an entry, or of the directory, may rename or remove it, so others cannot swap the realm
    // directory.
    const layout layouts[] = {
        {"sticky root, as /tmp", 01777, layout::plain, true},
        {"root that others may write", 0777, layout::plain, false},
        {"root that its group may write", 0775, layout::plain, false},
        {"realm directory that others may write", 0755, layout::others_write, false},
        {"realm directory that is a symbolic link", 0755, layout::symlink, false},
        {"realm directory of another user", 0755, layout::other_owner, false},
    };
    std::string why_not;
    // Handing a directory to another user takes privileges that the test may not have. Only that
    // row is left out then, and why_not holds the reason printed.
    const bool other_owner_possible = span_test_support::can_run_as_other_user(why_not);
    int n = 0;
    for (const layout &l : layouts) {
        SCOPED_TRACE(l.name);
        if (l.realm_dir == layout::other_owner && !other_owner_possible) {
            std::printf("[  SKIPPED ] %s: %s\n", l.name, why_not.c_str());
            continue;
        }
        const std::string root = ovra_runtime_root() + "/layout-" + std::to_string(n++);
        const std::string realm = fresh_realm(), realm_dir = root + "/" + realm;
        ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
        // mkdir's mode is cut down by the umask, so the intended write bits are set with chmod
        // afterwards; the same holds for the realm directory below.
        ASSERT_EQ(chmod(root.c_str(), l.root_mode), 0);
        switch (l.realm_dir) {
            case layout::plain:
                break;
            case layout::others_write:
                ASSERT_EQ(mkdir(realm_dir.c_str(), 0700), 0);
                ASSERT_EQ(chmod(realm_dir.c_str(), 0777), 0);
                break;
            case layout::symlink:
                ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0700), 0);
                // The target is relative to the link's own directory, so it leads to the elsewhere
                // directory just made, which has no flaw itself. Being a link is what gets the
                // realm directory refused.
                ASSERT_EQ(symlink("elsewhere", realm_dir.c_str()), 0);
                break;
            case layout::other_owner:
                ASSERT_EQ(mkdir(realm_dir.c_str(), 0700), 0);
                ASSERT_EQ(chown(realm_dir.c_str(), span_test_support::kOtherUid, span_test_support::kOtherGid), 0);
                break;
        }
        // Comes before the handles are opened, so that both work under the prepared root.
        scoped_runtime_root moved(root);
        handle service(realm), client(realm);
        ASSERT_TRUE(service.ok() && client.ok());
        if (l.trusted) {
            EXPECT_EQ(ovra_bind(service, &kAddr), 0) << std::strerror(ovra_errno_get(service));
            EXPECT_TRUE(delivers(client, service, 1));
            continue;
        }
        EXPECT_EQ(ovra_bind(service, &kAddr), -1);
        EXPECT_EQ(ovra_errno_get(service), EPERM);
        // Apart from the error code, no socket may have been left behind. With the link row this
        // looks through the link into its target.
        EXPECT_FALSE(exists(realm_dir + "/" + kAddrName)) << "the service bound there";
        // A socket that someone else put there, which the sender must not send to.
        if (l.realm_dir == layout::plain) {
            // The refused service must not have created the realm directory: mkdir fails if it
            // exists.
            ASSERT_EQ(mkdir(realm_dir.c_str(), 0700), 0);
        }
        // For the link row the socket goes into the real directory, where a sender that followed
        // the link would find it.
        const std::string target = l.realm_dir == layout::symlink ? root + "/elsewhere/" + kAddrName
                                                                  : realm_dir + "/" + kAddrName;
        const int planted = bind_raw(target);
        ASSERT_GE(planted, 0) << std::strerror(errno);
        // The planted socket is alive and would take the message, so EPERM shows that the sender
        // checks the directories itself and does not rely on the service having done so.
        EXPECT_EQ(ovra_send(client, &kAddr, 1, nullptr, 0, 0, 0, 0), -1);
        EXPECT_EQ(ovra_errno_get(client), EPERM);
        char got[64];
        // MSG_DONTWAIT keeps the check from hanging when, as expected, nothing arrived.
        EXPECT_EQ(recv(planted, got, sizeof got, MSG_DONTWAIT), -1) << "a message reached the planted socket";
        close(planted);
    }
}

// Datagrams of users that the service does not trust, which its group lets through, are
// dropped, counted and reported; the trusted ones around them arrive.
TEST(Ovra, SendersThatTheServiceDoesNotTrustAreRefused) {
    std::string why_not;
    if (!span_test_support::can_run_as_other_user(why_not)) GTEST_SKIP() << why_not;
    const std::string realm = fresh_realm();
    // The group lets the other user reach the socket, while the empty list of user ids means its
    // messages are not accepted. The flag asks for a report of each refusal.
    const ovra_options_t options = {nullptr, 0, span_test_support::kOtherGid, OVRA_LOG_REFUSALS};
    handle service(realm, &options), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    const int forged = span_test_support::run_as_other_user([&] {
        std::uint32_t h;
        // The return values tell the steps apart: 10 for a failed open, 20 plus the error number
        // for a failed send, 0 for success.
        if (ovra_open(realm.c_str(), &h) != 0) return 10;
        return ovra_send(h, &kAddr, 333, "forged", 6, 0, 0, 0) == 0 ? 0 : 20 + ovra_errno_get(h);
    });
    ASSERT_EQ(forged, 0) << "the group did not let the other user's datagram reach the service";
    // Sent after the forged message, so the service meets the refused datagram first and has to go
    // past it.
    ASSERT_EQ(ovra_send(client, &kAddr, 340, "genuine", 7, 0, 0, 0), 0);

    // Captures descriptor 2, standard error. It starts after both sends, so the expected report
    // must come from the receive, where the sender is checked.
    span_test_support::stdout_capture err(2);
    ovra_msg_info_t info{};
    char buf[16];
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), 7);
    EXPECT_EQ(info.opcode, 340u);
    // Nothing may follow: the forged message must not turn up later, only be counted.
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 0), -1) << "opcode " << info.opcode;
    EXPECT_EQ(ovra_errno_get(service), ETIMEDOUT);
    // Taken before the checks below, so that their own output cannot mix with it.
    const std::string reported = err.text();
    EXPECT_EQ(ovra_refused_count(service), 1u);
    EXPECT_THAT(reported, HasSubstr("ovra: " + documented_path(realm) + ": refused a message from uid 65534 (pid "));
    EXPECT_THAT(reported, HasSubstr("a user this service does not trust\n"));
}

// Without a group the other user does not even reach the service; a user that the service
// names in its options is taken.
TEST(Ovra, OnlyTheGroupReachesTheServiceAndOnlyTrustedUsersAreTaken) {
    std::string why_not;
    if (!span_test_support::can_run_as_other_user(why_not)) GTEST_SKIP() << why_not;
    // One setting for each barrier. Without a group the directory's 0700 stops the other user, who
    // gets EACCES; with the group and its id in the list, the message is accepted.
    struct setting {
        const char *name;
        std::uint32_t group;
        int send_error;  // what the other user's send gives
        bool taken;
    };
    for (const setting &c : {setting{"no group", OVRA_NO_GROUP, EACCES, false},
                             setting{"group", span_test_support::kOtherGid, 0, true}}) {
        SCOPED_TRACE(c.name);
        const std::string realm = fresh_realm();
        const std::uint32_t other = span_test_support::kOtherUid;
        // The user id is listed in both settings, so the group alone makes the difference between
        // them.
        const ovra_options_t options = {&other, 1, c.group, 0};
        handle service(realm, &options);
        ASSERT_EQ(ovra_bind(service, &kAddr), 0);
        // The other user trusts this one's directories as well.
        const std::uint32_t mine = geteuid();
        const int sent = span_test_support::run_as_other_user([&] {
            // The sender checks the owner of the directories too, so it has to list this user's id
            // or it would refuse to send before permissions matter.
            const ovra_options_t theirs = {&mine, 1, OVRA_NO_GROUP, 0};
            std::uint32_t h;
            if (ovra_open_with(realm.c_str(), &theirs, &h) != 0) return 100;
            return ovra_send(h, &kAddr, 333, "x", 1, 0, 0, 0) == 0 ? 0 : ovra_errno_get(h);
        });
        EXPECT_EQ(sent, c.send_error) << std::strerror(sent);
        ovra_msg_info_t info{};
        char buf[4];
        // In the first setting nothing was sent, so a timeout of 0 is enough and -1 is right. In
        // the second the one-byte payload gives 1.
        EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, c.taken ? 5000 : 0), c.taken ? 1 : -1);
        // A send that the file permissions stop never reaches the service, so it does not count as
        // refused either.
        EXPECT_EQ(ovra_refused_count(service), 0u);
    }
}

// A stopped service takes nothing more, frees its name at once and still hands out everything
// that it had taken.
TEST(Ovra, StopLosesNothingAndFreesTheName) {
    const std::string realm = fresh_realm();
    handle old_service(realm), new_service(realm), client(realm);
    ASSERT_EQ(ovra_bind(old_service, &kAddr), 0);
    // Three messages are queued before the stop, with opcodes 0 to 2 to show their order
    // afterwards.
    for (std::uint32_t i = 0; i < 3; ++i) ASSERT_EQ(ovra_send(client, &kAddr, i, nullptr, 0, 0, 0, 0), 0);
    ASSERT_EQ(ovra_stop(old_service), 0);
    // Stopping twice is allowed and succeeds again.
    EXPECT_EQ(ovra_stop(old_service), 0);
    EXPECT_EQ(ovra_send(client, &kAddr, 9, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(client), ECONNREFUSED);

    // The old handle is still open at this point: the stop alone freed the name.
    ASSERT_EQ(ovra_bind(new_service, &kAddr), 0) << std::strerror(ovra_errno_get(new_service));
    EXPECT_TRUE(delivers(client, new_service, 10));
    ovra_msg_info_t info{};
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Works with a timeout of 0, because the messages were in the old service's queue before
        // it stopped.
        ASSERT_EQ(ovra_recv(old_service, &info, nullptr, 0, 0), 0);
        EXPECT_EQ(info.opcode, i);
    }
    // Once the queue is empty a stopped service fails with ESHUTDOWN instead of ETIMEDOUT, so a
    // draining loop can tell that nothing will come any more.
    EXPECT_EQ(ovra_recv(old_service, &info, nullptr, 0, 5000), -1);
    EXPECT_EQ(ovra_errno_get(old_service), ESHUTDOWN);
    // The old service's close leaves its successor's socket where it is.
    ASSERT_EQ(ovra_close(old_service), 0);
    EXPECT_TRUE(S_ISSOCK(stat_of(documented_path(realm)).st_mode));
    EXPECT_TRUE(delivers(client, new_service, 11));
}

TEST(Ovra, BadArguments) {
    const std::string realm = fresh_realm();
    handle h(realm);
    EXPECT_EQ(ovra_send(h, nullptr, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(h), EINVAL);
    EXPECT_EQ(ovra_send(h, &kAddr, 1, nullptr, 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(h), EINVAL);
    EXPECT_EQ(ovra_bind(h, nullptr), -1);
    ovra_msg_info_t info;
    EXPECT_EQ(ovra_recv(h, &info, nullptr, 0, 0), -1) << "the handle serves nothing";
    EXPECT_EQ(ovra_errno_get(h), EINVAL);
    // Stopping needs a bound service, as receiving does; a handle that only sends gets EINVAL for
    // both.
    EXPECT_EQ(ovra_stop(h), -1);
    EXPECT_EQ(ovra_errno_get(h), EINVAL);
    char path[OVRA_PATH_MAX];
    // The size given equals the path's length and leaves no byte for the terminator, so the
    // smallest buffer that works is one larger.
    EXPECT_EQ(ovra_service_path(h, &kAddr, path, static_cast<std::uint32_t>(documented_path(realm).size())), -1);
    EXPECT_EQ(ovra_errno_get(h), ERANGE);
    EXPECT_EQ(ovra_service_path(h, nullptr, path, sizeof path), -1);
    EXPECT_EQ(ovra_errno_get(h), EINVAL);

    std::uint32_t out;
    // A realm becomes a directory name, so besides blanks the slash and a leading dot are refused;
    // that keeps . and .. from leading out of the root.
    for (const char *bad : {"no spaces", ".", "..", ".hidden", "a/b", "tab\t"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ovra_open(bad, &out), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(ovra_open(std::string(OVRA_REALM_MAX + 1, 'r').c_str(), &out), -1);
    EXPECT_EQ(ovra_open("fine", nullptr), -1);
    // One entry more than allowed. The array really has that many, so the count alone is at fault.
    const std::uint32_t uids[OVRA_MAX_TRUSTED_UIDS + 1] = {};
    const ovra_options_t too_many = {uids, OVRA_MAX_TRUSTED_UIDS + 1, OVRA_NO_GROUP, 0};
    const ovra_options_t unknown_flag = {nullptr, 0, OVRA_NO_GROUP, 0x2};
    // Claims one user id but gives no list.
    const ovra_options_t null_list = {nullptr, 1, OVRA_NO_GROUP, 0};
    for (const ovra_options_t *bad : {&too_many, &unknown_flag, &null_list}) {
        EXPECT_EQ(ovra_open_with("fine", bad, &out), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    ASSERT_EQ(ovra_open(std::string(OVRA_REALM_MAX, 'r').c_str(), &out), 0);
    EXPECT_EQ(ovra_close(out), 0);
    // Letters, digits, an inner dot, an underscore and a hyphen are all accepted.
    ASSERT_EQ(ovra_open("a.b_c-D9", &out), 0);
    EXPECT_EQ(ovra_close(out), 0);
    ASSERT_EQ(ovra_open(nullptr, &out), 0) << "the default realm";
    EXPECT_EQ(ovra_service_path(out, &kAddr, path, sizeof path), 0);
    // A null realm stands for OVRA_DEFAULT_REALM, which the path makes visible.
    EXPECT_EQ(path, documented_path(OVRA_DEFAULT_REALM));
    EXPECT_EQ(ovra_close(out), 0);
}

// Numbers that were never valid and one that was closed behave alike: calls return -1 and the
// recorded error is EBADF. The refusal count has no way to signal an error and gives 0.
TEST(Ovra, HandlesThatAreNotOpen) {
    EXPECT_EQ(ovra_errno_get(OVRA_INVALID_HANDLE), EBADF);
    EXPECT_EQ(ovra_errno_get(OVRA_MAX_HANDLES + 1), EBADF);
    EXPECT_EQ(ovra_send(OVRA_INVALID_HANDLE, &kAddr, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_refused_count(OVRA_INVALID_HANDLE), 0u);
    std::uint32_t h;
    ASSERT_EQ(ovra_open(fresh_realm().c_str(), &h), 0);
    ASSERT_EQ(ovra_close(h), 0);
    EXPECT_EQ(ovra_close(h), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(ovra_send(h, &kAddr, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_stop(h), -1);
    EXPECT_EQ(ovra_errno_get(h), EBADF);
}

TEST(Ovra, AtMostMaxHandles) {
    std::vector<std::uint32_t> open;
    std::uint32_t h;
    while (open.size() <= OVRA_MAX_HANDLES && ovra_open(fresh_realm().c_str(), &h) == 0) open.push_back(h);
    // Kept before the checks run, as they may change errno. The loop above tries one open beyond
    // the limit, so the error is that of the open that was refused.
    const int error = errno;
    EXPECT_EQ(open.size(), OVRA_MAX_HANDLES);
    EXPECT_EQ(error, EMFILE);
    for (std::uint32_t x : open) EXPECT_NE(x, OVRA_INVALID_HANDLE);
    for (std::uint32_t x : open) EXPECT_EQ(ovra_close(x), 0);
}

// Several threads send on one handle while the service drains: every message arrives once.
TEST(Ovra, ConcurrentSendersOnOneHandle) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    constexpr int kThreads = 4, kEach = 200;
    std::vector<int> seen(kThreads * kEach, 0);
    std::thread receiver([&] {
        ovra_msg_info_t info;
        std::uint32_t id;
        for (int n = 0; n < kThreads * kEach;) {
            // A failed receive, after at most 10 seconds, ends the thread, and the count at the
            // end shows the shortfall.
            if (ovra_recv(service, &info, &id, sizeof id, 10000) != sizeof id) return;
            // The bound check keeps a damaged number from writing outside the vector; such a
            // message still counts as received.
            if (id < seen.size()) ++seen[id];
            ++n;
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The 800 numbers do not overlap: thread 3, message 10 sends 610.
                const std::uint32_t id = static_cast<std::uint32_t>(t * kEach + i);
                while (ovra_send(client, &kAddr, 3, &id, sizeof id, 0, 0, 0) != 0) {
                    // Only a full queue is worth a retry. Reading the error right after the failed
                    // send is sound even on the shared handle, because each thread reads its own
                    // failure, as ThreadsSharingAHandleEachReadTheirOwnFailure checks.
                    if (ovra_errno_get(client) != EAGAIN) return;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        });
    }
    for (auto &s : senders) s.join();
    receiver.join();
    // Only entries equal to 1 count, so a loss and a repetition cannot cancel each other out.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kEach);
}

}  // namespace

namespace {

// Two threads share one handle: one sends to a full service (EAGAIN), the other oversized
// payloads (EMSGSIZE). Each reads only its own failure, every time.
TEST(Ovra, ThreadsSharingAHandleEachReadTheirOwnFailure) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    // Fills the service's queue. Nobody receives in this test, so it stays full and every later
    // send of a valid message has to fail with EAGAIN.
    while (ovra_send(client, &kAddr, 1, "x", 1, 0, 0, 0) == 0) {
    }
    ASSERT_EQ(ovra_errno_get(client), EAGAIN);
    constexpr int kSends = 100000;
    // Really holds one byte more than the limit, so the length passed below matches the buffer.
    static const std::vector<std::uint8_t> oversized(OVRA_MAX_PAYLOAD + 1);
    std::atomic<int> wrong_full{0}, wrong_oversized{0};
    // Send and error query are two separate calls, and the other thread may fail between them.
    // With one error for the whole handle, this loop would sometimes read EMSGSIZE.
    std::thread full([&] {
        for (int i = 0; i < kSends; ++i)
            if (ovra_send(client, &kAddr, 1, "x", 1, 0, 0, 0) != -1 || ovra_errno_get(client) != EAGAIN) ++wrong_full;
    });
    std::thread big([&] {
        for (int i = 0; i < kSends; ++i)
            if (ovra_send(client, &kAddr, 1, oversized.data(), OVRA_MAX_PAYLOAD + 1, 0, 0, 0) != -1 ||
                ovra_errno_get(client) != EMSGSIZE)
                ++wrong_oversized;
    });
    full.join();
    big.join();
    EXPECT_EQ(wrong_full.load(), 0);
    EXPECT_EQ(wrong_oversized.load(), 0);
    // A thread that never failed on the handle has nothing to read.
    std::thread([&] { EXPECT_EQ(ovra_errno_get(client), 0); }).join();
}

// A flood of refused datagrams: a receive still ends by its deadline, and the refusals get a
// line a second, not a line each.
TEST(Ovra, FloodOfRefusedDatagramsKeepsTheDeadlineAndTheLinesFew) {
    const std::string realm = fresh_realm();
    const ovra_options_t options = {nullptr, 0, OVRA_NO_GROUP, OVRA_LOG_REFUSALS};
    handle service(realm, &options);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    const std::string path = documented_path(realm);
    // Atomic, because the main thread clears it while the four senders read it.
    std::atomic<bool> flooding{true};
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i)
        flood.emplace_back([&] {
            while (flooding.load()) (void)span_test_support::send_passing_a_descriptor(path, "x", 1);
        });
    // Opened once the flood is running and read after it ends, so it holds the reports of the
    // receives in between.
    span_test_support::stdout_capture err(2);
    std::chrono::milliseconds longest{0};
    const auto start = std::chrono::steady_clock::now();
    // Repeats receives of 100 ms for 1.5 seconds, long enough for the limit of one line a second
    // to come into play more than once.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
        ovra_msg_info_t info;
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(ovra_recv(service, &info, nullptr, 0, 100), -1);
        // The datagrams are single bytes and no valid frames, yet the receive times out instead of
        // giving EBADMSG: a passed descriptor gets a datagram refused before its framing matters.
        EXPECT_EQ(ovra_errno_get(service), ETIMEDOUT);
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - before));
    }
    // The senders have to stop and be joined before path and the flag go out of scope, as they use
    // both by reference.
    flooding.store(false);
    for (std::thread &t : flood) t.join();
    const std::string lines = err.text();
    // Ten times the timeout leaves room for a busy machine, but a receive that started its wait
    // anew after each refusal would run far longer.
    EXPECT_LT(longest, std::chrono::milliseconds(1000)) << "a 100 ms receive took " << longest.count() << " ms";
    EXPECT_GT(ovra_refused_count(service), 10u);
    const auto count = std::count(lines.begin(), lines.end(), '\n');
    EXPECT_GE(count, 1);
    // Lines at about 0 and 1 second make two; the third allows for a run that takes a little
    // longer. One line each would give more than 10, by the count checked above.
    EXPECT_LE(count, 3) << lines;
    // A line also says how many refusals went unreported since the one before, so the limit hides
    // no number.
    EXPECT_THAT(lines, HasSubstr("such since the last line like this)\n"));
}

// The root, realm directory and socket get their modes exactly, whatever the umask.
TEST(Ovra, ModesAreExactWhateverTheUmask) {
    // Left to the umask, 0755 would become 0700 under 077 and 0750 under 027, while 0 would remove
    // nothing from a mode that asked for too much.
    for (const mode_t mask : {mode_t{077}, mode_t{0}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        // The number is written in decimal, so mask 077 gives the directory umask-63; each mask
        // has a root of its own that does not exist yet.
        const std::string root = ovra_runtime_root() + "/umask-" + std::to_string(mask);
        scoped_runtime_root moved(root);
        // Set before the bind, which is the call that creates the root, the realm directory and
        // the socket.
        const mode_t old = umask(mask);
        {
            const std::string realm = fresh_realm();
            handle service(realm);
            // On failure the layer's own description of the problem is printed along with the
            // result.
            ASSERT_EQ(ovra_bind(service, &kAddr), 0) << ovra_bind_problem(service);
            EXPECT_EQ(stat_of(root).st_mode & 07777, 0755u);
            EXPECT_EQ(stat_of(root + "/" + realm).st_mode & 07777, 0700u);
            EXPECT_EQ(stat_of(documented_path(realm, root)).st_mode & 07777, 0600u);
            rmdir((root + "/" + realm).c_str());
        }
        umask(old);
        rmdir(root.c_str());
    }
}

// The root and every directory above it must be trustworthy, as must a symbolic link on the
// way; the service is refused otherwise, and told which directory is wrong and why.
TEST(Ovra, DirectoriesAboveTheRootAreCheckedAndNamed) {
    // Builds real, open and sticky as possible parents of a root, and two links that both lead to
    // real, so that only the link's owner distinguishes them.
    const std::string base = ovra_runtime_root() + "/above";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/open").c_str(), 0755), 0);
    // mkdir's mode passes through the umask, so the write bits for others need a chmod.
    ASSERT_EQ(chmod((base + "/open").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((base + "/sticky").c_str(), 0755), 0);
    ASSERT_EQ(chmod((base + "/sticky").c_str(), 01777), 0);
    ASSERT_EQ(symlink("real", (base + "/mine").c_str()), 0);
    ASSERT_EQ(symlink("real", (base + "/theirs").c_str()), 0);
    // lchown changes the link itself and not the directory behind it. It takes privileges; without
    // them the row that needs the other owner is skipped.
    const bool other_owner = lchown((base + "/theirs").c_str(), span_test_support::kOtherUid,
                                    span_test_support::kOtherGid) == 0;
    struct layout {
        const char *name;
        std::string root;
        // Compared as a whole, so the text must name the very directory at fault: the parent or
        // the link, not the root below it.
        std::string problem;  // "" when the service may start
    } const layouts[] = {
        {"plain", base + "/real/ovra", ""},
        {"through this user's link", base + "/mine/ovra", ""},
        {"under a sticky directory", base + "/sticky/ovra", ""},
        {"under a directory that others may write", base + "/open/ovra",
         base + "/open: others than its owner may write in it, and it is not sticky"},
        {"with a missing parent", base + "/missing/ovra", base + "/missing: No such file or directory"},
        {"through another user's link", base + "/theirs/ovra",
         base + "/theirs: is a symbolic link owned by uid 65534, a user this handle does not trust"},
    };
    for (const layout &l : layouts) {
        SCOPED_TRACE(l.name);
        if (!other_owner && l.root.find("theirs") != std::string::npos) continue;
        // Every root in the table ends in a directory ovra that does not exist yet. The service
        // may create that one, but not a missing parent.
        scoped_runtime_root moved(l.root);
        const std::string realm = fresh_realm();
        handle service(realm), client(realm);
        if (l.problem.empty()) {
            ASSERT_EQ(ovra_bind(service, &kAddr), 0) << ovra_bind_problem(service);
            EXPECT_TRUE(delivers(client, service, 7));
            // Closed here and not by the destructor, because the socket has to be gone before the
            // directories can be removed.
            ovra_close(service);
            rmdir((l.root + "/" + realm).c_str());
            rmdir(l.root.c_str());
            continue;
        }
        EXPECT_EQ(ovra_bind(service, &kAddr), -1);
        // Derives the error from the expected text: a missing parent gives ENOENT, while the
        // directories and links that fail the check give EPERM.
        EXPECT_EQ(ovra_errno_get(service), l.problem.find("No such") != std::string::npos ? ENOENT : EPERM);
        EXPECT_EQ(std::string(ovra_bind_problem(service)), l.problem);
        EXPECT_FALSE(exists(base + "/real/ovra/" + realm)) << "the service made its realm where the link points";
    }
    for (const char *name : {"/mine", "/theirs"}) unlink((base + name).c_str());
    // Goes from the inside out, since rmdir removes only empty directories; the empty name at the
    // end stands for base. Directories already gone make it fail harmlessly.
    for (const char *name : {"/real/ovra", "/open/ovra", "/sticky/ovra", "/real", "/open", "/sticky", ""})
        rmdir((base + name).c_str());
}

// A sender checks a destination once: after that, its messages go to the service that it
// reached even when another socket takes the name; a service that is gone is looked up again.
TEST(Ovra, SenderKeepsTheServiceItReachedUntilThatServiceIsGone) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    // The first delivery makes the sender look up, check and remember the service.
    ASSERT_TRUE(delivers(client, service, 1));
    const std::string path = documented_path(realm);
    // The service goes on living under another name, because renaming the file does not affect the
    // bound socket. The old name is now free for the plain socket below.
    ASSERT_EQ(rename(path.c_str(), (path + ".moved").c_str()), 0);
    const int impostor = bind_raw(path);
    ASSERT_GE(impostor, 0);
    // A lookup by name would reach the plain socket now, so the arrival at the service shows that
    // the sender still uses what it found first.
    EXPECT_TRUE(delivers(client, service, 2));
    char buf[64];
    EXPECT_EQ(recv(impostor, buf, sizeof buf, MSG_DONTWAIT), -1) << "a message went to the new name";
    close(impostor);
    // Both names are removed by hand, so the successor finds the path free and creates its own
    // socket there.
    unlink(path.c_str());
    unlink((path + ".moved").c_str());
    // The service ends; its successor at the name is found.
    ovra_close(service);
    handle successor(realm);
    ASSERT_EQ(ovra_bind(successor, &kAddr), 0);
    // The remembered service is closed, so the sender has to look the name up again, and this one
    // send must succeed without reporting an error first.
    EXPECT_TRUE(delivers(client, successor, 3));
}

// Standard streams closed: no descriptor of the layer takes 0, 1 or 2.
TEST(Ovra, DescriptorsAreNeverTheStandardStreams) {
    // Runs in a child process, since closing the standard streams would take away the output of
    // the test program itself.
    const std::string realm = fresh_realm();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With 0, 1 and 2 free, the system would hand exactly these numbers to the next
        // descriptors opened.
        for (int fd = 0; fd <= 2; ++fd) close(fd);
        std::uint32_t service, client;
        // The child cannot use the test macros with its streams closed, so it reports through its
        // exit status, whose values the last check explains.
        if (ovra_open(realm.c_str(), &service) != 0 || ovra_open(realm.c_str(), &client) != 0) _exit(10);
        // Bind and send are both needed, so that the sockets of a service and of a sender exist
        // when the numbers are checked.
        if (ovra_bind(service, &kAddr) != 0 || ovra_send(client, &kAddr, 1, nullptr, 0, 0, 0, 0) != 0) _exit(11);
        for (int fd = 0; fd <= 2; ++fd)
            if (fcntl(fd, F_GETFD) != -1) _exit(20 + fd);
        // Leaves without running destructors or the test framework's end in the child.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10, 11: the layer failed; 20 + n: descriptor n was taken";
}

}  // namespace
