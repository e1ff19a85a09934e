// The messaging layer's cost per message: one cleanup request sent by the library's sender
// through the real layer and received by a service in the same thread, beside the same
// 40-byte datagram (the layer's 24-byte header and the 16-byte payload) through a raw AF_UNIX
// socket pair, timed in the same run; the ratio is the layer's overhead. Run with
// `--messages N ovra|raw` instead, it sends and receives N messages untimed, for a count of
// the system calls per message (scripts/bench-messaging.sh runs it under strace -c).
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ovra/ovra.h"
#include "span_utils.h"

namespace {

constexpr std::size_t kDatagramBytes = OVRA_FRAME_HEADER_BYTES + SPAN_FV_PORT_CLEANUP_MSG_BYTES;

// A service and a sender in a runtime root and realm of the benchmark's own.
class messaging_pair {
  public:
    messaging_pair() {
        char dir[] = "/tmp/span-bench-ovra.XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        root_ = dir;
        setenv(OVRA_RUNTIME_DIR_ENV, (root_ + "/run").c_str(), 1);
        const std::string realm = "bench-" + std::to_string(getpid());
        const ovra_addr_t dest = {SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1};
        if (ovra_open(realm.c_str(), &service_) != 0 || ovra_bind(service_, &dest) != 0 ||
            ovra_open(realm.c_str(), &sender_) != 0)
            std::abort();
    }
    ~messaging_pair() {
        ovra_close(sender_);
        ovra_close(service_);
        const std::string cleanup = "rm -rf '" + root_ + "'";
        if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", root_.c_str());
    }
    messaging_pair(const messaging_pair &) = delete;
    messaging_pair &operator=(const messaging_pair &) = delete;

    // One request there and back; false if either side failed.
    bool round_trip() {
        const span_fv_port_req_t req = {1, 2, 3, 4};
        ovra_msg_info_t info;
        unsigned char payload[SPAN_FV_PORT_CLEANUP_MSG_BYTES];
        return span_send_fv_port_cleanup_req(sender_, &req, 0) == 0 &&
               ovra_recv(service_, &info, payload, sizeof payload, 0) == SPAN_FV_PORT_CLEANUP_MSG_BYTES;
    }

  private:
    std::string root_;
    std::uint32_t service_ = OVRA_INVALID_HANDLE, sender_ = OVRA_INVALID_HANDLE;
};

// The same datagram through a connected AF_UNIX pair: the floor that the layer is held to.
class raw_pair {
  public:
    raw_pair() {
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds_) != 0) std::abort();
        std::memset(out_, 0x5A, sizeof out_);
    }
    ~raw_pair() {
        close(fds_[0]);
        close(fds_[1]);
    }
    raw_pair(const raw_pair &) = delete;
    raw_pair &operator=(const raw_pair &) = delete;

    bool round_trip() {
        unsigned char in[kDatagramBytes];
        return send(fds_[0], out_, sizeof out_, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof out_) &&
               recv(fds_[1], in, sizeof in, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof in);
    }

  private:
    int fds_[2] = {-1, -1};
    unsigned char out_[kDatagramBytes];
};

template <class Pair>
void BM_SendAndReceive(benchmark::State &state) {
    Pair pair;
    for (auto _ : state) {
        if (!pair.round_trip()) {
            state.SkipWithError("a message was not sent or not received");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_SendAndReceive, raw_pair)->Name("messaging/raw_socketpair_40_bytes");
BENCHMARK_TEMPLATE(BM_SendAndReceive, messaging_pair)->Name("messaging/ovra_cleanup_request");

template <class Pair>
int run_untimed(long messages) {
    Pair pair;
    // The first message reaches the destination (its checks); the steady state follows.
    for (long i = 0; i < messages; ++i)
        if (!pair.round_trip()) return 1;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--messages") == 0) {
        const long messages = std::strtol(argv[2], nullptr, 10);
        if (std::strcmp(argv[3], "ovra") == 0) return run_untimed<messaging_pair>(messages);
        if (std::strcmp(argv[3], "raw") == 0) return run_untimed<raw_pair>(messages);
        std::fprintf(stderr, "usage: %s [--messages N ovra|raw | benchmark options]\n", argv[0]);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
