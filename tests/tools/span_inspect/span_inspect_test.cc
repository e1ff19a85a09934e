// span-inspect as an engineer runs it: a separate process (through the emulator when
// cross-compiling) handed bytes that the library itself made (records converted to network
// form, request payloads from the senders, peer messages, assertion records written by the
// facility into a log of the test's own), and malformed variants of them. Its tables, its
// errors with the offsets they name, and its exit status are checked.
//
// The senders' payloads are caught by a mock of the messaging layer; the assertion records go
// to a private directory through the facility's hidden entry point, and the system-log line
// that follows each to the test's own sink: nothing reaches the machine's /log or system log.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hex_input.h"
#include "json_doc.h"
#include "mocks.h"
#include "ovra/ovra.h"
#include "peer_msg_build.h"
#include "scratch_dir.h"
#include "span_assert.h"
#include "span_inspect_command.h"  // generated: SPAN_INSPECT_COMMAND
#include "span_utils.h"
#include "syslog_capture.h"

// A reporting operation with a name of its own, so that its frame can be found in the log.
extern "C" __attribute__((noinline)) void span_inspect_test_reporter(const char *log, std::int32_t line) {
    // The caller's log path and line number go straight to the facility's hidden entry point, and
    // capture_syslog stands in for the system log. The function name is passed as text here, while
    // the frame with the same name comes from the backtrace, so the tests can look for both. C
    // linkage keeps the name unmangled, which lets them search for
    // "(span_inspect_test_reporter+0x".
    span::assert_record_write_to(log, span_test_support::capture_syslog, "span_inspect_test_reporter", line);
    // With a statement after it, the call above is not in tail position. A tail call would replace
    // this function's frame, and the backtrace would then lack the name that the tests search for.
    asm volatile("" ::: "memory");
}

