// The messaging service layer: delivery, the documented socket names and framing, the errors
// that it records, never blocking. Every test uses realms of its own (pid and a counter), so
// that tests run in parallel never meet.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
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

namespace {

using bytes = std::vector<std::uint8_t>;

// The counter is a shared atomic, so two calls never get the same number even from different
// threads. In process 4711 the first two calls give ovra-test-4711-0 and ovra-test-4711-1, which
// is how a test gets two separate realms.
std::string fresh_realm() {
    static std::atomic<int> counter{0};
    return "ovra-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// An open handle, closed at the end of the test.
class handle {
  public:
    // A failed open leaves ok_ false and h_ at its invalid initial value, so the destructor closes
    // nothing and the test's own checks report the failure.
    explicit handle(const std::string &realm) { ok_ = ovra_open(realm.c_str(), &h_) == 0; }
    ~handle() {
        // The result is ignored on purpose of the tests that close a handle themselves: a second
        // close only returns -1, as HandlesThatAreNotOpen checks.
        if (ok_) ovra_close(h_);
    }
    // A copy would own the same handle number, and both destructors would close it.
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    bool ok() const { return ok_; }
    std::uint32_t get() const { return h_; }
    // The implicit conversion lets a test pass the object straight to the ovra_ functions, which
    // take the plain number.
    operator std::uint32_t() const { return h_; }

  private:
    std::uint32_t h_ = OVRA_INVALID_HANDLE;
    bool ok_ = false;
};

// In a service name each word is written as eight lower-case hex digits, so this address reads
// fe000001.00000044.
constexpr ovra_addr_t kAddr = {0xFE000001u, 0x00000044u};

// The documented name of a service, built here from the header's description.
sockaddr_un documented_name(const std::string &realm, const char *words, socklen_t &len) {
    // Zeroing the structure first supplies both the leading and the closing zero byte around the
    // copied text.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string text = "ovra:" + realm + ":" + words;
    std::memcpy(a.sun_path + 1, text.data(), text.size());  // sun_path[0] and the end stay 0
    // An abstract socket name is every byte that the length covers, so the closing zero counts and
    // a length one off would name another socket. With realm r the text has 5 + 1 + 1 + 17 = 24
    // bytes, and 26 bytes of sun_path are counted.
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size() + 1);
    return a;
}

// Sends one message with a distinct value in every field, so that two swapped fields would show on
// the receiving side.
TEST(Ovra, DeliversOneMessageWithItsOpcodeArgumentsAndPayload) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_TRUE(service.ok() && client.ok());
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    const char text[] = "hello, service";
    // sizeof counts the terminator, so 15 bytes travel for 14 characters. That is what lets the
    // received buffer be compared as a C string below.
    ASSERT_EQ(ovra_send(client, &kAddr, 340, text, sizeof text, 0xA1B2C3D4u, 7, 8), 0);

    ovra_msg_info_t info{};
    char got[64] = {};
    ASSERT_EQ(ovra_recv(service, &info, got, sizeof got, 5000), static_cast<std::int32_t>(sizeof text));
    EXPECT_EQ(info.opcode, 340u);
    EXPECT_EQ(info.arg, 0xA1B2C3D4u);
    EXPECT_EQ(info.arg7, 7u);
    EXPECT_EQ(info.arg8, 8u);
    EXPECT_EQ(info.length, sizeof text);
    EXPECT_STREQ(got, text);
    // Zero means that no failure was ever recorded on this handle.
    EXPECT_EQ(ovra_errno_get(client), 0);
}

// A null payload is valid as long as its length is 0. The receive then returns 0, which is a
// delivered message and not a failure; failures give -1.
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
    // The pattern makes neighbouring bytes differ and repeats only every 256 bytes, because 13 is
    // odd. Byte 20, for instance, is 260 mod 256 = 4, so shifted or truncated data does not
    // compare equal.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
    ASSERT_EQ(ovra_send(client, &kAddr, 2, big.data(), OVRA_MAX_PAYLOAD, 0, 0, 0), 0) << ovra_errno_get(client);
    bytes got(OVRA_MAX_PAYLOAD);
    ovra_msg_info_t info{};
    ASSERT_EQ(ovra_recv(service, &info, got.data(), OVRA_MAX_PAYLOAD, 5000), static_cast<std::int32_t>(OVRA_MAX_PAYLOAD));
    EXPECT_EQ(got, big);

    // One byte over the limit must be refused on its length alone: the buffer holds just
    // OVRA_MAX_PAYLOAD bytes, so the test relies on the payload not being read first.
    EXPECT_EQ(ovra_send(client, &kAddr, 2, big.data(), OVRA_MAX_PAYLOAD + 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(client), EMSGSIZE);
}

