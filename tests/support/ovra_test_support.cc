// The test process's own messaging runtime root, and children that run as another user.
#include "ovra_test_support.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ovra/ovra.h"
#include "scratch_dir.h"

namespace span_test_support {
namespace {

// Empty until SetUp has run, then fixed for the rest of the process, so scoped_runtime_root can
// put it back at any time during the tests.
std::string g_root;

class runtime_root_environment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Short, so that every realm's paths fit under it (ovra.h).
        root_ = std::make_unique<span_test::scratch_dir>("ovra-test", "/tmp");
        ASSERT_FALSE(root_->path().empty()) << std::strerror(errno);
        // mkdtemp makes the directory with mode 0700, which would stop a child of kOtherUid at the
        // root itself.
        ASSERT_EQ(chmod(root_->path().c_str(), 0755), 0);
        g_root = root_->path();
        ASSERT_EQ(setenv(OVRA_RUNTIME_DIR_ENV, g_root.c_str(), 1), 0);
    }
    void TearDown() override { root_.reset(); }

  private:
    std::unique_ptr<span_test::scratch_dir> root_;
};

}  // namespace

::testing::Environment *new_runtime_root_environment() { return new runtime_root_environment; }

const std::string &ovra_runtime_root() { return g_root; }

scoped_runtime_root::scoped_runtime_root(const std::string &dir) { setenv(OVRA_RUNTIME_DIR_ENV, dir.c_str(), 1); }
// Goes back to g_root rather than to the value found at construction, so the end of a nested scope
// also ends the outer one's setting.
scoped_runtime_root::~scoped_runtime_root() { setenv(OVRA_RUNTIME_DIR_ENV, g_root.c_str(), 1); }

bool can_run_as_other_user(std::string &why_not) {
    if (geteuid() == 0) return true;
    why_not = "needs root, to start a process of uid " + std::to_string(kOtherUid) + " (runs as root in CI)";
    return false;
}

// The order matters: setgroups and setgid need the privilege that setuid gives up. Clearing the
// supplementary groups keeps the child from reaching files through root's groups.
bool become_other_user() { return setgroups(0, nullptr) == 0 && setgid(kOtherGid) == 0 && setuid(kOtherUid) == 0; }

int run_as_other_user(const std::function<int()> &body) {
    // Output still buffered at the fork would be copied into the child, where a flush in `body`
    // would print it a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    // _exit skips the exit handlers and static destructors inherited from the parent. Only the low
    // 8 bits of the result survive, so a `body` that returns 256 reads as 0.
    if (pid == 0) _exit(become_other_user() ? body() : 125);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long send_passing_a_descriptor(const std::string &path, const void *data, std::size_t bytes) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    std::snprintf(name.sun_path, sizeof name.sun_path, "%s", path.c_str());
    iovec part = {const_cast<void *>(data), bytes};
    // CMSG_SPACE counts the padding after the descriptor and sizes the buffer; CMSG_LEN below
    // leaves it out. The alignment lets the bytes be used as a cmsghdr.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_name = &name;
    msg.msg_namelen = sizeof name;
    msg.msg_iov = &part;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    const long sent = sendmsg(fd, &msg, MSG_DONTWAIT);
    // close may change errno, and the caller reads sendmsg's error from it.
    const int error = errno;
    close(fd);
    errno = error;
    return sent;
}

}  // namespace span_test_support
