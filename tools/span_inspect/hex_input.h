// Hex text as engineers paste it (bare hex, C arrays as xxd -i writes them, xxd and hexdump -C
// dumps) turned into the bytes it spells, one line at a time, so that no text is held beyond the
// line being read.
#ifndef TOOLS_SPAN_INSPECT_HEX_INPUT_H
#define TOOLS_SPAN_INSPECT_HEX_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace span_inspect {

// The most bytes that span-inspect reads, raw or spelled by hex (a hexdump -C "*" included),
// and the most hex text it reads: far more than any record, message or assertion log (which the
// library caps at 1 MiB plus one record).
inline constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;

// The bytes that hex text spells. Its form is decided by the first line that holds anything
// ("#" lines aside):
//  - an xxd dump ("00000010: 4142 4344  ABCD"): the offset and the character column are skipped;
//  - a hexdump -C dump ("00000010  41 42 43 44  |ABCD|"), "*" lines for repeated rows and the
//    closing offset line included;
//  - a C array, as xxd -i writes it: a first line that begins a comment or holds "{", "[" or
//    "=". The declaration before "{" is skipped; the elements are integer literals (0x hex,
//    octal, decimal) of one byte each, with comments between them; after "}", declarations
//    "... NAME = N;" must give the array's length (xxd -i's "unsigned int x_len = 2;");
//  - otherwise bare hex: pairs of digits, separated or not by blanks or commas, each group
//    optionally prefixed with 0x, with "#" starting a comment that runs to the end of the line.
// A dump's offsets must agree with the bytes before them. Each fault throws malformed_input
// "line L, column C: what" (columns count bytes from 1); so does text that spells more than
// `max_bytes` bytes.
class hex_reader {
  public:
    explicit hex_reader(std::size_t max_bytes = kMaxInputBytes) : max_bytes_(max_bytes) {}

    // The next line of the text, without its line feed (a carriage return before it is dropped).
    void add_line(std::string_view line);
    // The bytes, once every line is in; throws for a dump or an array that is left unfinished.
    [[nodiscard]] std::vector<std::uint8_t> finish();

  private:
    enum class form { undecided, bare, xxd, hexdump, c_array };
    enum class c_phase { declaration, elements, after_array };
    enum class c_expect { element, comma, statement, name_or_equals, value, semicolon };

    struct position {
        std::size_t line;
        std::size_t column;  // from 1
    };

    [[noreturn]] void fail(std::size_t column, const std::string &what) const;
    void push(std::uint8_t byte, std::size_t column);
    void append_group(std::string_view group, std::size_t column);
    template <class Gap>
    void append_groups(std::string_view area, std::size_t column, Gap is_gap);
    void bare_line(std::string_view line);
    void dump_line(std::string_view line);
    void c_line(std::string_view line);
    void c_number(std::string_view token, std::size_t column);

    std::size_t max_bytes_;
    std::vector<std::uint8_t> out_;
    std::size_t line_ = 0;
    form form_ = form::undecided;

    // A dump: the row before the current one, and a "*" waiting for the offset that ends it.
    std::vector<std::uint8_t> last_row_;
    bool repeating_ = false;
    std::size_t star_line_ = 0;

    // A C array: where the text stands, and the declaration after it being read.
    c_phase phase_ = c_phase::declaration;
    c_expect expect_ = c_expect::element;
    bool in_comment_ = false;
    position comment_start_{0, 0};
    position statement_start_{0, 0};
    std::string declared_name_;
};

// The bytes that `text` spells, its lines read one after another by a hex_reader.
[[nodiscard]] std::vector<std::uint8_t> parse_hex(std::string_view text, std::size_t max_bytes = kMaxInputBytes);

}  // namespace span_inspect

#endif  // TOOLS_SPAN_INSPECT_HEX_INPUT_H
