// A private directory of a test's own, removed with everything in it when the object goes: the
// tests' logs, sockets, samples and runtime roots live in one, never in the machine's own places.
#ifndef TESTS_SUPPORT_SCRATCH_DIR_H
#define TESTS_SUPPORT_SCRATCH_DIR_H

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace span_test {

class scratch_dir {
  public:
    // A new directory "<base>/<prefix>.XXXXXX", base being $TMPDIR (or /tmp) unless given; path()
    // is empty if it could not be made.
    explicit scratch_dir(std::string_view prefix, std::string_view base = {}) {
        std::string pattern(base);
        if (pattern.empty()) {
            const char *tmp = std::getenv("TMPDIR");
            pattern = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        }
        pattern.append("/").append(prefix).append(".XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~scratch_dir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;

    [[nodiscard]] const std::string &path() const { return path_; }
    // The path of `name` inside the directory; nothing is made there.
    [[nodiscard]] std::string name(std::string_view name) const { return path_ + "/" + std::string(name); }
    // A file `name` in the directory holding `content`; its path.
    std::string file(std::string_view name, std::string_view content) const {
        const std::string at = this->name(name);
        std::ofstream(at, std::ios::binary | std::ios::trunc) << content;
        return at;
    }
    std::string file(std::string_view name, const std::vector<std::uint8_t> &content) const {
        return file(name, std::string_view(reinterpret_cast<const char *>(content.data()), content.size()));
    }

  private:
    std::string path_;
};

}  // namespace span_test

#endif  // TESTS_SUPPORT_SCRATCH_DIR_H
