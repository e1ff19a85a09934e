// What the tests that use the real messaging layer share: a runtime root of the test process's
// own, and a child process that runs as another user.
//
// Including this header gives the process a fresh runtime root under /tmp, named in
// OVRA_RUNTIME_DIR before the first test and removed after the last, so that no test touches
// /run/ovra and runs in parallel (of this checkout or another) never meet. It is mode 0755, as
// /run/ovra is, so that processes of other users reach exactly what the realms' directories
// let them reach.
#ifndef SPAN_TESTS_SUPPORT_OVRA_TEST_SUPPORT_H
#define SPAN_TESTS_SUPPORT_OVRA_TEST_SUPPORT_H

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

namespace span_test_support {

// The environment that makes and removes the runtime root, registered once per process by the
// definition below, whichever of the test's sources include this header.
::testing::Environment *new_runtime_root_environment();
inline ::testing::Environment *const kRuntimeRootEnvironment =
    ::testing::AddGlobalTestEnvironment(new_runtime_root_environment());

// The process's runtime root.
const std::string &ovra_runtime_root();

// Points OVRA_RUNTIME_DIR at another directory for one scope.
class scoped_runtime_root {
  public:
    explicit scoped_runtime_root(const std::string &dir);
    ~scoped_runtime_root();
    scoped_runtime_root(const scoped_runtime_root &) = delete;
    scoped_runtime_root &operator=(const scoped_runtime_root &) = delete;
};

// The user and group that the other user's processes run as ("nobody", "nogroup").
inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

// Whether this process may start processes of another user (it runs as root); when it may not,
// the reason for a skipped test.
bool can_run_as_other_user(std::string &why_not);

// Makes this process (a child forked for it) one of kOtherUid and kOtherGid; false if it could
// not.
bool become_other_user();

// Runs `body` in a child process whose user and group are kOtherUid and kOtherGid, and returns
// the child's exit status: what `body` returned, or -1 if it did not end normally (or could not
// become that user: 125).
int run_as_other_user(const std::function<int()> &body);

// Sends `bytes` bytes at `data` as one datagram to the socket at `path`, from a socket of its
// own that it passes along as a descriptor (SCM_RIGHTS): a datagram that every service refuses.
// The bytes sent, or -1 with errno.
long send_passing_a_descriptor(const std::string &path, const void *data, std::size_t bytes);

}  // namespace span_test_support

#endif  // SPAN_TESTS_SUPPORT_OVRA_TEST_SUPPORT_H
