// span-inspect: prints the bytes that SPAN processes exchange and leave behind (records,
// TLV encodings, peer messages, FV port request payloads, the assertion log) as tables, for the
// engineers who debug those processes. It only reads: its input, and nothing else.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "engine_print.h"
#include "inspect_error.h"
#include "span_utils.h"
#include "span_decode/field_table.h"

namespace span_inspect {
namespace {

// Takes a command line to one run of an inspecting or building command and to an exit status. run
// answers help and version requests at once, gathers flags given before the kind, looks the kind
// up in the table of commands and has parse fill an invocation. run_held then calls the command
// while stdout points at a buffer in memory, and decides whether that text is let out. Faults
// travel as exceptions up to main, which words them on standard error and picks the status. The
// usage text states limits that the assertion after it ties to the constants.
constexpr char kUsage[] = R"(usage: span-inspect <kind> [<what>] [options] [FILE]

Prints SPAN bytes as tables, or as one JSON document with --json. FILE is read as raw bytes.
Without FILE, or with "-", the bytes come from standard input as hex text; assert-log reads the
log itself there too, told from hex by its zero bytes and leading line feed. --hex reads FILE,
or standard input, as hex text, --raw standard input as raw bytes. Hex text is one of:
  - hex digits in pairs, with or without blanks and commas between them, 0x prefixes allowed,
    "#" starting a comment;
  - a C array, as xxd -i writes it: "unsigned char x[] = { 0x01, 0x02 };" (hex, octal or
    decimal bytes, comments allowed), and after it "unsigned int x_len = 2;", which must give
    its length;
  - the lines that xxd and hexdump -C print (offsets, "*" lines and the character column are
    understood).
span-inspect reads at most 64 MiB: of raw bytes, of hex text, and of the bytes that hex spells
(a "*" line of hexdump -C included). It shows at most 64 KiB of any stretch of bytes in hex,
at most 4096 elements of a counted array and at most 4096 rows of a TLV walk; a line says how
many more there are.

kinds:
  record src-port|ssn-if [--form network|host] [--order big|little]
      span_src_port_cfg_t (532 bytes) or span_ssn_if_hw_prg_info_t (544 bytes). Network form,
      the default, is decoded with span_*_ntoh. Host form is read in this machine's byte order
      unless --order names another (a record from the switch's memory is big-endian).
  tlv vsan-bitset|ssn-if|ssn|per-mod-counters|counters-payload
      a TLV encoding of vsan_bitset_t, span_ssn_if_hw_prg_info_t, span_ssn_hw_prg_info_t,
      span_per_mod_hw_counters_t or span_hw_counters_payload_t: its fields by number and name
      as the engine walks them (a newer peer's unknown numbers shown with their bytes, fields
      an older peer's encoding lacks as absent), then the record decoded.
  msg fib|acl|fcfwd --selector N
      a FIB, ACL or FC-forwarding message: the form that selector N (decimal, or 0x hex)
      picks, where in the message it was read, and the span_ssn_if_hw_prg_info_t decoded from
      it by the length-aware adapter. In the v1 form, the v1 record's own fields come first,
      each with the members of the record that it becomes.
  request pre-init|cleanup
      an FV port request payload: pre-init configuration (540 bytes) or cleanup (16 bytes).
  assert-log
      the assertion log ("/log/assert-backtrace") as a list of records: time, function, line,
      pid, frames. A torn piece (a short write), a header that the library cut at 499
      characters, or bytes that are no piece of a record are listed where they are, and
      reading goes on at the next piece or record separator: no later record is lost.
  build
      reads a document that --json printed, as it was or edited, and writes the bytes that it
      describes (raw, or hex with --hex): `span-inspect --json KIND FILE | span-inspect build`
      gives FILE's bytes back. Lengths follow what the document holds; "force_length" (of an
      encoding or a field) and "force_size" (of the document) write other ones on purpose.
      span-inspect(1) describes the documents.

options:
  --json      print one JSON document instead of tables (also before the kind)
  --hex       read the input as hex text; for build, write hex text
  --raw       read standard input as raw bytes
  --help      print this text
  --version   print the versions of span-inspect and of libspan_utils

Integers are shown in decimal and in hex, VSAN bit sets as the VSAN numbers they hold.
Exit status: 0 when the input was printed, 1 when it is malformed (one line names the offset
where it went wrong, and standard output holds nothing but what assert-log could read, or the
JSON document, which lists the fault; for build, the document cannot be built: the line names
its JSON path), 2 for a command line that span-inspect does not understand.
)";

// The limits as the usage text gives them.
static_assert(kMaxInputBytes == std::size_t{64} << 20 && span_decode::kMaxHexBytesShown == 64u << 10 &&
              span_decode::kMaxElementsShown == 4096);

// One row of the table that run searches by name and parse reads its rules from. A new kind needs
// a row here, and its own lines in the usage text.
struct command {
    std::string_view name;
    // True when the first plain word after the kind says what to inspect; without it, that word is
    // already the FILE.
    bool takes_what;
    input_format stdin_format;              // what standard input holds, without --hex or --raw
    // Names are kept without their leading dashes, since parse strips those before it compares.
    std::vector<std::string_view> options;  // those that take a value
    int (*run)(const invocation &);
    // What it printed stands when it then reports a fault: the log's records before a torn one.
    bool output_outlives_fault = false;
};

// Built on the first call and kept until the program ends, so references to its rows stay valid.
// Rows that leave out the last member get false for it.
const std::vector<command> &commands() {
    static const std::vector<command> table{
        {"record", true, input_format::hex, {"form", "order"}, inspect_record},
        {"tlv", true, input_format::hex, {}, inspect_tlv},
        {"msg", true, input_format::hex, {"selector"}, inspect_msg},
        {"request", true, input_format::hex, {}, inspect_request},
        // A log piped as it is holds zero bytes, and begins with line feeds: hex never does.
        {"assert-log", false, input_format::detect, {}, inspect_assert_log, true},
        {"build", false, input_format::raw, {}, build_bytes},
    };
    return table;
}

// The bare word "help" could also be a FILE name, so run accepts it only when it is the first
// argument; the dashed forms count anywhere.
[[nodiscard]] bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

// Checks the arguments after the kind and throws usage_error for the first that does not fit. The
// input's format is settled only after the loop, because a FILE, which decides whether standard
// input is read, may come after the options.
[[nodiscard]] invocation parse(const command &cmd, const std::vector<std::string_view> &args) {
    invocation call;
    call.command = std::string(cmd.name);
    bool have_file = false;
    std::string_view given_format;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--hex" || arg == "--raw") {
            if (cmd.name == "build" && arg == "--raw") throw usage_error("build: --raw is what it writes without --hex");
            // The first of the two flags is remembered, so repeating --hex is accepted while --hex
            // followed by --raw is refused.
            if (given_format.empty()) given_format = arg;
            if (given_format != arg) throw usage_error(call.command + ": --hex and --raw, choose one");
            call.source.format = arg == "--hex" ? input_format::hex : input_format::raw;
        } else if (arg == "--json") {
            if (cmd.name == "build") throw usage_error("build: it reads JSON; --json is for the other kinds");
            call.json = true;
        } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
            std::string name(arg.substr(2));
            std::string value;
            const std::size_t equals = name.find('=');
            bool inline_value = equals != std::string::npos;
            if (inline_value) {
                // The value is copied out before the name is cut at the sign: "form=host" gives
                // "host" and then "form". With "--form=" the value is empty but counts as given.
                value = name.substr(equals + 1);
                name.resize(equals);
            }
            bool known = false;
            for (std::string_view option : cmd.options) known = known || option == name;
            if (!known) throw usage_error(call.command + ": unknown option --" + name);
            if (!inline_value) {
                if (i + 1 == args.size()) throw usage_error(call.command + ": --" + name + " needs a value");
                // Moving the index on keeps the loop from reading the value again as an argument
                // of its own.
                value = std::string(args[++i]);
            }
            if (call.options.count(name) != 0) throw usage_error(call.command + ": --" + name + " given twice");
            call.options[name] = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw usage_error(call.command + ": unknown option " + std::string(arg));
        } else if (cmd.takes_what && call.what.empty()) {
            call.what = std::string(arg);
        } else if (!have_file) {
            call.source.path = std::string(arg);
            have_file = true;
        } else {
            throw usage_error(call.command + ": more than one FILE");
        }
    }
    if (cmd.takes_what && call.what.empty()) throw usage_error(call.command + ": say what to inspect (see --help)");
    // The kind's default applies to standard input alone. A FILE without a flag keeps the raw
    // format that input_source starts with.
    if (given_format.empty() && reads_stdin(call.source)) call.source.format = cmd.stdin_format;
    if (cmd.name == "build") {
        // --hex of build is the form of what it writes; what it reads is JSON text.
        call.hex_output = call.source.format == input_format::hex;
        call.source.format = input_format::raw;
    }
    return call;
}

