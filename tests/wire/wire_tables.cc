// wire_tables: the descriptor tables of a built libspan_utils.so, read through its exported
// symbols, as the lines of abi/wire.txt; and their judgement against that baseline.
//
//   wire_tables dump LIBRARY EXPORTS            prints the baseline that LIBRARY's tables make
//   wire_tables check LIBRARY EXPORTS BASELINE  fails (status 1) on a change that breaks peers
//
// EXPORTS is abi/exports.txt: its names that end in _tbl are the tables. Status 2: a library,
// a table or a baseline that cannot be read.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tlvu/tlvu.h"
#include "wire_format.h"

namespace {

// A table longer than this is no table: the terminator was missed.
constexpr std::size_t kMaxEntries = 4096;

struct unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[nodiscard]] std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw unreadable("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[nodiscard]] std::vector<std::string> table_symbols(const std::string &exports_path) {
    std::vector<std::string> names;
    std::istringstream lines(read_text(exports_path));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("span_") && line.ends_with("_tbl")) names.push_back(line);
    if (names.empty()) throw unreadable(exports_path + " names no descriptor table");
    return names;
}

// The exported symbol that begins exactly at `table`.
[[nodiscard]] std::string symbol_of(const tlvu_table_t *table, const std::string &user, std::uint32_t number) {
    Dl_info info{};
    if (dladdr(table, &info) == 0 || info.dli_sname == nullptr || info.dli_saddr != table)
        throw unreadable(user + " field " + std::to_string(number) +
                         " points at a nested table that the library does not export");
    return info.dli_sname;
}

[[nodiscard]] std::vector<span_wire::entry> read_tables(const std::string &library, const std::string &exports) {
    void *handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) throw unreadable("cannot load " + library + ": " + dlerror());
    std::vector<span_wire::entry> out;
    for (const std::string &name : table_symbols(exports)) {
        const auto *table = static_cast<const tlvu_table_t *>(dlsym(handle, name.c_str()));
        if (table == nullptr) throw unreadable(library + " does not export " + name);
        std::size_t i = 0;
        for (; i < kMaxEntries && table->fields[i].field_num != TLVU_FIELD_END; ++i) {
            const tlvu_field_desc_t &e = table->fields[i];
            out.push_back({name, e.field_num, e.kind, e.elem_size, e.total_size,
                           e.nested == nullptr ? "-" : symbol_of(e.nested, name, e.field_num)});
        }
        if (i == kMaxEntries) throw unreadable(name + " has no terminator entry");
    }
    // The library stays loaded: the nested tables' names point into it.
    return out;
}

constexpr char kBaselineHead[] =
    "# The wire format of libspan_utils.so's exported descriptor tables, as built: one line per\n"
    "# field entry, each table's in rising field number:\n"
    "#   <table symbol> <field number> <kind> <element size> <total size> <nested table symbol or ->\n"
    "# The wire_compatible test fails a build whose tables break a peer of this version (the rules:\n"
    "# platform/tlvu/tlvu.h, \"Evolution: peers of another version\"). After a compatible change\n"
    "# (a new field), scripts/wire-baseline.sh rewrites this file from the built library.\n";

int check(const std::string &library, const std::string &exports, const std::string &baseline_path) {
    const std::vector<span_wire::entry> baseline = span_wire::parse(read_text(baseline_path));
    const std::vector<span_wire::entry> build = read_tables(library, exports);
    const span_wire::verdict v = span_wire::compare(baseline, build);
    for (const std::string &line : v.additions) std::printf("addition: %s\n", line.c_str());
    for (const std::string &line : v.breaking) std::fprintf(stderr, "breaking: %s\n", line.c_str());
    if (!v.breaking.empty()) {
        std::fprintf(stderr,
                     "%zu changes against %s break peers of its version (the rules: platform/tlvu/tlvu.h, "
                     "\"Evolution: peers of another version\")\n",
                     v.breaking.size(), baseline_path.c_str());
        return 1;
    }
    std::printf("the %zu field entries of the build's tables keep the wire format of %s%s\n", build.size(),
                baseline_path.c_str(),
                v.additions.empty() ? "" : ", with the additions above (scripts/wire-baseline.sh takes them in)");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "dump") {
            std::fputs(kBaselineHead, stdout);
            std::fputs(span_wire::format(read_tables(args[1], args[2])).c_str(), stdout);
            return 0;
        }
        if (args.size() == 4 && args[0] == "check") return check(args[1], args[2], args[3]);
        std::fputs("usage: wire_tables dump LIBRARY EXPORTS | check LIBRARY EXPORTS BASELINE\n", stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wire_tables: %s\n", e.what());
    }
    return 2;
}