// The socket name and the framing, as the header documents them, seen from a plain socket.
TEST(Ovra, WireNameAndBigEndianFraming) {
    const std::string realm = fresh_realm();
    socklen_t len;
    const sockaddr_un name = documented_name(realm, "fe000001.00000044", len);
    const int raw = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(raw, 0);
    // The plain socket takes the service's place and has to be bound before the client sends, or
    // the send would be refused.
    ASSERT_EQ(bind(raw, reinterpret_cast<const sockaddr *>(&name), len), 0) << std::strerror(errno);

    handle client(realm);
    const std::uint8_t payload[] = {0xDE, 0xAD, 0xBE};
    ASSERT_EQ(ovra_send(client, &kAddr, 0x154u, payload, sizeof payload, 0x01020304u, 0x05060708u, 0x090A0B0Cu), 0);
    std::uint8_t got[64];
    // This receive has no timeout, but it does not wait: a local datagram is in the receiver's
    // queue once the send has succeeded.
    const ssize_t n = recv(raw, got, sizeof got, 0);
    close(raw);
    // The 27 expected bytes are a header of 24, six big-endian words, and the payload of 3. Opcode
    // 0x154 is the 340 that other tests use.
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

TEST(Ovra, AbsentServiceIsConnectionRefused) {
    handle client(fresh_realm());
    ASSERT_TRUE(client.ok());
    // The handle reads 0 before its first failure, so the error checked below comes from the send.
    EXPECT_EQ(ovra_errno_get(client), 0);
    EXPECT_EQ(ovra_send(client, &kAddr, 340, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(client), ECONNREFUSED);
}

// A successful call does not reset the recorded error. Callers therefore have to look at the
// return value first and ask for the error only after a failure.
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
    // Each variant changes one word by one, to 00000045 or fe000002, so a lookup that ignored
    // either word would reach the service and fail the test.
    const ovra_addr_t other_word1 = {kAddr.word0, kAddr.word1 + 1};
    const ovra_addr_t other_word0 = {kAddr.word0 + 1, kAddr.word1};
    EXPECT_EQ(ovra_send(client, &other_word1, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_send(client, &other_word0, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(client), ECONNREFUSED);
    ovra_msg_info_t info;
    // A timeout of 0 only looks at the queue: with nothing there the call fails at once with
    // ETIMEDOUT.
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
    // The limit ends the loop if the queue never fills; r is then still 0 and the assertion below
    // fails. The break comes before the increment, so sent counts the accepted messages only.
    for (; sent < 100000; ++sent) {
        r = ovra_send(client, &kAddr, 1, "0123456789", 10, 0, 0, 0);
        if (r != 0) break;
    }
    // Cancels the pending alarm, which would otherwise end the whole test process during a later
    // test.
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
    // Equal counts show that the refused send left nothing in the queue and that no accepted
    // message was dropped.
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
    // The lower bound allows 10 ms less than the requested 100 ms for timer rounding, and the
    // upper bound is wide so that a loaded machine does not fail the test.
    EXPECT_GE(took, std::chrono::milliseconds(90));
    EXPECT_LT(took, std::chrono::seconds(10));
}

// A receive into a buffer that is too short fails, yet it fills in the message's fields, copies
// what fits and removes the message from the queue.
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
    // The length reported is that of the whole payload, 10, not the 4 bytes copied, so a caller
    // can tell how much room was needed.
    EXPECT_EQ(info.length, 10u);
    EXPECT_EQ(std::memcmp(buf, "0123", 4), 0);
    // Getting the second message here proves that the first is gone: a caller cannot retry it with
    // a larger buffer.
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), 2);
    EXPECT_EQ(info.opcode, 6u);
}

TEST(Ovra, DatagramOfAnotherFramingIsRejected) {
    const std::string realm = fresh_realm();
    handle service(realm), client(realm);
    ASSERT_EQ(ovra_bind(service, &kAddr), 0);
    socklen_t len;
    const sockaddr_un name = documented_name(realm, "fe000001.00000044", len);
    const int raw = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // These 13 bytes are shorter than the 24-byte header and do not begin with the four marker
    // bytes.
    ASSERT_EQ(sendto(raw, "not a message", 13, 0, reinterpret_cast<const sockaddr *>(&name), len), 13);
    std::uint8_t wrong_length[OVRA_FRAME_HEADER_BYTES + 2] = {0x4F, 0x56, 0x52, 0x41};
    // Byte 23 is the last, least significant byte of the big-endian length word at bytes 20 to 23.
    wrong_length[23] = 5;  // says 5 payload bytes, carries 2
    ASSERT_EQ(sendto(raw, wrong_length, sizeof wrong_length, 0, reinterpret_cast<const sockaddr *>(&name), len),
              static_cast<ssize_t>(sizeof wrong_length));
    close(raw);
    ASSERT_EQ(ovra_send(client, &kAddr, 9, "ok", 2, 0, 0, 0), 0);
    ovra_msg_info_t info{};
    char buf[16];
    // Each malformed datagram costs one failed receive with EBADMSG and is consumed by it, so the
    // third call reaches the valid message.
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), -1);
    EXPECT_EQ(ovra_errno_get(service), EBADMSG);
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), -1);
    EXPECT_EQ(ovra_errno_get(service), EBADMSG);
    EXPECT_EQ(ovra_recv(service, &info, buf, sizeof buf, 5000), 2);
    EXPECT_EQ(info.opcode, 9u);
}

