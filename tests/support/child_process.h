// A tool run as a child process, as a user runs it: its argv (a generated command's start, the
// emulator's words first when cross-compiling, then the arguments), its standard output and
// standard error read through pipes, its exit status. Killed, if still running, when the object
// goes.
#ifndef TESTS_SUPPORT_CHILD_PROCESS_H
#define TESTS_SUPPORT_CHILD_PROCESS_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace span_test {

class child_process {
  public:
    // With `merged`, standard error goes into the same pipe as standard output, in the order
    // the child wrote them, and err() stays empty.
    enum class streams { separate, merged };

    child_process(std::vector<const char *> command, const std::vector<std::string> &args,
                  streams how = streams::separate) {
        int out[2], err[2] = {-1, -1};
        if (pipe(out) != 0 || (how == streams::separate && pipe(err) != 0)) return;
        for (const std::string &arg : args) command.push_back(arg.c_str());
        command.push_back(nullptr);
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(how == streams::separate ? err[1] : out[1], 2);
            for (const int fd : {out[0], out[1], err[0], err[1]})
                if (fd >= 0) close(fd);
            execvp(command[0], const_cast<char *const *>(command.data()));
            std::fprintf(stderr, "exec %s: %s\n", command[0], std::strerror(errno));
            _exit(127);
        }
        close(out[1]);
        fds_[0] = out[0];
        if (err[1] >= 0) close(err[1]);
        fds_[1] = err[0];
    }
    ~child_process() {
        kill_now();
        for (const int fd : fds_)
            if (fd >= 0) close(fd);
    }
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    // Ends the child at once, as a crash would, and waits until it is gone.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    void signal(int number) {
        if (pid_ > 0) kill(pid_, number);
    }

    // Reads until standard output holds `text` (true), or the output ends or time is up.
    bool wait_for(const std::string &text, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out_.find(text) == std::string::npos)
            if (!read_some(deadline)) return false;
        return true;
    }
    // Reads what the child prints during `period`, so that it never waits for the test.
    void pump(std::chrono::milliseconds period) {
        const auto deadline = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < deadline && read_some(deadline)) {
        }
    }
    // Reads both streams to their end and returns the exit status (-1 if it did not exit).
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
    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }

  private:
    // Reads what is there on either stream; false once both have ended or time is up.
    bool read_some(std::chrono::steady_clock::time_point deadline) {
        if (fds_[0] < 0 && fds_[1] < 0) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        if (left.count() <= 0 || poll(p, 2, static_cast<int>(left.count())) <= 0) return false;
        for (int i = 0; i < 2; ++i) {
            if (p[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds_[i], buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds_[i]);
                fds_[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    std::string out_, err_;
};

}  // namespace span_test

#endif  // TESTS_SUPPORT_CHILD_PROCESS_H
