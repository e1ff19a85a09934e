// What the code under test prints on standard output (or standard error), captured at the
// descriptor, so that printf from the library (its own FILE buffer flushed first) is caught as
// well.
#ifndef SPAN_TESTS_SUPPORT_STDOUT_CAPTURE_H
#define SPAN_TESTS_SUPPORT_STDOUT_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <string>

namespace span_test_support {

// Captures descriptor `fd` (standard output unless told) from construction until text() (or
// destruction).
class stdout_capture {
  public:
    explicit stdout_capture(int fd = 1) : fd_(fd) {
        std::fflush(nullptr);
        saved_ = dup(fd_);
        file_ = std::tmpfile();
        if (saved_ >= 0 && file_ != nullptr) dup2(fileno(file_), fd_);
    }
    ~stdout_capture() {
        restore();
        if (file_ != nullptr) std::fclose(file_);
    }
    stdout_capture(const stdout_capture &) = delete;
    stdout_capture &operator=(const stdout_capture &) = delete;

    // Ends the capture and returns everything printed meanwhile.
    std::string text() {
        restore();
        std::string out;
        if (file_ == nullptr) return out;
        std::rewind(file_);
        char buf[256];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    int fd_;
    int saved_ = -1;
    std::FILE *file_ = nullptr;
};

}  // namespace span_test_support

#endif  // SPAN_TESTS_SUPPORT_STDOUT_CAPTURE_H
