// span_strerror and span_utils_version as a client sees them. The codes that must be named are
// read from the headers that define them, so that a code added to a header without a name
// fails here; the error numbers are checked against the C library of the target that runs the
// test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "span_utils.h"

#if SPAN_UTILS_VERSION < SPAN_UTILS_VERSION_NUMBER(1, 0, 0)
#error "SPAN_UTILS_VERSION must be usable in #if and at least 1.0.0"
#endif

namespace {

constexpr char kUnknown[] = "unknown result code";

// The result codes that a header defines: "#define NAME 0x...u", NAME matching `prefixes`.
std::map<std::uint32_t, std::string> codes_defined_in(const char *header, const std::string &prefixes) {
    std::ifstream in(header);
    EXPECT_TRUE(in) << "cannot read " << header;
    const std::regex define("^#define\\s+((?:" + prefixes + ")_\\w+)\\s+(0x[0-9A-Fa-f]+)u?\\b.*");
    std::map<std::uint32_t, std::string> codes;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, define))
            codes[static_cast<std::uint32_t>(std::stoul(m[2].str(), nullptr, 16))] = m[1].str();
    }
    return codes;
}

std::map<std::uint32_t, std::string> library_codes() { return codes_defined_in(SPAN_UTILS_HEADER, "SPAN_ERR"); }
std::map<std::uint32_t, std::string> engine_codes() { return codes_defined_in(TLVU_HEADER, "TLVU_ERR|TLVU_ITR"); }

// "NAME: text" with a text of its own.
void expect_named(std::uint32_t code, const std::string &name) {
    const std::string got = span_strerror(code);
    EXPECT_EQ(got.substr(0, name.size() + 2), name + ": ") << "code 0x" << std::hex << code;
    EXPECT_GT(got.size(), name.size() + 2) << name << " has no text";
}

TEST(ResultNames, EveryCodeOfTheHeadersIsNamedAfterItsMacro) {
    const auto library = library_codes(), engine = engine_codes();
    // The headers as this test knows them hold at least these; a parse that finds fewer is wrong.
    ASSERT_TRUE(library.count(SPAN_ERR_NULL_ARG) && library.count(SPAN_ERR_MSG_TOO_SHORT));
    ASSERT_GE(engine.size(), 14u);
    for (const auto *codes : {&library, &engine})
        for (const auto &[code, name] : *codes) expect_named(code, name);
}

// Every code of the library's range and of the engine's that no header defines is unknown, so
// that no stale or mistyped entry names a code that nothing returns.
TEST(ResultNames, OnlyDefinedCodesOfEachRangeAreNamed) {
    for (const auto &[base, codes] :
         {std::pair{0x40340000u, library_codes()}, std::pair{0x544C0000u, engine_codes()}}) {
        for (std::uint32_t low = 0; low <= 0xFFFFu; ++low) {
            const std::uint32_t code = base | low;
            if (codes.count(code) == 0) {
                EXPECT_STREQ(span_strerror(code), kUnknown) << "code 0x" << std::hex << code;
            }
        }
    }
}

// Linux's error numbers lie below 4096; each has glibc's own name and text, joined.
TEST(ResultNames, ErrorNumbersAsTheCLibraryNamesThem) {
    int named = 0;
    for (int e = 1; e < 4096; ++e) {
        const char *name = strerrorname_np(e);
        if (name == nullptr) {
            EXPECT_STREQ(span_strerror(static_cast<std::uint32_t>(e)), kUnknown) << "errno " << e;
            continue;
        }
        ++named;
        EXPECT_EQ(span_strerror(static_cast<std::uint32_t>(e)), std::string(name) + ": " + strerrordesc_np(e))
            << "errno " << e;
    }
    EXPECT_GT(named, 100);
    EXPECT_STREQ(span_strerror(EAGAIN), "EAGAIN: Resource temporarily unavailable");
    EXPECT_STREQ(span_strerror(ECONNREFUSED), "ECONNREFUSED: Connection refused");
}

TEST(ResultNames, EveryNameIsDistinct) {
    std::map<std::string, std::uint32_t> seen;
    const auto note = [&](std::uint32_t code) {
        const auto [at, fresh] = seen.emplace(span_strerror(code), code);
        EXPECT_TRUE(fresh) << "0x" << std::hex << code << " and 0x" << at->second << " share \"" << at->first << "\"";
    };
    for (const auto &codes : {library_codes(), engine_codes()})
        for (const auto &entry : codes) note(entry.first);
    for (int e = 1; e < 4096; ++e)
        if (strerrorname_np(e) != nullptr) note(static_cast<std::uint32_t>(e));
    note(0);
}

TEST(ResultNames, SuccessAndCodesOfNoKind) {
    EXPECT_STREQ(span_strerror(0), "success");
    for (const std::uint32_t code : {4096u, 0x40330015u, 0x40350015u, 0x544B0003u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_STREQ(span_strerror(code), kUnknown) << "code 0x" << std::hex << code;
    // Constants of the library: the same string, at the same address, every time.
    EXPECT_EQ(span_strerror(SPAN_ERR_NULL_ARG), span_strerror(SPAN_ERR_NULL_ARG));
    EXPECT_EQ(span_strerror(0xFFFFFFFFu), span_strerror(4096u));
}

// The library that runs is the version of the header it was built with, and of the build.
TEST(Version, LibraryHeaderAndBuildAgree) {
    EXPECT_EQ(span_utils_version(), SPAN_UTILS_VERSION);
    EXPECT_EQ(span_utils_version() >> 16, SPAN_UTILS_VERSION_MAJOR);
    EXPECT_EQ(span_utils_version() >> 8 & 0xFFu, SPAN_UTILS_VERSION_MINOR);
    EXPECT_EQ(span_utils_version() & 0xFFu, SPAN_UTILS_VERSION_PATCH);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", SPAN_UTILS_VERSION_MAJOR, SPAN_UTILS_VERSION_MINOR,
                  SPAN_UTILS_VERSION_PATCH);
    EXPECT_STREQ(text, SPAN_PROJECT_VERSION);
    EXPECT_EQ(SPAN_UTILS_VERSION_NUMBER(1, 2, 3), 0x010203u);
}

}  // namespace