// What a command prints is held until it is done, so that a fault leaves nothing on standard
// output but what outlives it (a JSON document, which lists its faults, or the log's records).
// The C library lets stdout be set like any other variable; the commands print to it.
class held_output {
  public:
    // Members are initialised in the order they are declared, so text_ and size_ hold null and 0
    // before open_memstream gets their addresses. Declaring held_ ahead of them would let their
    // initialisers run after the stream was opened.
    held_output() : real_(stdout), held_(open_memstream(&text_, &size_)) {
        if (held_ == nullptr) throw std::bad_alloc();
        // Swapped only once the stream exists: the destructor does not run for a constructor that
        // throws, so nothing would put stdout back.
        stdout = held_;
    }
    // stdout is restored first, so that it never names a closed stream. The buffer belongs to the
    // caller of open_memstream, but the stream may still use it until fclose, so it is freed last.
    // Text that was not released is dropped here.
    ~held_output() {
        stdout = real_;
        std::fclose(held_);
        std::free(text_);
    }
    // A copy would close the same stream and free the same buffer a second time.
    held_output(const held_output &) = delete;
    held_output &operator=(const held_output &) = delete;

    // Writes to the real stream directly, as stdout still names the buffer. The held text is not
    // cleared, so a second call would print it again.
    void release() {
        // open_memstream brings text_ and size_ up to date only on a flush or a close; without
        // this they could miss the latest output.
        std::fflush(held_);
        std::fwrite(text_, 1, size_, real_);
    }