TEST(Ovra, OneServicePerAddressAndOneAddressPerHandle) {
    const std::string realm = fresh_realm();
    handle first(realm), second(realm);
    ASSERT_EQ(ovra_bind(first, &kAddr), 0);
    EXPECT_EQ(ovra_bind(second, &kAddr), -1);
    EXPECT_EQ(ovra_errno_get(second), EADDRINUSE);
    const ovra_addr_t other = {1, 2};
    // A handle that already serves an address cannot take another, even a free one; the error is
    // EINVAL, not EADDRINUSE.
    EXPECT_EQ(ovra_bind(first, &other), -1);
    EXPECT_EQ(ovra_errno_get(first), EINVAL);
    // Closing the service frees its address at once.
    ASSERT_EQ(ovra_close(first), 0);
    EXPECT_EQ(ovra_bind(second, &kAddr), 0);
}

TEST(Ovra, BadArguments) {
    const std::string realm = fresh_realm();
    handle h(realm);
    EXPECT_EQ(ovra_send(h, nullptr, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(h), EINVAL);
    // A null payload with a length of 1 is refused, while EmptyPayload shows that null with length
    // 0 is accepted.
    EXPECT_EQ(ovra_send(h, &kAddr, 1, nullptr, 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(h), EINVAL);
    EXPECT_EQ(ovra_bind(h, nullptr), -1);
    ovra_msg_info_t info;
    EXPECT_EQ(ovra_recv(h, &info, nullptr, 0, 0), -1) << "the handle serves nothing";
    EXPECT_EQ(ovra_errno_get(h), EINVAL);
    std::uint32_t out;
    EXPECT_EQ(ovra_open("no spaces", &out), -1);
    // A failed open yields no handle that could record the error, so it is reported through errno.
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ovra_open(std::string(OVRA_REALM_MAX + 1, 'r').c_str(), &out), -1);
    EXPECT_EQ(ovra_open("fine", nullptr), -1);
    // Exactly OVRA_REALM_MAX characters are accepted, the counterpart of the refused length one
    // above it.
    ASSERT_EQ(ovra_open(std::string(OVRA_REALM_MAX, 'r').c_str(), &out), 0);
    EXPECT_EQ(ovra_close(out), 0);
    ASSERT_EQ(ovra_open(nullptr, &out), 0) << "the default realm";
    EXPECT_EQ(ovra_close(out), 0);
}

// Covers the invalid handle, a number out of range and a handle already closed. Asking for the
// error of such a handle gives EBADF itself.
TEST(Ovra, HandlesThatAreNotOpen) {
    EXPECT_EQ(ovra_errno_get(OVRA_INVALID_HANDLE), EBADF);
    EXPECT_EQ(ovra_errno_get(OVRA_MAX_HANDLES + 1), EBADF);
    EXPECT_EQ(ovra_send(OVRA_INVALID_HANDLE, &kAddr, 1, "x", 1, 0, 0, 0), -1);
    std::uint32_t h;
    ASSERT_EQ(ovra_open(fresh_realm().c_str(), &h), 0);
    ASSERT_EQ(ovra_close(h), 0);
    EXPECT_EQ(ovra_close(h), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(ovra_send(h, &kAddr, 1, "x", 1, 0, 0, 0), -1);
    EXPECT_EQ(ovra_errno_get(h), EBADF);
}

// The count is exact only if no other handle is open in the process, which holds because the
// earlier tests close theirs.
TEST(Ovra, AtMostMaxHandles) {
    std::vector<std::uint32_t> open;
    std::uint32_t h;
    while (open.size() <= OVRA_MAX_HANDLES && ovra_open(fresh_realm().c_str(), &h) == 0) open.push_back(h);
    // Saved at once, because the checks that follow may run library calls that change errno.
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
            // A failure gives -1, which is not sizeof id either, so a timeout of 10 seconds ends
            // the thread instead of hanging the test; the missing messages then show in the final
            // count.
            if (ovra_recv(service, &info, &id, sizeof id, 10000) != sizeof id) return;
            if (id < seen.size()) ++seen[id];
            ++n;
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Numbers run from 0 to 799 without overlap: thread 2 sends 400 to 599, and its
                // message 5 is 405.
                const std::uint32_t id = static_cast<std::uint32_t>(t * kEach + i);
                // A full queue is expected when the senders outrun the receiver, so EAGAIN is
                // retried after a short pause. Other errors end this sender.
                while (ovra_send(client, &kAddr, 3, &id, sizeof id, 0, 0, 0) != 0) {
                    if (ovra_errno_get(client) != EAGAIN) return;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        });
    }
    for (auto &s : senders) s.join();
    receiver.join();
    // Counts the entries that are exactly 1: a lost message leaves a 0 and a repeated one a 2, and
    // either makes the total fall short of 800.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kEach);
}

}  // namespace
