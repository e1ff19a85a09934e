// span-inspect: prints the bytes that SPAN processes exchange and leave behind (records,
// TLV encodings, peer messages, FV port request payloads, the assertion log) as tables, for the
// engineers who debug those processes. It only reads: its input, and nothing else.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "inspect_error.h"
#include "span_decode/field_table.h"

namespace span_inspect {
namespace {

// Turns a command line into one call of an inspector, and the way that call ends into an exit
// status. run answers a request for help itself; otherwise it finds the first argument in the
// command table, has parse build an invocation from the rest by that entry's rules, and calls the
// entry's function. Errors come up as exceptions: main maps usage_error to 2 and the other
// standard exceptions to 1. Each handler flushes stdout before it writes to stderr, so that tables
// already printed come ahead of the message.
constexpr char kUsage[] = R"(usage: span-inspect <kind> [<what>] [options] [FILE]

Prints SPAN bytes as tables. FILE is read as raw bytes. Without FILE, or with "-", the bytes
come from standard input as hex text (but for assert-log, which reads the log itself there).
--hex reads FILE, or standard input, as hex text. Hex text is one of:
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

options:
  --hex    read the input as hex text
  --help   print this text

Integers are shown in decimal and in hex, VSAN bit sets as the VSAN numbers they hold.
Exit status: 0 when the input was printed, 1 when it is malformed (the message names the
offset where it went wrong; assert-log lists all it could read first), 2 for a command line
that span-inspect does not understand.
)";

// The limits as the usage text gives them.
static_assert(kMaxInputBytes == std::size_t{64} << 20 && span_decode::kMaxHexBytesShown == 64u << 10 &&
              span_decode::kMaxElementsShown == 4096);

// One row of the table that drives both lookup and parsing: run matches the name, parse follows
// the next three fields, and the function pointer does the work. A new kind that fits these rules
// needs only a new row.
struct command {
    std::string_view name;
    bool takes_what;
    bool stdin_is_hex;                      // what standard input holds, without --hex
    std::vector<std::string_view> options;  // those that take a value
    int (*run)(const invocation &);
};

// The table is built on the first call and lives until exit, so the reference that run loops over
// stays valid. Option names stand without their leading dashes, which is how parse compares them.
const std::vector<command> &commands() {
    static const std::vector<command> table{
        {"record", true, true, {"form", "order"}, inspect_record},
        {"tlv", true, true, {}, inspect_tlv},
        {"msg", true, true, {"selector"}, inspect_msg},
        {"request", true, true, {}, inspect_request},
        // The log holds zero bytes and text: it comes as it is, from a file or a pipe.
        {"assert-log", false, false, {}, inspect_assert_log},
    };
    return table;
}

[[nodiscard]] bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

// The first plain argument becomes what, if the kind takes one, and the next becomes FILE; options
// may stand anywhere among them. For example, "src-port --order=big x.bin" after record gives what
// "src-port", the option order with value "big", and the path "x.bin".
[[nodiscard]] invocation parse(const command &cmd, const std::vector<std::string_view> &args) {
    invocation call;
    call.command = std::string(cmd.name);
    // Kept apart from the path, because an empty FILE argument leaves the path empty and must
    // still count as the one FILE allowed.
    bool have_file = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--hex") {
            call.source.hex = true;
        } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
            std::string name(arg.substr(2));
            std::string value;
            // Splits at the first "=", so a value may itself contain one: "--form=host" becomes
            // "form" and "host". The value is copied out before the name is cut short.
            const std::size_t equals = name.find('=');
            bool inline_value = equals != std::string::npos;
            if (inline_value) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
            bool known = false;
            for (std::string_view option : cmd.options) known = known || option == name;
            if (!known) throw usage_error(call.command + ": unknown option --" + name);
            if (!inline_value) {
                if (i + 1 == args.size()) throw usage_error(call.command + ": --" + name + " needs a value");
                // The next argument is taken as the value whatever it looks like, even if it
                // starts with dashes, and the loop then skips it.
                value = std::string(args[++i]);
            }
            // A repeated option is an error, so that neither value silently wins.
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
    // Has to wait until all arguments are read, since a later FILE would change the source. A
    // named file stays raw unless --hex was given, and so does the standard input of assert-log.
    if (reads_stdin(call.source) && cmd.stdin_is_hex) call.source.hex = true;
    return call;
}

int run(int argc, char **argv) {
    // The views point into argv, which outlives them.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) throw usage_error("say what to inspect (see --help)");
    for (std::string_view arg : args) {
        // --help and -h win wherever they stand, even after a mistake that parse would refuse. The
        // plain word help counts only as the first argument, so that a file of that name can still
        // be inspected.
        if (is_help(arg) && (arg != "help" || arg == args.front())) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    for (const command &cmd : commands()) {
        if (cmd.name != args.front()) continue;
        // The kind's own name is dropped, so parse sees only what follows it.
        const invocation call = parse(cmd, {args.begin() + 1, args.end()});
        try {
            // Caught here and not left to main, because only here is the input's name known for
            // the message.
            return cmd.run(call);
        } catch (const std::bad_alloc &) {
            // What was allocated for the input is freed by now: there is room for the message.
            throw malformed_input(name_of(call.source) + ": not enough memory to read and print it");
        }
    }
    throw usage_error("unknown kind \"" + std::string(args.front()) + "\" (see --help)");
}

}  // namespace
}  // namespace span_inspect

int main(int argc, char **argv) {
    try {
        const int status = span_inspect::run(argc, argv);
        // Output may still sit in the buffer, so a full disk or a closed pipe can first show up at
        // this flush. Such a failure gives status 1 even if the inspector succeeded.
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "span-inspect: cannot write the output: %s\n", std::strerror(errno));
            return 1;
        }
        return status;
    } catch (const span_inspect::usage_error &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "span-inspect: %s\n", e.what());
        return 2;
    } catch (const span_inspect::malformed_input &e) {
        // What was printed before the fault (the records of a log before a torn one) stays.
        std::fflush(stdout);
        std::fprintf(stderr, "span-inspect: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc &) {
        // Reached when memory runs out outside an inspector, for instance while the arguments are
        // copied. The message is a fixed string, so nothing has to be built for it.
        std::fflush(stdout);
        std::fputs("span-inspect: not enough memory\n", stderr);
        return 1;
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "span-inspect: %s\n", e.what());
        return 1;
    }
}