namespace {

using bytes = std::vector<std::uint8_t>;
using span_inspect::json;
using ::testing::HasSubstr;
using ::testing::Not;

using sender_fn = std::uint32_t (*)(std::uint32_t, const span_fv_port_req_t *, std::uint32_t);

// One request sent by `sender` to the messaging layer's mock, which takes it: the sender's
// result, and the payload that the mock was handed in `payload`.
std::uint32_t send_caught(sender_fn sender, const span_fv_port_req_t &req, bytes &payload) {
    ::testing::StrictMock<span_test_support::ovra_mock> ovra;
    // SaveArg<3> copies the fourth argument of send into payload, and the 0 returned tells the
    // sender that its request was taken. The mock is strict and local, so a second send or any
    // other call fails the test, and a missing send is reported when the mock is destroyed at
    // return.
    EXPECT_CALL(ovra, send)
        .WillOnce(::testing::DoAll(::testing::SaveArg<3>(&payload), ::testing::Return(0)));
    // The result is the sender's own, not the mock's, so callers assert that it is 0 before they
    // trust payload. A sender that fails before it sends leaves payload as it was.
    return sender(7, &req, 0);
}

// What one run of the tool left behind. The tests compare out and err as whole strings wherever
// they can, so stray output fails them as surely as a wrong message does.
struct run_result {
    // The exit status, or -1 when the process did not exit by itself, for instance when a signal
    // killed it. No test expects -1, so a crash cannot pass for a refusal with status 1 or 2.
    int status = -1;
    std::string out, err;
};

using span_test::scratch_dir;

// Opened in binary, so zero bytes and line feeds arrive unchanged, as the log tests need.
std::string slurp(const std::string &path) {
    // A file that cannot be opened gives an empty string, not an error. A child that failed before
    // it created its output files therefore shows empty texts, and only its exit status tells what
    // happened.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs span-inspect with `args`, standard input from the file `in`; with `address_space`, in
// that many bytes of address space at most.
run_result inspect_from(const std::vector<std::string> &args, const std::string &in, rlim_t address_space = 0) {
    // Output goes to files and not to pipes, so the child can write any amount while the parent
    // just waits. With pipes, a child that filled one while the parent sat in waitpid would never
    // end. The directory object lives to the end of the function, past the reads of both files.
    scratch_dir dir{"span-inspect"};
    const std::string out = dir.name("stdout");
    const std::string err = dir.name("stderr");
    // The generated macro expands to a list of strings, one when the tool runs directly and more
    // when an emulator comes first, so the arguments are appended after whatever it holds.
    std::vector<std::string> argv_text{SPAN_INSPECT_COMMAND};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // execvp wants mutable, null-terminated pointers, and these point into the strings of
    // argv_text. The vector must be complete before this loop, since growing it later would move
    // the strings and leave the pointers dangling.
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Flushes every stdio stream before the fork, so that the child does not inherit pending
    // output of the test runner that could then be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The files are opened in the child, so the parent has no descriptors to close. Up to
        // execvp the child makes only plain system calls and leaves with _exit, which runs none of
        // the parent's exit handlers or destructors and flushes no inherited buffers.
        const int in_fd = open(in.c_str(), O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The statuses 125, 126 and 127 mark failures of this harness: the limit, the files and
        // the exec. The tool's own statuses in these tests are 0, 1 and 2, so a harness failure
        // cannot be mistaken for one of its answers.
        if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
        const rlimit limit{address_space, address_space};
        // The limit is set only in the child and survives execvp, so it binds the tool and not the
        // test process. An address_space of 0 leaves the inherited limit as it is.
        if (address_space != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        // Standard error is redirected last, after every step that may leave with 125 or 126.
        // execvp finds the three standard streams in place, since descriptors made by dup2 stay
        // open across it.
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    run_result r;
    int status = 0;
    // A signal that arrives in the test process can interrupt the wait with EINTR. Without the
    // retry, the result files would be read while the tool was still writing them.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // WEXITSTATUS means something only after a normal exit, so any other end becomes -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// Runs span-inspect with `args`, standard input from `stdin_text`.
run_result inspect(const std::vector<std::string> &args, const std::string &stdin_text = "") {
    // Standard input is a file even when the text is empty, so a run that reads it sees an
    // immediate end of input and never waits on the terminal of whoever runs the tests. This
    // directory must outlive the nested call, which opens the file by path in the child.
    scratch_dir dir{"span-inspect"};
    return inspect_from(args, dir.file("stdin", stdin_text));
}

// One table row: offset, size, field name and value, however wide the columns are.
::testing::Matcher<const std::string &> has_row(std::uint32_t offset, std::uint32_t size, const std::string &name,
                                                const std::string &value) {
    // The newline at each end ties the pattern to a whole row, and the space before the offset
    // keeps offset 8 from matching inside 28. Name and value are inserted as regular expressions:
    // callers may pass patterns such as " +not read", but must escape brackets and parentheses
    // that they mean literally.
    const std::string pattern =
        "\n +" + std::to_string(offset) + " +" + std::to_string(size) + "  " + name + " +" + value + "\n";
    return ::testing::ContainsRegex(pattern);
}

// Copies the object as it lies in memory, in this machine's byte order. For a host-form record
// that is the file the tool should read; for a network-form record the library conversion must
// have run first.
bytes bytes_of(const void *p, std::size_t n) {
    const auto *b = static_cast<const std::uint8_t *>(p);
    return bytes(b, b + n);
}

// A host-form session-interface record with every field distinct.
span_ssn_if_hw_prg_info_t sample_ssn_if() {
    // The values have different bytes in each position, so swapped fields, a missed byte swap or a
    // wrong offset show up in the printed numbers. 0x0102 read in the wrong order, for example,
    // prints as 513 and not 258.
    span_ssn_if_hw_prg_info_t r{};
    r.f1_if_index = 0x01000010u;
    r.f2_if_index = 0x01000020u;
    r.f3_u8 = 1;
    r.f4_u8 = 2;
    r.f5_u8 = 3;
    r.f6_u8 = 4;
    r.f7_u16 = 0x0102;
    r.f8_u16 = 0x0304;
    r.f9_u16 = 0x0506;
    r.f10_u16 = 0x0708;
    r.f11_u32 = 0x0A0B0C0Du;
    r.f12_if_index = 0x01000030u;
    r.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
    // VSAN v lives in byte v / 8, at bit v % 8 counted from the low end. VSAN 100 sets 0x10 in
    // byte 12, and 4095 sets 0x80 in byte 511, the last bit there is. The run 1-3 and the single
    // numbers exercise both ways in which the tool prints a set.
    for (std::uint32_t v : {1u, 2u, 3u, 100u, 4095u})
        r.f13_vsans.bits[v / 8] |= static_cast<std::uint8_t>(1u << (v % 8));
    return r;
}

// The other record kind, also with values that cannot be confused. Its pad is not zero, so a test
// can tell whether a conversion carried it, and its set has the lowest VSAN there is.
span_src_port_cfg_t sample_src_port() {
    span_src_port_cfg_t r{};
    r.byte0 = 0x11;
    r.byte1 = 0x22;
    r.byte2 = 0x33;
    r.pad = 0xEE;
    r.if_index_a = 0x02000001u;
    r.if_index_b = 0x02000002u;
    r.word = 0xCAFEF00Du;
    r.vsans.size = SPAN_VSAN_BITSET_BYTES;
    r.vsans.bits[0] = 0x01;   // VSAN 0
    r.vsans.bits[12] = 0x80;  // VSAN 103
    return r;
}

// ---- record -------------------------------------------------------------------------------

TEST(SpanInspectRecord, NetworkFormIsDecodedByTheLibraryConversion) {
    // Starts from a host record and lets the library make the network form, so the expected values
    // below are the ones set in sample_ssn_if, whatever the byte order of the machine.
    const span_ssn_if_hw_prg_info_t host = sample_ssn_if();
    span_ssn_if_hw_prg_info_t network{};
    ASSERT_EQ(span_ssn_if_hw_prg_info_hton(&network, &host), 0u);
    scratch_dir dir{"span-inspect"};
    const run_result r =
        inspect({"record", "ssn-if", "--form", "network", dir.file("rec", bytes_of(&network, sizeof network))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("span_ssn_if_hw_prg_info_t, network form, 544 bytes, decoded by "
                                 "span_ssn_if_hw_prg_info_ntoh (host form shown):\n"));
    EXPECT_THAT(r.out, has_row(0, 4, "f1_if_index", "16777232  0x01000010"));
    EXPECT_THAT(r.out, has_row(4, 4, "f2_if_index", "16777248  0x01000020"));
    EXPECT_THAT(r.out, has_row(8, 1, "f3_u8", "1  0x01"));
    EXPECT_THAT(r.out, has_row(11, 1, "f6_u8", "4  0x04"));
    EXPECT_THAT(r.out, has_row(12, 2, "f7_u16", "258  0x0102"));
    EXPECT_THAT(r.out, has_row(18, 2, "f10_u16", "1800  0x0708"));
    EXPECT_THAT(r.out, has_row(20, 4, "f11_u32", "168496141  0x0a0b0c0d"));
    EXPECT_THAT(r.out, has_row(24, 4, "f12_if_index", "16777264  0x01000030"));
    EXPECT_THAT(r.out, has_row(28, 4, "f13_vsans.size", "512  0x00000200"));
    // The five members print as four items because the neighbours 1, 2 and 3 fold into a range,
    // while the count before the colon still counts VSANs.
    EXPECT_THAT(r.out, has_row(32, 512, "f13_vsans.bits", "5 VSANs: 1-3, 100, 4095"));
    // The size on the wire is 512 here, as the host record set it, so there is nothing to remark
    // on. The next test changes it and expects the note.
    EXPECT_THAT(r.out, Not(HasSubstr("note:")));
}

// The conversion never reads a peer's bit-set size; the tool says what the wire held.
TEST(SpanInspectRecord, NetworkFormNotesABitSetSizeThatTheConversionIgnores) {
    const span_src_port_cfg_t host = sample_src_port();
    span_src_port_cfg_t network{};
    ASSERT_EQ(span_src_port_cfg_hton(&network, &host), 0u);
    // Zero has the same bytes in either order, so the network record can be altered without a byte
    // swap. The table below must still show 512, as the conversion gives it, and only the note
    // shows the 0.
    network.vsans.size = 0;
    network.pad = 0xEE;  // the conversion leaves pad alone; the tool shows it as it came
    scratch_dir dir{"span-inspect"};
    // No --form is given: the record is read as network form, which is the default.
    const run_result r = inspect({"record", "src-port", dir.file("rec", bytes_of(&network, sizeof network))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, has_row(0, 1, "byte0", "17  0x11"));
    EXPECT_THAT(r.out, has_row(3, 1, "pad", "238  0xee"));
    EXPECT_THAT(r.out, has_row(4, 4, "if_index_a", "33554433  0x02000001"));
    EXPECT_THAT(r.out, has_row(12, 4, "word", "3405705229  0xcafef00d"));
    EXPECT_THAT(r.out, has_row(16, 4, "vsans.size", "512  0x00000200"));
    EXPECT_THAT(r.out, has_row(20, 512, "vsans.bits", "2 VSANs: 0, 103"));
    EXPECT_THAT(r.out, HasSubstr("note: the bit set's size at offset 16 reads 0 on the wire; span_src_port_cfg_ntoh "
                                 "does not read it and always gives 512\n"));
}

// The record is written straight from memory, so the tool has to read it in this machine's order
// to get the same numbers as from the network form. Only the wording of the heading depends on the
// machine that runs the test.
TEST(SpanInspectRecord, HostFormIsReadInThisMachinesOrderAndSaysSo) {
    const span_ssn_if_hw_prg_info_t host = sample_ssn_if();
    scratch_dir dir{"span-inspect"};
    const run_result r = inspect({"record", "ssn-if", "--form", "host", dir.file("rec", bytes_of(&host, sizeof host))});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string order = std::endian::native == std::endian::big ? "big-endian" : "little-endian";
    EXPECT_THAT(r.out, HasSubstr("span_ssn_if_hw_prg_info_t, host form, 544 bytes, read " + order +
                                 ", the order of this machine (--order big reads one from the switch):\n"));
    EXPECT_THAT(r.out, has_row(20, 4, "f11_u32", "168496141  0x0a0b0c0d"));
    EXPECT_THAT(r.out, has_row(32, 512, "f13_vsans.bits", "5 VSANs: 1-3, 100, 4095"));
}

// The same bytes read in the other order: every u16 and u32 swaps, bytes and bits do not.
TEST(SpanInspectRecord, HostFormInTheOtherOrderSwapsEveryWord) {
    // The expected numbers hold on either kind of machine, because the file is in native order and
    // is always read in the opposite one. 0x01000010 becomes 0x10000001, or 268435457, and the
    // size 512, 0x00000200, becomes 0x00020000, or 131072. The VSAN list stays the same since the
    // bits are addressed by byte.
    const span_ssn_if_hw_prg_info_t host = sample_ssn_if();
    const std::string other = std::endian::native == std::endian::big ? "little" : "big";
    scratch_dir dir{"span-inspect"};
    const run_result r =
        inspect({"record", "ssn-if", "--form=host", "--order", other, dir.file("rec", bytes_of(&host, sizeof host))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("host form, 544 bytes, read " + other + "-endian as --order says:\n"));
    EXPECT_THAT(r.out, has_row(0, 4, "f1_if_index", "268435457  0x10000001"));
    EXPECT_THAT(r.out, has_row(8, 1, "f3_u8", "1  0x01"));
    EXPECT_THAT(r.out, has_row(12, 2, "f7_u16", "513  0x0201"));
    EXPECT_THAT(r.out, has_row(20, 4, "f11_u32", "218893066  0x0d0c0b0a"));
    EXPECT_THAT(r.out, has_row(28, 4, "f13_vsans.size", "131072  0x00020000"));
    EXPECT_THAT(r.out, has_row(32, 512, "f13_vsans.bits", "5 VSANs: 1-3, 100, 4095"));
}

// One wrong length for one record kind. The message is the part after "record KIND: ", the same
// for both forms.
struct size_case {
    const char *kind;
    std::size_t length;
    const char *message;
};

// A parameterised suite with no fixture state; each case makes its own input.
class SpanInspectRecordSize : public ::testing::TestWithParam<size_case> {};

// Whatever the form, a record of the wrong size is refused, naming the offset where the input
// ends and the field it ends in, or the first byte too many.
TEST_P(SpanInspectRecordSize, WrongSizeNamesTheOffset) {
    const size_case &c = GetParam();
    // The fill value does not matter, since the size is refused before any field is shown. It is
    // not zero, so an extra byte that is reported cannot be taken for padding.
    bytes input(c.length, 0x5A);
    scratch_dir dir{"span-inspect"};
    const std::string file = dir.file("rec", input);
    // Both forms must give the same text, which shows that the size check does not depend on how
    // the bytes would be read afterwards.
    for (const char *form : {"network", "host"}) {
        const run_result r = inspect({"record", c.kind, "--form", form, file});
        EXPECT_EQ(r.status, 1) << form;
        EXPECT_EQ(r.out, "") << form;
        EXPECT_EQ(r.err, std::string("span-inspect: record ") + c.kind + ": " + c.message + "\n") << form;
    }
}

// The lengths sit on the edges of fields. With 9 bytes the offsets 0 to 8 exist, so the first one
// missing is 9, where f4_u8 starts; with 30 the cut falls inside the word at 28. 543 and 545 are
// one short and one over. The 544 bytes given as src-port are the size of the other record,
// refused at its first surplus byte, 532.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SpanInspectRecordSize,
    ::testing::Values(
        size_case{
            "ssn-if", 0,
            "truncated at offset 0, inside f1_if_index (offset 0, 4 bytes): a span_ssn_if_hw_prg_info_t is 544 bytes"},
        size_case{"ssn-if", 9,
                  "truncated at offset 9, inside f4_u8 (offset 9, 1 byte): a span_ssn_if_hw_prg_info_t is 544 bytes"},
        size_case{"ssn-if", 30,
                  "truncated at offset 30, inside f13_vsans.size (offset 28, 4 bytes): a "
                  "span_ssn_if_hw_prg_info_t is 544 bytes"},
        size_case{"ssn-if", 543,
                  "truncated at offset 543, inside f13_vsans.bits (offset 32, 512 bytes): a "
                  "span_ssn_if_hw_prg_info_t is 544 bytes"},
        size_case{"ssn-if", 545,
                  "unexpected byte at offset 544: a span_ssn_if_hw_prg_info_t is 544 bytes, the input 545"},
        size_case{"src-port", 3,
                  "truncated at offset 3, inside pad (offset 3, 1 byte): a span_src_port_cfg_t is 532 bytes"},
        size_case{
            "src-port", 531,
            "truncated at offset 531, inside vsans.bits (offset 20, 512 bytes): a span_src_port_cfg_t is 532 bytes"},
        size_case{"src-port", 544,
                  "unexpected byte at offset 532: a span_src_port_cfg_t is 532 bytes, the input 544"}));

// ---- request ------------------------------------------------------------------------------

TEST(SpanInspectRequest, PreInitPayloadFromTheSender) {
    // Three of the four members have values that can be traced into the payload: the first becomes
    // word0, 0xABCD becomes word2 and the VSAN 100 becomes both vsan_id and the single member of
    // the bit set. The sender itself supplies the ones at offsets 8 and 535.
    const span_fv_port_req_t req = {0x01000010u, 2, 0xABCDu, 100};
    bytes payload;
    ASSERT_EQ(send_caught(span_send_fv_port_pre_init_config_req, req, payload), 0u);
    // Checked before the tool runs, so a change in the sender's layout is reported here and not as
    // a row that does not match. The payload is packed: vsan_id starts at 14 and the set at 22,
    // neither a multiple of four.
    ASSERT_EQ(payload.size(), 540u);
    scratch_dir dir{"span-inspect"};
    const run_result r = inspect({"request", "pre-init", dir.file("payload", payload)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("pre-init configuration request payload (span_fv_port_pre_init_cfg_msg_t, opcode "
                                 "340), 540 bytes, big-endian:\n"));
    EXPECT_THAT(r.out, has_row(0, 4, "word0", "16777232  0x01000010"));
    EXPECT_THAT(r.out, has_row(8, 1, "u8_at8", "1  0x01"));
    EXPECT_THAT(r.out, has_row(14, 4, "vsan_id", "100  0x00000064"));
    EXPECT_THAT(r.out, has_row(18, 4, "vsans.size", "512  0x00000200"));
    EXPECT_THAT(r.out, has_row(22, 512, "vsans.bits", "1 VSAN: 100"));
    EXPECT_THAT(r.out, has_row(535, 1, "u8_at535", "1  0x01"));
    EXPECT_THAT(r.out, has_row(536, 4, "word2", "43981  0x0000abcd"));
}

TEST(SpanInspectRequest, CleanupPayloadFromTheSender) {
    // VSAN 4095 is the highest that a bit set can hold, and its word must print as 0x00000fff. The
    // word at offset 12 has only its top bit set, so it also shows that values print unsigned:
    // 2147483648, not a negative number.
    const span_fv_port_req_t req = {0x01000010u, 2, 3, 4095};
    bytes payload;
    ASSERT_EQ(send_caught(span_send_fv_port_cleanup_req, req, payload), 0u);
    scratch_dir dir{"span-inspect"};
    const run_result r = inspect({"request", "cleanup", dir.file("payload", payload)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("cleanup request payload (span_fv_port_cleanup_msg_t, opcode 333), 16 bytes"));
    EXPECT_THAT(r.out, has_row(4, 4, "word0", "16777232  0x01000010"));
    EXPECT_THAT(r.out, has_row(8, 4, "vsan_id", "4095  0x00000fff"));
    EXPECT_THAT(r.out, has_row(12, 4, "u32_at12", "2147483648  0x80000000"));
}

TEST(SpanInspectRequest, WrongSizeNamesTheOffset) {
    scratch_dir dir{"span-inspect"};
    // 537 bytes end one byte into the last word, at 536, so the error names that word and the
    // offset where the input stops, not the word's start.
    run_result r = inspect({"request", "pre-init", dir.file("short", bytes(537, 0))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "span-inspect: request pre-init: truncated at offset 537, inside word2 (offset 536, 4 bytes): a "
              "span_fv_port_pre_init_cfg_msg_t is 540 bytes\n");
    // One byte too many is refused as well. The offset named, 16, is that of the first surplus
    // byte, which equals the size of the payload.
    r = inspect({"request", "cleanup", dir.file("long", bytes(17, 0))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "span-inspect: request cleanup: unexpected byte at offset 16: a span_fv_port_cleanup_msg_t is 16 "
              "bytes, the input 17\n");
}

// ---- msg ----------------------------------------------------------------------------------

struct msg_case {
    // The format handed to the message builder. The next member, what, is the name of the same
    // format on the command line, so the two must agree in each case.
    peer_format_t format;
    const char *what;
    // Signed, because a selector may be negative. -1 is passed to the tool as text, as the value
    // after --selector.
    std::int32_t selector;
    const char *form_line;
};

class SpanInspectMsgV1 : public ::testing::TestWithParam<msg_case> {};

// The v1 record at the start of each message, mapped as the adapter maps it: byte0 to f4,
// byte2 to f3, if_index_b into both f1 and f2.
TEST_P(SpanInspectMsgV1, TheSelectorPicksTheV1Record) {
    const msg_case &c = GetParam();
    const span_src_port_cfg_t v1 = sample_src_port();
    const span_ssn_if_hw_prg_info_t unused{};
    std::vector<std::uint8_t> msg(1024);
    const std::size_t len = peer_msg_build(c.format, 0, &v1, &unused, 0, msg.data(), msg.size());
    ASSERT_EQ(len, 532u);
    // The 68 bytes added are those that follow the record in a longer message. The heading must
    // count them, 600 in all, while the decoding stops at 532.
    msg.resize(600);  // a message is longer than its v1 record; the rest is not read
    scratch_dir dir{"span-inspect"};
    const run_result r = inspect({"msg", c.what, "--selector", std::to_string(c.selector), dir.file("msg", msg)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.form_line));
    EXPECT_THAT(r.out, HasSubstr("  the v1 record: span_src_port_cfg_t in network form at offset 0, 532 bytes:\n"));
    // The v1 record's own fields, as the message carries them, beside the members they become.
    EXPECT_THAT(r.out, has_row(0, 1, "byte0", "17  0x11 +f4_u8"));
    EXPECT_THAT(r.out, has_row(2, 1, "byte2", "51  0x33 +f3_u8"));
    // The host record had 0xEE in pad, yet the message holds 0: the byte is not carried over from
    // the host record.
    EXPECT_THAT(r.out, has_row(3, 1, "pad", "0  0x00 +not read"));
    // The raw word is matched only by its shape, any decimal and eight hex digits. The decoded
    // value is pinned further down, where f1_if_index and f2_if_index must both be 0x02000002. The
    // parentheses are escaped since the text is a regular expression.
    EXPECT_THAT(r.out, has_row(8, 4, "if_index_b", "[0-9]+  0x[0-9a-f]{8} +f1_if_index, f2_if_index \\(ntoh_if_index\\)"));
    EXPECT_THAT(r.out, has_row(12, 4, "word", "3405705229  0xcafef00d +f11_u32"));
    EXPECT_THAT(r.out, has_row(16, 4, "vsans.size", "512  0x00000200 +not read"));
    EXPECT_THAT(r.out, has_row(20, 512, "vsans.bits", "2 VSANs: 0, 103 +f13_vsans.bits"));
    // Tells the reader which members say nothing about the message. The two that keep what the
    // record held are zero here only because span-inspect starts from a zeroed record.
    EXPECT_THAT(r.out, HasSubstr("  not from the v1 record: f6_u8, f7_u16, f9_u16 set to 0; f13_vsans.size set to 512; "
                                 "f8_u16, f10_u16 keep what the record held (span-inspect's starts all zero)\n"));
    EXPECT_THAT(r.out, HasSubstr("span_ssn_if_hw_prg_info_t decoded by span_" + std::string(c.what) +
                                 "_ssn_if_hw_prg_info_to_struct_len (host form):\n"));
    EXPECT_THAT(r.out, has_row(0, 4, "f1_if_index", "33554434  0x02000002"));
    EXPECT_THAT(r.out, has_row(4, 4, "f2_if_index", "33554434  0x02000002"));
    EXPECT_THAT(r.out, has_row(8, 1, "f3_u8", "51  0x33"));
    EXPECT_THAT(r.out, has_row(9, 1, "f4_u8", "17  0x11"));
    EXPECT_THAT(r.out, has_row(10, 1, "f5_u8", "34  0x22"));
    EXPECT_THAT(r.out, has_row(20, 4, "f11_u32", "3405705229  0xcafef00d"));
    EXPECT_THAT(r.out, has_row(24, 4, "f12_if_index", "33554433  0x02000001"));
    EXPECT_THAT(r.out, has_row(32, 512, "f13_vsans.bits", "2 VSANs: 0, 103"));
}

// The number that picks v1 differs by format. FIB takes 545 and ACL takes 544, while 545 given to
// ACL picks the TLV form, as a case further down shows. FC-forwarding takes anything but 0, so it
// is tried with a positive and a negative number.
INSTANTIATE_TEST_SUITE_P(
    Formats, SpanInspectMsgV1,
    ::testing::Values(
        msg_case{PEER_FIB, "fib", 545, "FIB message, 600 bytes, selector 545: the v1 form (selector 545)\n"},
        msg_case{PEER_ACL, "acl", 544, "ACL message, 600 bytes, selector 544: the v1 form (selector 544)\n"},
        msg_case{PEER_FCFWD, "fcfwd", 1,
                 "FC-forwarding message, 600 bytes, selector 1: the v1 form (any selector but 0)\n"},
        msg_case{PEER_FCFWD, "fcfwd", -1,
                 "FC-forwarding message, 600 bytes, selector -1: the v1 form (any selector but 0)\n"}));

// Where each format puts its TLV encoding. n is written at n_at, and tlv_at is the offset that
// should come out of it.
struct placement_case {
    const char *what;
    const char *selector;
    std::size_t n_at;  // 0: the format has no n
    std::uint32_t n;
    // Null for a format without an n, in which case the checks of the document's "n" are skipped.
    const char *n_line;
    std::uint64_t tlv_at;
};

class SpanInspectMsgTlv : public ::testing::TestWithParam<placement_case> {};

// The TLV form: where the encoding was read, from n where the format has one.
TEST_P(SpanInspectMsgTlv, SaysWhereTheEncodingWasRead) {
    const placement_case &c = GetParam();
    // All zeros and 4096 bytes long, so every tlv_at in the table lies well inside the message.
    // The fault is then a bad header at that offset, which shows where the tool looked, and not a
    // message that ends too soon.
    bytes msg(4096, 0);
    if (c.n_at != 0) {
        // Writes n in big-endian order, the order in which the tool reads it, independent of the
        // machine.
        msg[c.n_at] = static_cast<std::uint8_t>(c.n >> 24);
        msg[c.n_at + 1] = static_cast<std::uint8_t>(c.n >> 16);
        msg[c.n_at + 2] = static_cast<std::uint8_t>(c.n >> 8);
        msg[c.n_at + 3] = static_cast<std::uint8_t>(c.n);
    }
    scratch_dir dir{"span-inspect"};
    const std::string file = dir.file("msg", msg);
    // The same message is run twice, because the plain run prints no table when there is a fault.
    // The --json run fails too, but still writes its document, and that gives the offsets as
    // numbers.
    const run_result r = inspect({"msg", c.what, "--selector", c.selector, file});
    // The fault leaves nothing on standard output; the document says where the encoding was read.
    EXPECT_EQ(r.out, "");
    const run_result doc = inspect({"--json", "msg", c.what, "--selector", c.selector, file});
    EXPECT_EQ(doc.status, 1);
    const json d = json::parse(doc.out);
    EXPECT_EQ(d["form"], "tlv");
    // Base 0 lets the expected selector be written in decimal or in hex in the table.
    EXPECT_EQ(d["selector"], std::stoi(c.selector, nullptr, 0));
    if (c.n_line != nullptr) {
        EXPECT_EQ(d["n"]["offset"], c.n_at);
        EXPECT_EQ(d["n"]["value"], c.n);
    }
    EXPECT_EQ(d["encoding"]["offset"], c.tlv_at);
    EXPECT_EQ(d["faults"][0]["offset"], c.tlv_at);
    // Zeros are no record header: the fault is named at the offset where the encoding begins.
    EXPECT_EQ(r.status, 1);
    // Anchored on the text with the offset in it twice: once for where the encoding is placed and
    // once for where its header fails. With the encoding's first byte at fault, both are tlv_at.
    EXPECT_THAT(r.err, HasSubstr("span-inspect: msg " + std::string(c.what) + ": the TLV encoding at offset " +
                                 std::to_string(c.tlv_at) + " does not decode: bad record header at offset " +
                                 std::to_string(c.tlv_at) + ": it begins 00 00 00 00, not 54 56 01 00"));
}

// n counts different things. For FIB it counts bytes from 544, so 5 gives 549. For ACL it counts
// four-byte entries from 540, so 3 gives 540 + 12 = 552. FC-forwarding has no n, and its encoding
// is at 536.
INSTANTIATE_TEST_SUITE_P(
    Formats, SpanInspectMsgTlv,
    ::testing::Values(
        placement_case{"fib", "0", 536, 0,
                       "  n, the word at offset 536: 0 (bytes between offset 544 and the encoding)\n", 544},
        placement_case{"fib", "0", 536, 5,
                       "  n, the word at offset 536: 5 (bytes between offset 544 and the encoding)\n", 549},
        placement_case{"acl", "545", 532, 3,
                       "  n, the word at offset 532: 3 (four-byte entries between offset 540 and the encoding)\n", 552},
        placement_case{"fcfwd", "0", 0, 0, nullptr, 536}));

// A selector in hex, or written with a leading zero, is the number it reads as (never octal).
TEST(SpanInspectMsg, SelectorsInHexAndWithLeadingZeros) {
    const span_src_port_cfg_t v1 = sample_src_port();
    const span_ssn_if_hw_prg_info_t unused{};
    bytes msg(1024);
    // The builder's arguments are used up before resize runs, so the message is first written into
    // the 1024-byte buffer and then trimmed to what was written.
    msg.resize(peer_msg_build(PEER_FIB, 0, &v1, &unused, 0, msg.data(), msg.size()));
    scratch_dir dir{"span-inspect"};
    const std::string file = dir.file("msg", msg);
    // 0x221 is 545. Read as octal, 0545 would be 357, which would not give the heading that is
    // expected here, so the third spelling shows that the leading zero is ignored.
    for (const char *selector : {"0x221", "0X221", "0545"}) {
        const run_result r = inspect({"msg", "fib", "--selector", selector, file});
        EXPECT_EQ(r.status, 0) << selector << ": " << r.err;
        EXPECT_THAT(r.out, HasSubstr("selector 545: the v1 form (selector 545)\n")) << selector;
    }
    // 0xffffffff fills all 32 bits and is read as the signed number -1. The FIB message serves for
    // FC-forwarding too, since both carry the v1 record at offset 0.
    const run_result r = inspect({"msg", "fcfwd", "--selector", "0xffffffff", file});
    EXPECT_THAT(r.out, HasSubstr("selector -1: the v1 form (any selector but 0)\n"));
}

TEST(SpanInspectMsg, ShortMessagesNameTheOffset) {
    scratch_dir dir{"span-inspect"};
    // One byte short of the v1 form's 532, so the cut falls at the last byte of the bit set.
    run_result r = inspect({"msg", "acl", "--selector", "544", dir.file("v1", bytes(531, 0))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "span-inspect: msg acl: truncated at offset 531, inside the v1 record's vsans.bits (offset 20, "
              "512 bytes): the v1 form is a span_src_port_cfg_t in network form, 532 bytes from offset 0\n");
    // The message ends two bytes into n, at 536 to 539. Without n the encoding cannot be placed,
    // so the error is about n and not about the encoding.
    r = inspect({"msg", "fib", "--selector", "0", dir.file("n", bytes(538, 0))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "span-inspect: msg fib: truncated at offset 538, inside the word n (offset 536, 4 bytes) that "
              "places the TLV encoding\n");
    // n as large as it goes: the encoding lies far past the end, and the offset does not wrap.
    bytes far(600, 0);
    // With n = 4294967295 the encoding would begin at 544 + 4294967295 = 4294967839, which does
    // not fit in 32 bits. A 32-bit sum would wrap to 543, inside the message, and the tool would
    // read unrelated bytes there.
    far[536] = far[537] = far[538] = far[539] = 0xFF;
    r = inspect({"msg", "fib", "--selector", "0", dir.file("far", far)});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("span-inspect: msg fib: truncated at offset 600: the TLV encoding at offset "
                                 "4294967839 is read as "));
}

// A format and the gap to leave before the encoding, in that format's own unit: bytes for FIB,
// four-byte entries for ACL, none for FC-forwarding. tlv_at is the resulting offset in the
// message.
struct built_msg_case {
    peer_format_t format;
    const char *what;
    std::uint32_t gap;
    std::uint64_t tlv_at;
};

class SpanInspectMsgTlvDecodes : public ::testing::TestWithParam<built_msg_case> {};

// A message in the TLV form as the components build it: the walk of its encoding, at the
// message's own offsets, and the record that the adapter decodes.
TEST_P(SpanInspectMsgTlvDecodes, WalkAndRecordAtTheMessagesOffsets) {
    const built_msg_case &c = GetParam();
    const span_ssn_if_hw_prg_info_t info = sample_ssn_if();
    bytes msg(4096);
    // The second argument 1 asks for the TLV form, so the v1 record may be null. The builder
    // returns 0 when it writes nothing, which the assertion below catches before the message is
    // trimmed.
    const std::size_t len = peer_msg_build(c.format, 1, nullptr, &info, c.gap, msg.data(), msg.size());
    ASSERT_GT(len, 0u);
    msg.resize(len);
    scratch_dir dir{"span-inspect"};
    const run_result r = inspect({"msg", c.what, "--selector", "0", dir.file("msg", msg)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("  the TLV encoding of span_ssn_if_hw_prg_info_t at offset " +
                                 std::to_string(c.tlv_at) + ", read as "));
    // The first field follows the 8-byte record header, so it is at tlv_at + 8. Offsets count from
    // the start of the message and not of the encoding, so a reader can find the bytes in the file
    // they passed in.
    EXPECT_THAT(r.out, ::testing::ContainsRegex("\n +" + std::to_string(c.tlv_at + 8) + " +1  f1_if_index +4\n"));
    // The bit set's value begins 140 bytes into the encoding, and its size field is the first
    // thing there. The two extra spaces before the name are the indent of a nested field, which
    // has_walk_row would not match.
    EXPECT_THAT(r.out, ::testing::ContainsRegex("\n +" + std::to_string(c.tlv_at + 140) + " +1    size +4\n"));
    EXPECT_THAT(r.out, has_row(20, 4, "f11_u32", "168496141  0x0a0b0c0d"));
    EXPECT_THAT(r.out, has_row(32, 512, "f13_vsans.bits", "5 VSANs: 1-3, 100, 4095"));
}

INSTANTIATE_TEST_SUITE_P(Formats, SpanInspectMsgTlvDecodes,
                         ::testing::Values(built_msg_case{PEER_FIB, "fib", 5, 549},
                                           built_msg_case{PEER_ACL, "acl", 3, 552},
                                           built_msg_case{PEER_FCFWD, "fcfwd", 0, 536}));

// ---- tlv ----------------------------------------------------------------------------------

// Encodes with the library's own operation.
template <class Record>
bytes encoded(const Record &record, std::uint32_t record_len,
              std::uint32_t (*to_tlv)(const Record *, std::uint8_t *, std::uint32_t, std::uint32_t, std::uint32_t *,
                                      std::uint32_t)) {
    // Larger than any encoding made through this helper. The library reports how much it used in
    // written, and the buffer is then cut to that, so no zeros are left that the walk would show
    // as trailing bytes.
    bytes buf(4096);
    std::uint32_t written = 0;
    // An EXPECT and not an ASSERT, since ASSERT macros return without a value and cannot be used
    // in a function that returns one. A failed encoding leaves written at 0, and the caller then
    // gets an empty vector.
    EXPECT_EQ(to_tlv(&record, buf.data(), static_cast<std::uint32_t>(buf.size()), record_len, &written, 0), 0u);
    buf.resize(written);
    return buf;
}

// Encodings written by hand, as the engine's header draws the wire format: an 8-byte record
// header (54 56 01 00, fields length) and fields of number, value length and value.
void put_u32(bytes &out, std::uint32_t v) {
    // Appends the most significant byte first, the order of every number in the wire format: 7
    // becomes 00 00 00 07.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
bytes wire_field(std::uint32_t number, const bytes &value) {
    // The number and the length take four bytes each, so a field costs 8 bytes more than its
    // value. wire_field(1, wire_u32(7)) is 12 bytes: 00000001 00000004 00000007. Nothing is
    // checked, so tests can make wrong lengths and wrong orders.
    bytes f;
    put_u32(f, number);
    put_u32(f, static_cast<std::uint32_t>(value.size()));
    f.insert(f.end(), value.begin(), value.end());
    return f;
}
bytes wire_u32(std::uint32_t v) {
    // A value alone, with no number or length before it. It serves as a field's value and as the
    // count that begins a counted array.
    bytes b;
    put_u32(b, v);
    return b;
}
bytes wire_record(const std::vector<bytes> &fields) {
    // Joins the fields in the order given, even if their numbers fall or repeat. The length in the
    // header counts the fields only and not the header's own 8 bytes, so the first field is always
    // at offset 8.
    bytes body;
    for (const bytes &f : fields) body.insert(body.end(), f.begin(), f.end());
    bytes out{0x54, 0x56, 0x01, 0x00};
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bytes ssn_encoding() {
    // Left uninitialised because the library's initialiser fills it in. The members not set below
    // keep its values, such as 16 in f3_u8 and 2112 in f7_u32, and the tests rely on seeing those.
    span_ssn_hw_prg_info_t r;
    EXPECT_EQ(span_ssn_hw_prg_info_default_init(&r), 0u);
    r.f1_u32 = 7;
    r.f9_u8 = 9;
    // A function and not a constant, so it can be used directly as the make member of a case and
    // gives each caller a fresh copy to damage.
    return encoded(r, sizeof r, span_ssn_hw_prg_info_to_tlv);
}

::testing::Matcher<const std::string &> has_walk_row(std::uint64_t offset, std::uint32_t number,
                                                     const std::string &name, std::uint32_t length) {
    // Two spaces before the name match top-level fields only, since nested ones are indented
    // further. The name is a regular expression, so the parentheses of "(unknown field)" have to
    // be escaped by the caller.
    return ::testing::ContainsRegex("\n +" + std::to_string(offset) + " +" + std::to_string(number) + "  " + name +
                                    " +" + std::to_string(length) + "\n");
}

// One record kind with the encoding to feed in and the rows to expect. make is a plain function
// pointer, which the lambdas in the table convert to because they capture nothing.
struct tlv_case {
    const char *what;
    bytes (*make)();
    std::vector<std::string> walk_rows;  // regexes, in order
    std::vector<std::string> record_rows;
};

class SpanInspectTlv : public ::testing::TestWithParam<tlv_case> {};

// Each record's encoding by the library: its fields by number and name, in wire order, then
// the record decoded by the library.
TEST_P(SpanInspectTlv, WalksAndDecodesTheLibrarysEncoding) {
    const tlv_case &c = GetParam();
    scratch_dir dir{"span-inspect"};
    const run_result r = inspect({"tlv", c.what, dir.file("tlv", c.make())});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The walk's rows, in wire order.
    auto from = r.out.cbegin();
    for (const std::string &row : c.walk_rows) {
        std::smatch found;
        // Each search starts where the last match ended, so the rows must come in the listed
        // order, though others may lie between them. An ASSERT stops at the first row missing,
        // since found would be empty and could not move the start.
        ASSERT_TRUE(std::regex_search(from, r.out.cend(), found, std::regex("\n +" + row + "\n"))) << row << "\n"
                                                                                                   << r.out;
        // Steps back one character, because the line feed that ends one row is also the one that
        // begins the pattern for the next. Without it, two listed rows that are neighbours in the
        // output would not both match.
        from = found[0].second - 1;
    }
    // Rows of the decoded record may be anywhere in the output; their order is not checked.
    for (const std::string &row : c.record_rows) EXPECT_THAT(r.out, ::testing::ContainsRegex("\n +" + row + "\n"));
}

// Offsets follow from the sizes. In ssn-if, f1_if_index takes bytes 8 to 19 and f2_if_index 20 to
// 31, so f3_u8 is at 32. The bit set's value is two nested fields of 8 + 4 and 8 + 512 bytes, 532
// in all, with no record header of its own, so the first of them is right at 140.
INSTANTIATE_TEST_SUITE_P(
    Records, SpanInspectTlv,
    ::testing::Values(
        tlv_case{"vsan-bitset",
                 [] {
                     vsan_bitset_t v{};
                     v.size = SPAN_VSAN_BITSET_BYTES;
                     // 0x60 is bits 5 and 6 of byte 0. In byte 500, bit 0 is VSAN 500 * 8 = 4000.
                     v.bits[0] = 0x60;    // VSANs 5, 6
                     v.bits[500] = 0x01;  // VSAN 4000
                     return encoded(v, sizeof v, span_vsan_bitset_to_tlv);
                 },
                 {"0 +\\(record header\\) +532", "8 +1  size +4", "20 +2  bits +512"},
                 {"0 +4  size +512  0x00000200", "4 +512  bits +3 VSANs: 5-6, 4000"}},
        tlv_case{"ssn-if",
                 [] {
                     const span_ssn_if_hw_prg_info_t record = sample_ssn_if();
                     return encoded(record, sizeof record, span_ssn_if_hw_prg_info_to_tlv);
                 },
                 {"8 +1  f1_if_index +4", "32 +3  f3_u8 +1", "68 +7  f7_u16 +2", "120 +12  f12_if_index +4",
                  "132 +13  f13_vsans +532", "140 +1    size +4", "152 +2    bits +512"},
                 {"20 +4  f11_u32 +168496141  0x0a0b0c0d", "32 +512  f13_vsans.bits +5 VSANs: 1-3, 100, 4095"}},
        tlv_case{"ssn",
                 ssn_encoding,
                 {"8 +1  f1_u32 +4", "20 +2  f2_u8 +1", "110 +11  f11_u8 +1"},
                 {"0 +4  f1_u32 +7  0x00000007", "5 +1  f3_u8 +16  0x10", "12 +4  f7_u32 +2112  0x00000840",
                  "20 +1  f9_u8 +9  0x09", "23 +80  tail +all zero"}},
        tlv_case{"per-mod-counters",
                 [] {
                     // Close to the top of the range, so a counter printed as signed would come
                     // out as -2 and not 4294967294.
                     const span_per_mod_hw_counters_t c{0xFFFFFFFEu};
                     return encoded(c, sizeof c, span_per_mod_hw_counters_to_tlv);
                 },
                 {"8 +1  f1_counter +4"},
                 {"0 +4  f1_counter +4294967294  0xfffffffe"}},
        tlv_case{"counters-payload",
                 [] {
                     // The record has a variable tail, so its size comes from the library's macro
                     // for three entries and the bytes are held in a vector. The head is 12 bytes:
                     // two words and the count, 3.
                     bytes storage(SPAN_HW_COUNTERS_PAYLOAD_BYTES(3));
                     const std::uint32_t head[] = {11, 22, 3}, counters[] = {100, 200, 300};
                     std::memcpy(storage.data(), head, sizeof head);
                     std::memcpy(storage.data() + sizeof head, counters, sizeof counters);
                     span_hw_counters_payload_t *p = reinterpret_cast<span_hw_counters_payload_t *>(storage.data());
                     // encoded takes the record by reference, so the library gets the address of
                     // the storage itself. A copy of the structure would leave its entries behind.
                     // The length is that of the storage too, so that it covers all three entries.
                     return encoded(*p, static_cast<std::uint32_t>(storage.size()), span_hw_counters_payload_to_tlv);
                 },
                 {"32 +3  f3_count +4", "44 +4  f4_entries +16"},
                 {"8 +4  f3_count +3  0x00000003", "12 +4  f4_entries\\[0\\].f1_counter +100  0x00000064",
                  "20 +4  f4_entries\\[2\\].f1_counter +300  0x0000012c"}}));

// Every prefix of a valid encoding is refused, naming what is cut short and where.
TEST(SpanInspectTlvFaults, EveryPrefixIsRefused) {
    // The encoding is taken whole and then cut at each length from 0 to one less than its size, so
    // no position is left out. Each length costs one run of the tool.
    const bytes whole = ssn_encoding();
    ASSERT_GT(whole.size(), 8u);
    scratch_dir dir{"span-inspect"};
    // What the header announces: everything after its own 8 bytes.
    const std::string fields = std::to_string(whole.size() - 8);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const run_result r = inspect({"tlv", "ssn", dir.file("prefix", bytes(whole.begin(), whole.begin() + n))});
        EXPECT_EQ(r.status, 1) << n;
        // Two messages cover all cuts. Below 8 bytes the header itself is incomplete and the
        // message counts what is there, with "byte" for 1 only. From 8 on, the header can be read,
        // and its promise is compared with where the input ends before any field is looked at, so
        // the text changes only in its last number.
        const std::string what = n < 8 ? "truncated record header at offset 0: " + std::to_string(n) +
                                             (n == 1 ? " byte" : " bytes") + " of its 8"
                                       : "truncated encoding: its record header at offset 0 gives fields of " + fields +
                                             " bytes, to offset " + std::to_string(whole.size()) +
                                             ", but the input ends at offset " + std::to_string(n);
        EXPECT_EQ(r.err, "span-inspect: tlv ssn: " + what +
                             " (0x544c0003 TLVU_ERR_TRUNCATED: the TLV input ends inside a header or a value)\n")
            << n;
    }
}

// One malformed encoding. name becomes the last part of the test's name, and error is the message
// after "tlv KIND: ".
struct tlv_fault_case {
    const char *name;
    const char *what;
    bytes (*make)();
    const char *error;
};

class SpanInspectTlvFault : public ::testing::TestWithParam<tlv_fault_case> {};

// Malformed encodings: the walk stops where the fault is, and the message names that offset.
TEST_P(SpanInspectTlvFault, NamesTheOffset) {
    const tlv_fault_case &c = GetParam();
    scratch_dir dir{"span-inspect"};
    const std::string file = dir.file("tlv", c.make());
    // The plain run first: one line on standard error and no table at all. The --json run below
    // reads the same file.
    const run_result r = inspect({"tlv", c.what, file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("span-inspect: tlv ") + c.what + ": " + c.error + "\n");
    EXPECT_EQ(r.out, "");
    // The document lists the same fault, and the bytes the walk did not reach.
    const run_result doc = inspect({"--json", "tlv", c.what, file});
    EXPECT_EQ(doc.status, 1);
    // Standard error does not change with --json; the document is an addition to the error line
    // and not a replacement.
    EXPECT_EQ(doc.err, r.err);
    // The document's text has no "span-inspect: tlv KIND: " before it, so it equals the case's
    // error exactly.
    EXPECT_EQ(json::parse(doc.out)["faults"][0]["what"], c.error);
}

// Each case breaks one rule and keeps the rest intact, above all the fields length in the header.
// Otherwise the walk would stop at the header with the truncation that EveryPrefixIsRefused
// covers.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SpanInspectTlvFault,
    ::testing::Values(
        // The field list ends 3 bytes into the third field's header.
        tlv_fault_case{"FieldHeaderCut", "ssn",
                       [] {
                           bytes e = ssn_encoding();
                           // Field 1 takes bytes 8 to 19 and field 2 takes 20 to 28, so the third
                           // field's header starts at 29 and has only 3 of its 8 bytes left.
                           e.resize(32);
                           // The header's length is rewritten to 24, which is 32 less the header's
                           // 8 bytes, so that it agrees with the shortened input.
                           e[4] = e[5] = e[6] = 0;
                           e[7] = 24;
                           return e;
                       },
                       "truncated field header at offset 29: 3 bytes of its 8 before the field list ends at offset 32 "
                       "(0x544c0003 TLVU_ERR_TRUNCATED: the TLV input ends inside a header or a value)"},
        tlv_fault_case{
            "ValueCut", "ssn",
            [] {
                // Field 1 ends at 20. Field 2 would take 11 bytes, of which 9 are kept: its 8-byte
                // header and one value byte, to offset 29.
                bytes e = wire_record({wire_field(1, wire_u32(7))});
                const bytes f = wire_field(2, {1, 2, 3});
                e.insert(e.end(), f.begin(), f.end() - 2);  // 1 of its 3 value bytes
                // 29 less 8 is 21, which fits in the last byte of the length; the three before it
                // are already 0. The header then agrees with the input, and the fault is the value
                // that runs past the list. That is reported first, although 3 bytes would also be
                // a wrong length for f2_u8.
                e[7] = static_cast<std::uint8_t>(e.size() - 8);
                return e;
            },
            "truncated value of field 2 (f2_u8) at offset 20: 3 bytes, but the field list ends at offset 29, "
            "1 byte after the field header "
            "(0x544c0003 TLVU_ERR_TRUNCATED: the TLV input ends inside a header or a value)"},
        tlv_fault_case{"NumbersOutOfOrder", "ssn",
                       [] {
                           // Fields 1 and 3 end at 20 and 29, so the field that breaks the order
                           // has its header at 29. Skipping number 2 is allowed; going back to it
                           // after 3 is not.
                           return wire_record({wire_field(1, wire_u32(7)), wire_field(3, {1}), wire_field(2, {1})});
                       },
                       "field number 2 at offset 29 does not follow 3, the number before it: numbers must rise "
                       "(0x544c0005 TLVU_ERR_FIELD_NUMBER: a TLV field number is 0, repeated, or out of order)"},
        tlv_fault_case{"WrongLength", "ssn",
                       [] {
                           return wire_record({wire_field(1, wire_u32(7)), wire_field(2, {1, 2})});
                       },
                       "field 2 (f2_u8) at offset 20: a value of 2 bytes is not the length that the field needs (it "
                       "needs 1 byte) "
                       "(0x544c0006 TLVU_ERR_FIELD_LENGTH: a known TLV field's value length does not fit its entry)"},
        tlv_fault_case{
            "CountDisagrees", "counters-payload",
            [] {
                // The value is the count and three words, 16 bytes, while a count of 4 would need
                // 20. Field 3 says 4 as well, so the count inside the value and the value's own
                // length are what disagree.
                bytes counted = wire_u32(4);  // four elements announced, three present
                for (std::uint32_t v : {1u, 2u, 3u}) put_u32(counted, v);
                return wire_record({wire_field(3, wire_u32(4)), wire_field(4, counted)});
            },
            "field 4 (f4_entries) at offset 20: the element count that begins its value of 16 bytes does not "
            "agree with that length "
            "(0x544c0007 TLVU_ERR_COUNT: a counted array disagrees with its length or its record)"},
        // Inside the nested bit set, its field 1 comes twice.
        tlv_fault_case{"NestedNumbersRepeat", "ssn-if",
                       [] {
                           // Field 1 of the record ends at 20, and field 13's own header ends at
                           // 28. The first nested field takes 28 to 39, and its repeat begins at
                           // 40. The error gives this offset within the whole input, not within
                           // the nested value.
                           bytes nested = wire_field(1, wire_u32(512));
                           const bytes again = wire_field(1, wire_u32(512));
                           nested.insert(nested.end(), again.begin(), again.end());
                           return wire_record({wire_field(1, wire_u32(1)), wire_field(13, nested)});
                       },
                       "field number 1 at offset 40 does not follow 1, the number before it: numbers must rise "
                       "(0x544c0005 TLVU_ERR_FIELD_NUMBER: a TLV field number is 0, repeated, or out of order)"},
        tlv_fault_case{"BadHeader", "vsan-bitset", [] { return bytes{0x54, 0x58, 0x01, 0x00, 0, 0, 0, 0}; },
                       "bad record header at offset 0: it begins 54 58 01 00, not 54 56 01 00 "
                       "(0x544c0004 TLVU_ERR_BAD_HEADER: not a TLV record header of this format or version)"}),
    [](const ::testing::TestParamInfo<tlv_fault_case> &param) { return std::string(param.param.name); });

// Numbers that the record does not have are shown as such, with their bytes; bytes after the
// encoding's end are shown as not part of it.
TEST(SpanInspectTlvFaults, UnknownFieldsAndTrailingBytesAreShown) {
    // Field 12 starts at 20, so its three value bytes are at 28 to 30, and the encoding ends at
    // 31. Number 12 is one past the last that this record has, so it stands for a field that a
    // newer peer might add.
    bytes e = wire_record({wire_field(1, wire_u32(7)), wire_field(12, {0xDE, 0xAD, 0xBE})});
    e.push_back(0xAA);
    e.push_back(0xBB);
    scratch_dir dir{"span-inspect"};
    const run_result r = inspect({"tlv", "ssn", dir.file("tlv", e)});
    // Neither the unknown field nor the two bytes after the encoding is a fault: the exit status
    // stays 0 and the rest is decoded.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, has_walk_row(8, 1, "f1_u32", 4));
    EXPECT_THAT(r.out, has_walk_row(20, 12, "\\(unknown field\\)", 3));
    EXPECT_THAT(r.out, HasSubstr("\n      28  de ad be\n"));
    // The bytes after the end get a row with no field number, then a dump that starts at their
    // offset. The parentheses are escaped for the regular expression.
    EXPECT_THAT(r.out, ::testing::ContainsRegex("\n +31 +\\(not part of the encoding\\) +2\n +31  aa bb\n"));
    // What the encoding lacks comes from the record's initialiser.
    EXPECT_THAT(r.out, has_row(0, 4, "f1_u32", "7  0x00000007"));
    EXPECT_THAT(r.out, has_row(12, 4, "f7_u32", "2112  0x00000840"));
}

// An encoding of many empty fields lists the first, then a line that says how many more there
// are: a walk's rows cannot grow with the input.
TEST(SpanInspectTlv, AWalkShowsItsFirstFields) {
    constexpr std::uint32_t kUnknown = 5000;
    std::vector<bytes> fields;
    // The numbers start at 100, above all that the record knows, and they rise by one each time,
    // since a repeated or falling number would be a fault. With empty values each field is exactly
    // 8 bytes, so field i begins at 8 + 8 * i.
    for (std::uint32_t i = 0; i < kUnknown; ++i) fields.push_back(wire_field(100 + i, {}));
    scratch_dir dir{"span-inspect"};
    const run_result r = inspect({"tlv", "ssn", dir.file("tlv", wire_record(fields))});
    EXPECT_EQ(r.status, 0) << r.err;
    // The record header's row, the table's eleven fields (absent) and 4084 of the unknown fields.
    EXPECT_THAT(r.out, has_walk_row(8 + 8 * 4083, 100 + 4083, "\\(unknown field\\)", 0));
    EXPECT_THAT(r.out, Not(has_walk_row(8 + 8 * 4084, 100 + 4084, "\\(unknown field\\)", 0)));
    EXPECT_THAT(r.out, HasSubstr("  ... 916 more rows not shown (at most 4096 are)\n"));
}

// A counted array longer than a table shows: the first elements, then a row that says how many
// more there are.
TEST(SpanInspectTlv, ACountedArrayShowsItsFirstElements) {
    // More entries than the 4096 that a table shows, so the listing has to be cut: 5000 - 4096 =
    // 904.
    constexpr std::uint32_t kCount = 5000;
    bytes storage(SPAN_HW_COUNTERS_PAYLOAD_BYTES(kCount));
    const std::uint32_t head[] = {1, 2, kCount};
    std::memcpy(storage.data(), head, sizeof head);
    // Each entry holds its own index, so a row printed at the wrong offset also shows a wrong
    // value. memcpy writes through the byte vector without a pointer of another type.
    for (std::uint32_t i = 0; i < kCount; ++i) std::memcpy(&storage[sizeof head + 4 * i], &i, 4);
    const auto *payload = reinterpret_cast<const span_hw_counters_payload_t *>(storage.data());
    // The encoding adds only a few headers and a count to the data, so four times the record's
    // size is ample. encoded's 4096 bytes would not hold 5000 counters.
    bytes tlv(storage.size() * 4);
    std::uint32_t written = 0;
    ASSERT_EQ(span_hw_counters_payload_to_tlv(payload, tlv.data(), static_cast<std::uint32_t>(tlv.size()),
                                              static_cast<std::uint32_t>(storage.size()), &written, 0),
              0u);
    tlv.resize(written);
    scratch_dir dir{"span-inspect"};
    const run_result r = inspect({"tlv", "counters-payload", dir.file("tlv", tlv)});
    EXPECT_EQ(r.status, 0) << r.err;
    // Entry i lies at 12 + 4 * i in the record, after two words and the count. Index 4095 is the
    // last one listed.
    EXPECT_THAT(r.out, has_row(12 + 4 * 4095, 4, "f4_entries\\[4095\\].f1_counter", "4095  0x00000fff"));
    EXPECT_THAT(r.out, Not(HasSubstr("f4_entries[4096]")));
    // The closing row stands at the offset of the first entry left out and has size 0, so it
    // claims no bytes. It counts elements and not bytes.
    EXPECT_THAT(r.out, has_row(12 + 4 * 4096, 0, "f4_entries", "904 more elements not shown \\(at most 4096 are\\)"));
}

// ---- assert-log ---------------------------------------------------------------------------

// Records written by the library's own facility, listed with their fields and frames.
TEST(SpanInspectAssertLog, ListsTheFacilitysRecords) {
    scratch_dir dir{"span-inspect"};
    const std::string log = dir.name("assert-backtrace");
    // The two line numbers tell the records apart below. The first call creates the log and the
    // second appends to it.
    span_inspect_test_reporter(log.c_str(), 196);
    span_inspect_test_reporter(log.c_str(), 548);
    // Shows that the system-log lines went to the test's own sink, at least one for each record.
    EXPECT_GE(span_test_support::take_syslog_lines().size(), 2u);
    const run_result r = inspect({"assert-log", log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("2 records:\n"));
    // The records are written in this process, so they bear its own pid and not that of the tool
    // that prints them.
    const std::string pid = std::to_string(getpid());
    for (const char *line : {"196", "548"})
        EXPECT_THAT(r.out, ::testing::ContainsRegex(
                               "\n +[12] +[0-9]+  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} +" + pid +
                               " +" + line + "  span_inspect_test_reporter +[1-9][0-9]*\n"));
    EXPECT_THAT(r.out, HasSubstr("\nrecord 1, at offset 0\n"));
    EXPECT_THAT(r.out, HasSubstr("  function  span_inspect_test_reporter\n  line      196\n  pid       " + pid +
                                 "\n  file      ../feature/span/utils/span_utils\n"));
    EXPECT_THAT(r.out, HasSubstr("(span_inspect_test_reporter+0x"));
    // A header ends with a zero byte in the log. It marks the end of the text and must not reach
    // the printed output.
    EXPECT_THAT(r.out, Not(HasSubstr(std::string(1, '\0'))));
    EXPECT_THAT(r.out, Not(HasSubstr("interleaved")));
}

// A log cut anywhere inside a piece is refused at the offset of that piece, after the
// records before it are listed; a cut between pieces is a record that lost its later pieces.
TEST(SpanInspectAssertLog, ACutLogNamesTheOffsetOfTheTornPiece) {
    scratch_dir dir{"span-inspect"};
    const std::string log = dir.name("assert-backtrace");
    span_inspect_test_reporter(log.c_str(), 242);
    span_inspect_test_reporter(log.c_str(), 242);
    const std::string whole = slurp(log);
    // The search starts at 1 because the first record's separator matches at 0. What it finds is
    // the start of the second record.
    const std::size_t second = whole.find("\n\n---", 1);
    ASSERT_NE(second, std::string::npos);
    // A record is four pieces in a row: a separator of 67 bytes, a header that ends in a zero
    // byte, a backtrace heading of 13 bytes, then the frame lines. These offsets mark where each
    // piece of the second record starts.
    const std::size_t header = second + 67;
    const std::size_t heading = whole.find('\0', header) + 1;
    const std::size_t frames = heading + 13;
    struct cut {
        std::size_t at;
        std::string error;
    };
    // One cut in each piece. The expected offset is the piece's start and not the place of the
    // cut, so a reader can find the whole torn piece. The words differ by how a piece ends: fixed
    // length, zero byte or line feed.
    const std::vector<cut> cuts{
        {second + 10, "truncated record separator at offset " + std::to_string(second)},
        {header + 20, "the header at offset " + std::to_string(header) + " has no zero byte: the log ends inside it"},
        {heading + 5, "truncated backtrace heading at offset " + std::to_string(heading)},
        {frames + 3,
         "the frame line at offset " + std::to_string(frames) + " has no line feed: the log ends inside it"},
    };
    for (const cut &c : cuts) {
        // The cut log keeps the first record whole, and that must still be listed although the
        // exit status is 1.
        const run_result r = inspect({"assert-log", dir.file("cut", whole.substr(0, c.at))});
        EXPECT_EQ(r.status, 1) << c.at;
        EXPECT_EQ(r.err, "span-inspect: assert-log: " + c.error + "\n");
        EXPECT_THAT(r.out, HasSubstr("\nrecord 1, at offset 0\n")) << c.at;
    }
    // Cut exactly after the header's zero byte. No piece is torn, so this is no fault: two
    // records, the second without frames.
    const run_result r = inspect({"assert-log", dir.file("between", whole.substr(0, heading))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("2 records:\n"));
    EXPECT_THAT(r.out, HasSubstr("  frames    0 (no backtrace heading)\n"));
}

// A write that failed leaves a record without that piece; the rest of it is still listed.
TEST(SpanInspectAssertLog, ARecordThatLostAPieceKeepsTheRest) {
    scratch_dir dir{"span-inspect"};
    const std::string log = dir.name("assert-backtrace");
    span_inspect_test_reporter(log.c_str(), 196);
    const std::string whole = slurp(log);
    // The separator is 67 bytes, so the search for the zero byte that ends the header begins right
    // after it.
    const std::size_t heading = whole.find('\0', 67) + 1;
    const std::size_t frames = heading + 13;

    // Joins the separator to the heading, as if the write of the header alone had failed. The row
    // falls back to "(no header)", while the frames are still shown.
    run_result r = inspect({"assert-log", dir.file("no-header", whole.substr(0, 67) + whole.substr(heading))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\n     1       0  (no header)\n"));
    EXPECT_THAT(r.out, HasSubstr("  header    none\n"));
    EXPECT_THAT(r.out, HasSubstr("(span_inspect_test_reporter+0x"));

    // Drops the 13 bytes of the heading only. The frames are still counted, and the note in
    // brackets says that they came without it.
    r = inspect({"assert-log", dir.file("no-heading", whole.substr(0, heading) + whole.substr(frames))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("  line      196\n"));
    EXPECT_THAT(r.out, ::testing::ContainsRegex("  frames    [1-9][0-9]* \\(no backtrace heading\\)\n"));
    EXPECT_THAT(r.out, HasSubstr("(span_inspect_test_reporter+0x"));
}

// The log comes on standard input as it is, zero bytes and all; --hex reads a dump of it.
TEST(SpanInspectAssertLog, StandardInputIsTheLogItself) {
    scratch_dir dir{"span-inspect"};
    const std::string log = dir.name("assert-backtrace");
    span_inspect_test_reporter(log.c_str(), 242);
    const run_result from_file = inspect({"assert-log", log});
    // The text is passed as a std::string, so the zero bytes in the log go through to the file
    // that serves as standard input.
    const run_result raw = inspect({"assert-log"}, slurp(log));
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_THAT(raw.out, HasSubstr(", 1 record:\n"));
    EXPECT_EQ(raw.out, from_file.out);
    std::string hex;
    // The type is unsigned because a plain char above 0x7f may be negative, and "%02x" would then
    // print eight digits.
    for (const unsigned char c : slurp(log)) {
        // Two digits, a space and the terminating zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x ", c);
        hex += pair;
    }
    const run_result dump = inspect({"assert-log", "--hex"}, hex + "\n");
    EXPECT_EQ(dump.status, 0) << dump.err;
    // The whole output is compared, so a log that comes as a file, as raw bytes or as a dump must
    // print exactly the same, heading included.
    EXPECT_EQ(dump.out, from_file.out);
    // Hex is told from the log itself without --hex, as every other kind reads it; --raw takes
    // the text as the log's bytes.
    const run_result detected = inspect({"assert-log"}, hex + "\n");
    EXPECT_EQ(detected.status, 0) << detected.err;
    EXPECT_EQ(detected.out, from_file.out);
    // Taken as bytes, the hex text is one long line that belongs to no record. All of it is
    // skipped and counted, and the 1 added is the line feed at its end.
    const run_result as_raw = inspect({"assert-log", "--raw"}, hex + "\n");
    EXPECT_EQ(as_raw.status, 1);
    EXPECT_EQ(as_raw.err, "span-inspect: assert-log: a frame line at offset 0 outside any record; skipped " +
                              std::to_string(hex.size() + 1) + " bytes, to the end of the log\n");
}

// Pieces that the facility tore (a full disk) or cut (a function name longer than its text
// buffer) are reported where they are, and the records after them are listed whole.
TEST(SpanInspectAssertLog, ATornOrCutPieceLosesNoLaterRecord) {
    scratch_dir dir{"span-inspect"};
    const std::string log = dir.name("assert-backtrace");
    // Called directly and not through the reporter, because here the function's name must be 600
    // characters long. The header text is then cut at 499, and the pid and line, which would
    // follow the name, are lost with the rest.
    span::assert_record_write_to(log.c_str(), span_test_support::capture_syslog, std::string(600, 'f').c_str(), 548);
    // The log's size after the first record is where the second one begins.
    const std::size_t second = slurp(log).size();
    span_inspect_test_reporter(log.c_str(), 196);
    span_inspect_test_reporter(log.c_str(), 242);
    const std::string whole = slurp(log);
    // Starts one byte into the second record, so that it finds the third record's separator and
    // not the second's own.
    const std::size_t third = whole.find("\n\n---", second + 1);
    ASSERT_NE(third, std::string::npos);
    // The heading is found by its text in the second record, and its 13 bytes are skipped to reach
    // the first frame line.
    const std::size_t frames = whole.find("\nBacktrace:\n", second) + 13;
    // The second record torn three bytes into its first frame line.
    const std::string torn = whole.substr(0, frames + 3) + whole.substr(third);
    const run_result r = inspect({"assert-log", dir.file("torn", torn)});
    EXPECT_EQ(r.status, 1);
    // The third record moves up to right after the three bytes that were kept, so its new offset
    // differs from the one in the whole log. The expected rows must use this one.
    const std::size_t third_now = frames + 3;
    // Both faults and all three records are counted, though the exit status is 1: in a log, a
    // fault does not stop the listing.
    EXPECT_THAT(r.out, HasSubstr(", 3 records, 2 faults:\n"));
    EXPECT_THAT(r.out, HasSubstr("\n     !      67  the header at offset 67 is cut at 499 characters, as the "
                                 "facility's text buffer cuts a longer one: the rest of it is lost\n"));
    EXPECT_THAT(r.out, ::testing::ContainsRegex("\n     ! +" + std::to_string(frames) + "  torn frame line at offset " +
                                                std::to_string(frames) + ": no line feed before the piece at offset " +
                                                std::to_string(third_now) + "\n"));
    // The first record's row has dashes for the pid and the line that were lost. The summary
    // shortens the name to 45 characters and an ellipsis, while the details below print at least
    // 400 of them.
    EXPECT_THAT(r.out, ::testing::ContainsRegex("\n +1 +0  [-0-9: ]{19} +- +-  f{45}\\.\\.\\. +[1-9][0-9]*\n"));
    EXPECT_THAT(r.out, ::testing::ContainsRegex("\n  function  f{400,}\n"));
    EXPECT_THAT(r.out, ::testing::ContainsRegex("\n +3 +" + std::to_string(third_now) +
                                                "  [-0-9: ]{19} +[0-9]+ +242  span_inspect_test_reporter +[1-9][0-9]*\n"));
    EXPECT_THAT(r.out, HasSubstr("  header    cut at 499 characters by the facility's text buffer: what followed is "
                                 "lost\n"));
    EXPECT_THAT(r.out, HasSubstr("  (torn)\n"));
    // Standard error stays at one line however many faults there are: it quotes the first and
    // counts the rest.
    EXPECT_EQ(r.err, "span-inspect: assert-log: the header at offset 67 is cut at 499 characters, as the facility's "
                     "text buffer cuts a longer one: the rest of it is lost (and 1 more, each listed with the "
                     "records)\n");
}

// ---- one line per fault ---------------------------------------------------------------------

// A fault is reported once, by span-inspect, with where it is: not also by the engine's own
// line, and with nothing on standard output before it, not even a table's heading.
struct fault_case {
    // The whole command line after the program's name. The input goes to standard input, where it
    // is read as hex text.
    std::vector<std::string> args;
    std::string input;
    const char *error;
};

class SpanInspectFault : public ::testing::TestWithParam<fault_case> {};

TEST_P(SpanInspectFault, IsOneLineOnStandardError) {
    // No case here names a file, so each of them also exercises reading from standard input.
    const run_result r = inspect(GetParam().args, GetParam().input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("span-inspect: ") + GetParam().error + "\n");
}

// In the first case 1080 zero digits spell 540 bytes, so n at 532 is 0 and the encoding starts at
// 540. Its length 0x0b is 11, a field header and 3 bytes. In the second the message is empty, so
// not even the 8 bytes of a header at 536 are there. The last has 1 byte of a record, which ends
// where byte1 should begin.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SpanInspectFault,
    ::testing::Values(
        // The ACL form with selector 0: the encoding at 540 has a field of 3 bytes where
        // f1_if_index needs 4.
        fault_case{{"msg", "acl", "--selector", "0"},
                   std::string(540 * 2, '0') + " 54560100 0000000b 00000001 00000003 aabbcc",
                   "msg acl: the TLV encoding at offset 540 does not decode: field 1 (f1_if_index) at offset 548: "
                   "a value of 3 bytes is not the length that the field needs (it needs 4 bytes) (0x544c0006 "
                   "TLVU_ERR_FIELD_LENGTH: a known TLV field's value length does not fit its entry)"},
        fault_case{{"msg", "fcfwd", "--selector", "0"}, "",
                   "msg fcfwd: truncated at offset 0: the TLV encoding at offset 536 is read as 8 bytes, to offset "
                   "544"},
        fault_case{{"tlv", "ssn"}, "",
                   "tlv ssn: truncated record header at offset 0: 0 bytes of its 8 (0x544c0003 TLVU_ERR_TRUNCATED: "
                   "the TLV input ends inside a header or a value)"},
        fault_case{{"record", "src-port"}, "00",
                   "record src-port: truncated at offset 1, inside byte1 (offset 1, 1 byte): a span_src_port_cfg_t is "
                   "532 bytes"}));

// ---- --json and build -----------------------------------------------------------------------

bytes file_bytes(const std::string &path) {
    const std::string text = slurp(path);
    return bytes(text.begin(), text.end());
}

// The bytes that a checked-in hex sample spells, as span-inspect's reader reads them.
bytes sample_bytes(const std::string &name) {
    // Samples are turned into bytes by the same reader that the tool uses, so the test compares
    // what build gives with what the tool took in, whichever dump format the sample has. finish
    // must come after the last line, as it returns the collected bytes.
    span_inspect::hex_reader reader;
    std::istringstream text(slurp(std::string(SPAN_INSPECT_SAMPLES) + "/" + name));
    for (std::string line; std::getline(text, line);) reader.add_line(line);
    return reader.finish();
}

// `span-inspect build [extra]` of a document.
run_result build(const std::string &document, const std::vector<std::string> &extra = {}) {
    // build has no FILE here: the document goes in on standard input. The options in extra follow
    // the kind's name.
    std::vector<std::string> args{"build"};
    args.insert(args.end(), extra.begin(), extra.end());
    return inspect(args, document);
}

// Standard output of build is binary. It was read without translation, so zero bytes and line
// feeds are still in place.
bytes out_bytes(const run_result &r) { return bytes(r.out.begin(), r.out.end()); }

// One input, with the arguments that say how to read it. The same sample can appear twice, read as
// different kinds.
struct round_trip_case {
    const char *name;
    std::string input;  // a hex sample under cases/, or a golden encoding's path
    std::vector<std::string> args;
    int status;  // of --json: a malformed input's document lists its fault
};

class SpanInspectRoundTrip : public ::testing::TestWithParam<round_trip_case> {};

// Every sample's document gives back the sample's bytes: its records, encodings (unknown
// fields, absent ones, faults and bytes after them), messages, payloads and logs.
TEST_P(SpanInspectRoundTrip, BuildGivesTheBytesBack) {
    const round_trip_case &c = GetParam();
    // A golden path always has a slash in it and a sample's plain name has none. That decides both
    // how the tool gets the input, by FILE or on standard input, and how the expected bytes are
    // read, as they are or from hex.
    const bool golden = c.input.find('/') != std::string::npos;
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (golden) args.push_back(c.input);
    scratch_dir dir{"span-inspect"};
    const run_result doc =
        golden ? inspect(args) : inspect_from(args, std::string(SPAN_INSPECT_SAMPLES) + "/" + c.input);
    EXPECT_EQ(doc.status, c.status) << doc.err;
    const json parsed = json::parse(doc.out);  // one document, and nothing else
    // The exit status and the list of faults must agree: a document with status 0 has none, and
    // one with status 1 has at least one.
    EXPECT_EQ(parsed["faults"].empty(), c.status == 0) << doc.out;
    const run_result built = build(doc.out);
    // The document is passed on exactly as it was printed. build must accept it with status 0 even
    // if it lists faults, since a malformed input has to be reproduced too.
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(out_bytes(built), golden ? file_bytes(c.input) : sample_bytes(c.input));
}

// Joins string literals at compile time, so both the directory macro and the argument must be
// literals.
#define SPAN_GOLDEN(file) SPAN_GOLDEN_DIR "/" file
// The cases with status 1 matter as much as the others, since they show that damaged bytes survive
// the trip. SrcPortAsSsnIf reads a 532-byte record as one of 544, so its document describes a
// record that ends too soon, and build must give back only the bytes that were there.
INSTANTIATE_TEST_SUITE_P(
    Samples, SpanInspectRoundTrip,
    ::testing::Values(
        round_trip_case{"SsnIfNetwork", "ssn_if_network.hex", {"record", "ssn-if", "--form", "network"}, 0},
        round_trip_case{"SrcPortHostBig", "src_port_host_big.xxd", {"record", "src-port", "--form", "host", "--order", "big"}, 0},
        round_trip_case{"SrcPortAsSsnIf", "src_port_host_big.xxd", {"record", "ssn-if", "--form", "host", "--order", "big"}, 1},
        round_trip_case{"PreInit", "pre_init.hexdump", {"request", "pre-init"}, 0},
        round_trip_case{"AssertLog", "assert_log.hexdump", {"assert-log"}, 0},
        round_trip_case{"AssertLogTorn", "assert_log_torn.xxd", {"assert-log"}, 1},
        round_trip_case{"AssertLogDamaged", "assert_log_damaged.xxd", {"assert-log"}, 1},
        round_trip_case{"MsgFibV1", "msg_fib_v1.xxd-i", {"msg", "fib", "--selector", "545"}, 0},
        round_trip_case{"MsgFcfwdNewer", "msg_fcfwd_newer.hexdump", {"msg", "fcfwd", "--selector", "0"}, 0},
        round_trip_case{"TlvUnknownField", "tlv_ssn_unknown_field.hex", {"tlv", "ssn"}, 0},
        round_trip_case{"TlvCutHeader", "tlv_ssn_cut_header.hex", {"tlv", "ssn"}, 1},
        round_trip_case{"TlvOlder", "tlv_ssn_if_older.hex", {"tlv", "ssn-if"}, 0},
        round_trip_case{"TlvNewer", "tlv_ssn_if_newer.hex", {"tlv", "ssn-if"}, 0},
        round_trip_case{"TlvNewerInBitSet", "tlv_ssn_if_newer_in_bit_set.hex", {"tlv", "ssn-if"}, 0},
        round_trip_case{"TlvVersion2", "tlv_ssn_version_2.hex", {"tlv", "ssn"}, 1},
        round_trip_case{"GoldenVsanBitset", SPAN_GOLDEN("vsan_bitset.tlv"), {"tlv", "vsan-bitset"}, 0},
        round_trip_case{"GoldenSsnIf", SPAN_GOLDEN("ssn_if_hw_prg_info.tlv"), {"tlv", "ssn-if"}, 0},
        round_trip_case{"GoldenSsn", SPAN_GOLDEN("ssn_hw_prg_info.tlv"), {"tlv", "ssn"}, 0},
        round_trip_case{"GoldenPerModCounters", SPAN_GOLDEN("per_mod_hw_counters.tlv"), {"tlv", "per-mod-counters"}, 0},
        round_trip_case{"GoldenCountersPayload", SPAN_GOLDEN("hw_counters_payload.tlv"), {"tlv", "counters-payload"}, 0}),
    [](const auto &test) { return std::string(test.param.name); });

// The library's own bytes round trip too: a network-form record whose bit-set size on the wire
// is not 512 (the conversion ignores it), a cleanup payload from the sender.
TEST(SpanInspectJson, LibraryBytesRoundTrip) {
    span_ssn_if_hw_prg_info_t host = sample_ssn_if();
    span_ssn_if_hw_prg_info_t network{};
    ASSERT_EQ(span_ssn_if_hw_prg_info_hton(&network, &host), 0u);
    bytes wire = bytes_of(&network, sizeof network);
    // The size is the first member of the bit set, so the set's offset is also that of the size,
    // 28.
    const std::size_t size_at = offsetof(span_ssn_if_hw_prg_info_t, f13_vsans);
    std::fill(wire.begin() + size_at, wire.begin() + size_at + 4, 0);
    // The number is big-endian on the wire, so 7 goes in the last of the four bytes.
    wire[size_at + 3] = 7;
    scratch_dir dir{"span-inspect"};
    const run_result doc = inspect({"--json", "record", "ssn-if", dir.file("record", wire)});
    ASSERT_EQ(doc.status, 0) << doc.err;
    const json parsed = json::parse(doc.out);
    // The document carries both numbers: what the wire held, and the 512 that the conversion
    // always gives in the fields. build needs the first one, or the bytes below would come back
    // with 512.
    EXPECT_EQ(parsed["vsans_size_on_wire"], 7);
    EXPECT_EQ(parsed["fields"][12]["name"], "f13_vsans.size");
    EXPECT_EQ(parsed["fields"][12]["value"], 512);
    EXPECT_EQ(parsed["fields"][13]["value"], json::array({1, 2, 3, 100, 4095}));
    EXPECT_EQ(out_bytes(build(doc.out)), wire);

    // All other members are zero, so the VSAN is the only one to look for. It is the third field
    // of the payload, at offset 8.
    span_fv_port_req_t req{};
    req.vsan_id = 42;
    bytes payload;
    ASSERT_EQ(send_caught(span_send_fv_port_cleanup_req, req, payload), 0u);
    const run_result cleanup = inspect({"--json", "request", "cleanup", dir.file("cleanup", payload)});
    ASSERT_EQ(cleanup.status, 0) << cleanup.err;
    EXPECT_EQ(json::parse(cleanup.out)["fields"][2], json({{"offset", 8}, {"size", 4}, {"name", "vsan_id"}, {"value", 42}}));
    EXPECT_EQ(out_bytes(build(cleanup.out)), payload);
    // With --hex the same document gives text in place of binary, ending in one line feed.
    const run_result hex = build(cleanup.out, {"--hex"});
    EXPECT_EQ(hex.out, span_inspect::hex_text(payload) + "\n");
}

// A tester edits this version's encoding into another peer's, and the library reads the bytes
// as its rules for peers of other versions say.
TEST(SpanInspectJson, EditedEncodingsReadAsTheSkewRulesSay) {
    // An encoding kept as a file is the starting point, so each edit below is a change to known
    // bytes.
    const std::string golden = SPAN_GOLDEN("ssn_if_hw_prg_info.tlv");
    const run_result doc = inspect({"--json", "tlv", "ssn-if", golden});
    ASSERT_EQ(doc.status, 0) << doc.err;
    const json original = json::parse(doc.out);
    const bytes golden_bytes = file_bytes(golden);
    span_ssn_if_hw_prg_info_t want{};
    // The record that the unedited encoding decodes to. Each edited one is compared with it, or
    // with a copy that differs in a single member.
    ASSERT_EQ(span_set_ssn_if_hw_prg_info_to_struct_len(golden_bytes.data(), static_cast<std::uint32_t>(golden_bytes.size()), &want), 0u);

    // The outcome of one edited document: the results of the two decoding operations, and the
    // record from the one that is told the length.
    struct decoded {
        std::uint32_t len_form, fixed_form;
        span_ssn_if_hw_prg_info_t info;
    };
    const auto decode = [](const json &edited) {
        // Edits are made in the JSON and not in the bytes, so build works out the lengths in the
        // headers again. A test that wants a length to be wrong has to say so with a force_
        // member.
        const run_result r = build(edited.dump());
        EXPECT_EQ(r.status, 0) << r.err;
        const bytes b = out_bytes(r);
        // Both records start zeroed, so that the comparisons by memcmp below do not depend on
        // leftover memory.
        decoded d{};
        span_ssn_if_hw_prg_info_t fixed{};
        d.len_form = span_set_ssn_if_hw_prg_info_to_struct_len(b.data(), static_cast<std::uint32_t>(b.size()), &d.info);
        // The fixed form is handed no length and trusts the buffer to hold this build's encoding.
        bytes padded = b;
        padded.resize(std::max<std::size_t>(b.size(), 4096));
        d.fixed_form = span_set_ssn_if_hw_prg_info_to_struct(padded.data(), &fixed);
        return d;
    };

    // A newer peer's: a field numbered above every known one, at the end.
    json newer = original;
    // Three bytes of value under a number that this version does not know, 11 bytes with the
    // field's header. The order of numbers still rises, so the encoding is well formed.
    newer["encoding"]["fields"].push_back({{"number", 99}, {"value", "c0ffee"}});
    const decoded n = decode(newer);
    EXPECT_EQ(n.len_form, 0u);
    EXPECT_EQ(std::memcmp(&n.info, &want, sizeof want), 0);
    // The form with a length passes over the new field and succeeds, while the fixed form refuses
    // the same bytes, because they are longer than an encoding of this version.
    EXPECT_EQ(n.fixed_form, TLVU_ERR_TRUNCATED);

    // An older peer's: f11_u32 removed; it holds the reset record's value.
    json older = original;
    json &fields = older["encoding"]["fields"];
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if ((*it)["name"] == "f11_u32") {
            // Erasing invalidates the iterator, so the loop has to end here.
            fields.erase(it);
            break;
        }
    // Makes sure that the field was found and removed. If its name were ever changed, the loop
    // would remove nothing and the test would go on with an unedited document.
    ASSERT_EQ(fields.size(), original["encoding"]["fields"].size() - 1);
    const decoded o = decode(older);
    EXPECT_EQ(o.len_form, 0u);
    // Unlike the longer encoding, a shorter one is accepted by the fixed form too.
    EXPECT_EQ(o.fixed_form, 0u);
    span_ssn_if_hw_prg_info_t older_want = want;
    older_want.f11_u32 = 0;
    EXPECT_EQ(std::memcmp(&o.info, &older_want, sizeof want), 0);

    // A wrong length: f1_if_index given 3 bytes by its header, 4 following it.
    json wrong = original;
    // Only the length in the field's header changes, and the four value bytes stay. f1_if_index
    // needs 4, so the length is refused at this first field.
    wrong["encoding"]["fields"][0]["force_length"] = 3;
    EXPECT_EQ(decode(wrong).len_form, TLVU_ERR_FIELD_LENGTH);

    // A torn message: the encoding cut 5 bytes short.
    json torn = original;
    // Cuts the finished bytes while the header goes on announcing the full length, as when only
    // part of a message arrives.
    torn["force_size"] = golden_bytes.size() - 5;
    EXPECT_EQ(decode(torn).len_form, TLVU_ERR_TRUNCATED);
}

// A document that cannot be built is refused in one line that names where in it, and nothing
// is written.
struct refusal_case {
    // Names the case in the test's output. document is fed to build as it stands, and error is the
    // text after "build: ", which begins with the JSON path once the document has been parsed.
    const char *name;
    std::string document;
    std::string error;
};

class SpanInspectBuildRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(SpanInspectBuildRefusal, NamesTheJsonPath) {
    // Nothing is written for a refused document, not even the part before the mistake, so a caller
    // never gets half an encoding.
    const run_result r = build(GetParam().document);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "span-inspect: build: " + GetParam().error + "\n");
}

// The document of NotJson has 9 characters, so its end is at column 10. A 1 with 400 zeros is past
// the range of a double and is refused while parsing. The ranges are tried just outside their
// ends: 4294967296 and -1 for a 32-bit word, 4096 for a VSAN. Paths count array elements from 0,
// as in /encoding/fields/0.
INSTANTIATE_TEST_SUITE_P(
    Documents, SpanInspectBuildRefusal,
    ::testing::Values(
        refusal_case{"NotJson", "{\"kind\": ", "not a JSON document: parse error at line 1, column 10: syntax error "
                     "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        refusal_case{"NumberPastAnyInteger", "[1" + std::string(400, '0') + "]",
                     "not a JSON document: number overflow parsing '1" + std::string(400, '0') + "'"},
        refusal_case{"NoKind", "{}", "the document: has no \"kind\""},
        refusal_case{"UnknownKind", R"({"kind": "packet"})",
                     "/kind: \"packet\" is none of record, tlv, msg, request, assert-log"},
        refusal_case{"OddHex", R"({"kind": "tlv", "encoding": {"magic": "54560100", "fields": [{"number": 1, "value": "abc"}]}})",
                     "/encoding/fields/0/value: an odd number of hex digits"},
        refusal_case{"NotHex", R"({"kind": "tlv", "encoding": {"unread": {"offset": 0, "bytes": "zz"}}})",
                     "/encoding/unread/bytes: character 1 is not a hex digit"},
        refusal_case{"ShortMagic", R"({"kind": "tlv", "encoding": {"magic": "5456"}})",
                     "/encoding/magic: 2 bytes, but a record header begins with 4 (54560100)"},
        refusal_case{"FieldsWithoutHeader", R"({"kind": "tlv", "encoding": {"fields": [{"number": 1, "value": ""}]}})",
                     "/encoding: has fields but no \"magic\": fields follow a record header"},
        refusal_case{"NumberTooLarge", R"({"kind": "tlv", "encoding": {"magic": "54560100", "fields": [{"number": 4294967296, "value": ""}]}})",
                     "/encoding/fields/0/number: is not an integer from 0 to 4294967295: 4294967296"},
        refusal_case{"ValueTooWide", R"({"kind": "request", "what": "cleanup", "fields": [{"name": "vsan_id", "value": -1}]})",
                     "/fields/0/value: is not an integer from 0 to 4294967295: -1"},
        refusal_case{"NoSuchField", R"({"kind": "request", "what": "cleanup", "fields": [{"name": "vsan", "value": 1}]})",
                     "/fields/0/name: \"vsan\" is no field of span_fv_port_cleanup_msg_t"},
        refusal_case{"VsanOutOfRange", R"({"kind": "record", "what": "src-port", "form": "host", "order": "big", "fields": [{"name": "vsans.bits", "value": [4096]}]})",
                     "/fields/0/value/0: is not an integer from 0 to 4095: 4096"},
        refusal_case{"UnknownRequest", R"({"kind": "request", "what": "init", "fields": []})",
                     "/what: request: \"init\" is not a request: pre-init or cleanup"}),
    [](const auto &test) { return std::string(test.param.name); });

// ---- input and usage ------------------------------------------------------------------------

TEST(SpanInspectInput, BareHexOnStandardInput) {
    // Mixes the ways of writing hex that the reader accepts: comments from "#" on, 0x prefixes
    // with commas, pairs and longer groups. The first 00000000 is data here and not a dump's
    // offset, since word0 must come out at offset 4. The text spells 16 bytes in all.
    const std::string hex =
        "# cleanup payload\n"
        "00000000 0x01,0x00,0x00,0x10  # word0\n"
        "0000 00 2a\n"
        "80000000\n";
    const run_result r = inspect({"request", "cleanup"}, hex);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, has_row(4, 4, "word0", "16777232  0x01000010"));
    EXPECT_THAT(r.out, has_row(8, 4, "vsan_id", "42  0x0000002a"));
}

struct bad_hex_case {
    const char *text;
    const char *error;
};

class SpanInspectBadHex : public ::testing::TestWithParam<bad_hex_case> {};

TEST_P(SpanInspectBadHex, NamesTheInputLineAndColumn) {
    // The "-" names standard input explicitly, and the messages call it "standard input" just as
    // when no FILE is given.
    const run_result r = inspect({"request", "cleanup", "-"}, GetParam().text);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("span-inspect: standard input: ") + GetParam().error + "\n");
}

// Columns count from 1: in "02 0g" the g is the fifth character. An odd group is named at its
// first digit, column 6. In the last case a row of 4 bytes repeats from offset 4, and an end at 6
// would fall in the middle of a repetition.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpanInspectBadHex,
    ::testing::Values(bad_hex_case{"00 01\n02 0g\n", "line 2, column 5: 'g' is not a hex digit"},
                      bad_hex_case{"0001 020\n", "line 1, column 6: odd number of hex digits in \"020\""},
                      bad_hex_case{"00000000: 0000 0000  ....\n00000008: 0000  ..\n",
                                   "line 2, column 1: the dump says offset 0x8, but 4 bytes came before it"},
                      bad_hex_case{"00000000  00 00 00 00  |....|\n*\n",
                                   "line 2, column 1: the dump ends with \"*\" and no "
                                   "offset after it"},
                      bad_hex_case{"00000000  00 00 00 00  |....|\n*\n7fffffffffff\n",
                                   "line 3, column 1: the dump's offset 0x7fffffffffff lies beyond the 67108864 "
                                   "bytes (64 MiB) that span-inspect reads"},
                      bad_hex_case{"00000000  00 00 00 00  |....|\n*\n00000006\n",
                                   "line 3, column 1: the offset after \"*\" does not continue the repeated row"}));

TEST(SpanInspectInput, AFileThatIsNotThere) {
    // The reason at the end is the system's text for a missing file.
    const run_result r = inspect({"assert-log", "/nonexistent/span-inspect-input"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "span-inspect: cannot open /nonexistent/span-inspect-input: No such file or directory\n");
}

// An array as xxd -i writes it, on standard input.
TEST(SpanInspectInput, XxdIncludeOnStandardInput) {
    // Only the numbers between the braces are data. The digits in the second declaration, 16, must
    // not be taken for a byte, or the payload would have the wrong size.
    const std::string array =
        "unsigned char cleanup_bin[] = {\n"
        "  0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x2a,\n"
        "  0x80, 0x00, 0x00, 0x00\n"
        "};\n"
        "unsigned int cleanup_bin_len = 16;\n";
    const run_result r = inspect({"request", "cleanup"}, array);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, has_row(8, 4, "vsan_id", "42  0x0000002a"));
}

// Hex is read a piece at a time; a line longer than a piece is still one line.
TEST(SpanInspectInput, ALineLongerThanAReadIsOneLine) {
    scratch_dir dir{"span-inspect"};
    // All the data comes after 200000 spaces. If the line were cut where a read ends, its groups
    // of digits could be split or lost. --hex is given along with a FILE, so the file's text is
    // read as hex without guessing.
    const std::string hex = std::string(200000, ' ') + "00000000 01000010 0000002a 80000000\n";
    const run_result r = inspect({"request", "cleanup", "--hex", dir.file("hex", hex)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, has_row(4, 4, "word0", "16777232  0x01000010"));
}

// A file of `size` bytes that takes no room: its blocks are holes, read as zeros.
std::string sparse_file(scratch_dir &dir, const std::string &name, off_t size) {
    // The file is created empty and then stretched by truncate, which adds no data blocks where
    // the file system supports holes.
    const std::string path = dir.file(name, "");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
}

TEST(SpanInspectInput, MoreThanTheLimitIsOneLineNamingTheInput) {
    scratch_dir dir{"span-inspect"};
    // One byte past the limit, the smallest input that must be refused. The shift is done in
    // off_t.
    const std::string big = sparse_file(dir, "big", (off_t{64} << 20) + 1);
    run_result r = inspect({"assert-log", big});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "span-inspect: " + big + ": more than 67108864 bytes (64 MiB), the most span-inspect reads\n");
    // The same file on standard input gives the same message, with "standard input" in place of
    // the path.
    r = inspect_from({"assert-log"}, big);
    EXPECT_EQ(r.err, "span-inspect: standard input: more than 67108864 bytes (64 MiB), the most span-inspect reads\n");

    // Hex text beyond it, though it spells no byte at all.
    const std::string lines = dir.name("lines");
    {
        // The inner block closes the stream, and so flushes it, before the tool opens the file.
        std::ofstream out(lines, std::ios::binary);
        const std::string mib(std::size_t{1} << 20, '\n');
        for (int i = 0; i < 64; ++i) out << mib;
        // 64 pieces of 1 MiB reach the limit exactly, and this line feed goes one past it. The
        // text has no digits at all, so the limit applies to the text that is read and not only to
        // the bytes it spells.
        out << '\n';
    }
    r = inspect_from({"tlv", "ssn"}, lines);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "span-inspect: standard input: more than 67108864 bytes (64 MiB) of hex text, the most "
                     "span-inspect reads\n");
}

// A few bytes of hexdump -C may spell 64 MiB with one "*" line: they are read, and their hex
// shown up to its limit.
constexpr char kStarDump[] =
    "00000000  54 56 01 00 00 00 00 00  54 56 01 00 00 00 00 00  |TV......TV......|\n*\n04000000\n";

TEST(SpanInspectInput, AStarToTheLimitShowsBoundedHex) {
    // The row is 16 bytes and the last offset, 0x04000000, is 67108864, so the "*" repeats the row
    // up to exactly the limit, which is still accepted.
    const run_result r = inspect({"tlv", "ssn"}, kStarDump);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("TLV encoding of span_ssn_hw_prg_info_t, 67108864 bytes,"));
    // The first 8 bytes are a whole encoding with no fields, so the rest is not part of it. The
    // dump of the rest starts at 8 and shows 65536 bytes, to 65544, which leaves 67108864 - 65544
    // = 67043320.
    EXPECT_THAT(r.out, HasSubstr("\n   65544  ... 67043320 more bytes not shown (at most 65536 are)\n"));
    EXPECT_LT(r.out.size(), std::size_t{1} << 20);
}

// Without the memory that an input needs, the tool says so in one line, naming the input.
TEST(SpanInspectInput, OutOfMemoryIsOneLineNamingTheInput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limit leaves";
#endif
    // A command of more than one word means an emulator, whose own use of address space would
    // count against the limit as well.
    if (std::vector<std::string>{SPAN_INSPECT_COMMAND}.size() > 1) GTEST_SKIP() << "an emulator's address space";
    // 32 MiB of address space: enough for the tool to start and report its error, but less than
    // either input below needs.
    constexpr rlim_t kAddressSpace = rlim_t{32} << 20;
    scratch_dir dir{"span-inspect"};
    // 40 MiB is below the tool's limit of 64 MiB, so the size check lets it through and it is
    // memory that runs out.
    const std::string log = sparse_file(dir, "log", off_t{40} << 20);
    run_result r = inspect_from({"assert-log", log}, "/dev/null", kAddressSpace);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "span-inspect: " + log + ": not enough memory to read and print it\n");
    // The dump is a few lines of text, but it spells 64 MiB, so memory runs out when it is
    // expanded. The error names standard input, where the text came from.
    r = inspect_from({"tlv", "ssn"}, dir.file("dump", kStarDump), kAddressSpace);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "span-inspect: standard input: not enough memory to read and print it\n");
}

// A command line that is refused before any input is read, and the message expected after
// "span-inspect: ".
struct usage_case {
    std::vector<std::string> args;
    const char *error;
};

class SpanInspectUsage : public ::testing::TestWithParam<usage_case> {};

TEST_P(SpanInspectUsage, RefusedWithStatus2) {
    const run_result r = inspect(GetParam().args);
    // Status 2 is for a wrong command line, and 1 is for input that cannot be read or decoded, so
    // scripts can tell the two apart.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("span-inspect: ") + GetParam().error + "\n");
}

// The cases follow the order in which a command line is understood: the kind, what to inspect,
// then the options. 4294967296 is 2 to the 32nd, one more than the largest selector, and "1x"
// begins with a number but does not end as one. The messages for a wrong name list the names that
// would be accepted.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SpanInspectUsage,
    ::testing::Values(
        usage_case{{}, "say what to inspect (see --help)"},
        usage_case{{"packet"}, "unknown kind \"packet\" (see --help)"},
        usage_case{{"record"}, "record: say what to inspect (see --help)"},
        usage_case{{"record", "port"}, "record: \"port\" is not a record kind: src-port or ssn-if"},
        usage_case{{"record", "ssn-if", "--form", "wire"}, "record: --form is one of network, host, not \"wire\""},
        usage_case{{"record", "ssn-if", "--order", "big"},
                   "record: --order applies to host form; network form is big-endian by definition"},
        usage_case{{"record", "ssn-if", "--selector", "1"}, "record: unknown option --selector"},
        usage_case{{"record", "ssn-if", "--form"}, "record: --form needs a value"},
        usage_case{{"record", "ssn-if", "a", "b"}, "record: more than one FILE"},
        usage_case{{"tlv", "ssn-info"},
                   "tlv: \"ssn-info\" is not a TLV record: vsan-bitset, ssn-if, ssn, "
                   "per-mod-counters or counters-payload"},
        usage_case{{"msg", "fib"}, "msg: --selector N is needed: it is what picks the form the message carries"},
        usage_case{{"msg", "fib", "--selector", "1x"}, "msg: --selector is a 32-bit integer, not \"1x\""},
        usage_case{{"msg", "fib", "--selector", "4294967296"},
                   "msg: --selector is a 32-bit integer, not \"4294967296\""},
        usage_case{{"msg", "ip", "--selector", "0"}, "msg: \"ip\" is not a message format: fib, acl or fcfwd"},
        usage_case{{"request", "init"}, "request: \"init\" is not a request: pre-init or cleanup"},
        usage_case{{"assert-log", "-x"}, "assert-log: unknown option -x"},
        usage_case{{"tlv", "ssn", "--hex", "--raw"}, "tlv: --hex and --raw, choose one"},
        usage_case{{"build", "--json"}, "build: it reads JSON; --json is for the other kinds"}));

TEST(SpanInspectUsage, VersionNamesTheToolAndTheLibrary) {
    const run_result r = inspect({"--version"});
    EXPECT_EQ(r.status, 0);
    // Built from the macros of the library's header that this test was compiled with, so the
    // number does not have to be changed here when the version does. The tool and the library must
    // show the same one.
    const std::string version = std::to_string(SPAN_UTILS_VERSION_MAJOR) + "." +
                                std::to_string(SPAN_UTILS_VERSION_MINOR) + "." +
                                std::to_string(SPAN_UTILS_VERSION_PATCH);
    EXPECT_EQ(r.out, "span-inspect " + version + " (libspan_utils " + version + ")\n");
}

TEST(SpanInspectUsage, HelpListsEveryKind) {
    const run_result r = inspect({"--help"});
    EXPECT_EQ(r.status, 0);
    // Each kind is looked for with its line feed and indent, so a mention elsewhere in the help
    // text does not count.
    for (const char *kind :
         {"\n  record src-port|ssn-if ", "\n  tlv vsan-bitset|ssn-if|ssn|per-mod-counters|counters-payload\n",
          "\n  msg fib|acl|fcfwd --selector N\n", "\n  request pre-init|cleanup\n", "\n  assert-log\n", "\n  build\n"})
        EXPECT_THAT(r.out, HasSubstr(kind));
    // Asking for help after a kind gives the same full text, and the missing argument is not
    // reported.
    EXPECT_EQ(inspect({"record", "--help"}).out, r.out);
}

}  // namespace
