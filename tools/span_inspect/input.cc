// Reading the input: raw bytes, or hex text a line at a time, each within kMaxInputBytes.
#include "input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inspect_error.h"

namespace span_inspect {
namespace {

// read_input turns the source into an open stream and a display name, then sends the stream down
// one of two paths. The raw path gathers chunks of up to 64 KiB into one vector; the hex path cuts
// each chunk into lines for a hex_reader, whose finish() yields the bytes. Both test the size
// limit before they keep a chunk, and both ask ferror once fread returns 0, because that count
// alone does not tell the end of the input from a failed read.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

[[nodiscard]] std::string too_large(std::string_view what) {
    return "more than " + std::to_string(kMaxInputBytes) + " bytes (" + std::to_string(kMaxInputBytes >> 20) +
           " MiB)" + std::string(what) + ", the most span-inspect reads";
}

[[noreturn]] void cannot_read(const std::string &name) {
    throw malformed_input("cannot read " + name + ": " + std::strerror(errno));
}

// `already` bytes of the input have been read before.
std::vector<std::uint8_t> read_raw(std::FILE *in, const std::string &name, std::size_t already = 0) {
    std::vector<std::uint8_t> data;
    // A file's size is known: refuse it before reading, and read it without regrowing.
    struct stat st {};
    if (::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uintmax_t>(st.st_size) > kMaxInputBytes) throw malformed_input(name + ": " + too_large(""));
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t chunk[kChunkBytes];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        if (n > kMaxInputBytes - already - data.size()) throw malformed_input(name + ": " + too_large(""));
        data.insert(data.end(), chunk, chunk + n);
    }
    if (std::ferror(in)) cannot_read(name);
    return data;
}

// Hands the reader each line as it arrives; only a line that runs over the end of a chunk is
// copied. `first` is text already read from `in`.
std::vector<std::uint8_t> read_hex(std::FILE *in, const std::string &name, std::string_view first = {}) {
    hex_reader reader;
    std::string partial;
    const auto in_input = [&name](const malformed_input &e) { return malformed_input(name + ": " + e.what()); };
    char chunk[kChunkBytes];
    std::size_t total = 0;
    const auto add_text = [&](std::string_view text) {
        total += text.size();
        if (total > kMaxInputBytes) throw malformed_input(too_large(" of hex text"));
        for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
            if (partial.empty()) {
                reader.add_line(text.substr(0, end));
            } else {
                partial.append(text.substr(0, end));
                reader.add_line(partial);
                partial.clear();
            }
        }
        partial.append(text);
    };
    std::size_t n;
    try {
        add_text(first);
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) add_text(std::string_view(chunk, n));
    } catch (const malformed_input &e) {
        throw in_input(e);
    }
    if (std::ferror(in)) cannot_read(name);
    try {
        if (!partial.empty()) reader.add_line(partial);
        return reader.finish();
    } catch (const malformed_input &e) {
        throw in_input(e);
    }
}

// Raw or hex, as the first chunk shows: hex text holds no zero byte and begins with no line
// feed; raw bytes are kept as they came.
std::vector<std::uint8_t> read_detected(std::FILE *in, const std::string &name) {
    std::vector<char> first(kChunkBytes);
    const std::size_t n = std::fread(first.data(), 1, first.size(), in);
    if (std::ferror(in)) cannot_read(name);
    const std::string_view text(first.data(), n);
    if (!text.empty() && (text.front() == '\n' || text.find('\0') != std::string_view::npos)) {
        std::vector<std::uint8_t> data(text.begin(), text.end());
        const std::vector<std::uint8_t> rest = read_raw(in, name, data.size());
        data.insert(data.end(), rest.begin(), rest.end());
        return data;
    }
    return read_hex(in, name, text);
}

}  // namespace

bool reads_stdin(const input_source &source) { return source.path.empty() || source.path == "-"; }

std::string name_of(const input_source &source) { return reads_stdin(source) ? "standard input" : source.path; }

std::vector<std::uint8_t> read_input(const input_source &source) {
    const std::string name = name_of(source);
    file_ptr file(nullptr, std::fclose);
    if (reads_stdin(source)) {
        if (::isatty(STDIN_FILENO))
            std::fprintf(stderr, "span-inspect: reading %sfrom standard input (end it with Ctrl-D)\n",
                         source.format == input_format::hex ? "hex " : "");
        file = file_ptr(stdin, [](std::FILE *) { return 0; });
    } else {
        file = file_ptr(std::fopen(source.path.c_str(), "rb"), std::fclose);
        if (!file) throw malformed_input("cannot open " + source.path + ": " + std::strerror(errno));
    }
    switch (source.format) {
    case input_format::hex:
        return read_hex(file.get(), name);
    case input_format::detect:
        return read_detected(file.get(), name);
    case input_format::raw:
        break;
    }
    return read_raw(file.get(), name);
}

}  // namespace span_inspect