  private:
    std::FILE *real_;
    char *text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE *held_;
};

// Runs the command and sorts out its output for each ending: a normal return releases it, whatever
// the status, and a malformed_input releases it only for the cases tested below. Other exceptions
// leave it to be dropped.
int run_held(const command &cmd, const invocation &call) {
    // Declared outside the try block so that the handlers can still release it. Its destructor has
    // put the real stdout back by the time main reports the fault.
    held_output output;
    try {
        const int status = cmd.run(call);
        output.release();
        // The engine's lines about a fault span-inspect did not report (none it knows of).
        const std::string engine_lines = take_engine_lines();
        std::fputs(engine_lines.c_str(), stderr);
        return status;
    } catch (const malformed_input &) {
        if (call.json || cmd.output_outlives_fault) output.release();
        (void)take_engine_lines();  // span-inspect reports the fault itself, once
        throw;
    } catch (const std::bad_alloc &) {
        // What was allocated for the input is freed by now: there is room for the message.
        throw malformed_input(name_of(call.source) + ": not enough memory to read and print it");
    }
}

// The views point into argv, which lasts as long as the program. Failures to understand the
// command line leave as usage_error.
int run(int argc, char **argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) throw usage_error("say what to inspect (see --help)");
    // All arguments are looked at before any is interpreted, so `tlv ssn --help` prints the help
    // without reading input or checking the rest.
    for (std::string_view arg : args) {
        if (is_help(arg) && (arg != "help" || arg == args.front())) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            // The library packs its version in one number, with the minor and patch numbers in the
            // two low bytes: 0x010203 is printed as 1.2.3.
            const std::uint32_t library = span_utils_version();
            std::printf("span-inspect %d.%d.%d (libspan_utils %" PRIu32 ".%" PRIu32 ".%" PRIu32 ")\n",
                        SPAN_UTILS_VERSION_MAJOR, SPAN_UTILS_VERSION_MINOR, SPAN_UTILS_VERSION_PATCH, library >> 16,
                        library >> 8 & 0xFF, library & 0xFF);
            return 0;
        }
    }
    // The flags may come before the kind too: `span-inspect --json tlv ssn FILE`.
    std::vector<std::string_view> flags;
    // Only flags without a value are taken here; the options that need one depend on the kind,
    // which is not known yet, so they must follow it.
    while (!args.empty() && (args.front() == "--json" || args.front() == "--hex" || args.front() == "--raw")) {
        flags.push_back(args.front());
        args.erase(args.begin());
    }
    // Asked again because the loop may have used up everything, as it does for `span-inspect
    // --json` alone.
    if (args.empty()) throw usage_error("say what to inspect (see --help)");
    for (const command &cmd : commands()) {
        if (cmd.name != args.front()) continue;
        std::vector<std::string_view> rest(args.begin() + 1, args.end());
        // Put after the kind's own arguments, the early flags go through the same checks in parse,
        // so `--hex msg fib --raw` is refused like `msg fib --hex --raw`.
        rest.insert(rest.end(), flags.begin(), flags.end());
        // parse finishes before run_held is entered, so a usage error arises while stdout is still
        // the real one.
        return run_held(cmd, parse(cmd, rest));
    }
    throw usage_error("unknown kind \"" + std::string(args.front()) + "\" (see --help)");
}

}  // namespace
}  // namespace span_inspect

// The handlers for the program's own errors and for bad_alloc stand before the one for
// std::exception, their common base: placed first, it would catch them all, and bad usage would
// end with 1 instead of 2.
int main(int argc, char **argv) {
    try {
        const int status = span_inspect::run(argc, argv);
        // Text may still sit in the stream's buffer, and writing it can fail, on a full disk for
        // instance. Flushing here, while the status can still change, turns such a failure into
        // status 1.
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "span-inspect: cannot write the output: %s\n", std::strerror(errno));
            return 1;
        }
        return status;
    } catch (const span_inspect::usage_error &e) {
        // Standard output is flushed ahead of the message in each handler, so that the two keep
        // their order when both go to the same terminal or file.
        std::fflush(stdout);
        std::fprintf(stderr, "span-inspect: %s\n", e.what());
        return 2;
    } catch (const span_inspect::malformed_input &e) {
        // What was printed before the fault (the records of a log before a torn one) stays.
        std::fflush(stdout);
        std::fprintf(stderr, "span-inspect: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc &) {
        std::fflush(stdout);
        // A fixed text, so that reporting the lack of memory needs no formatting.
        std::fputs("span-inspect: not enough memory\n", stderr);
        return 1;
    } catch (const std::exception &e) {
        // Catches what has no handler of its own, so that an unexpected exception still ends in
        // one line and status 1 instead of terminating the program.
        std::fflush(stdout);
        std::fprintf(stderr, "span-inspect: %s\n", e.what());
        return 1;
    }
}
