// Names for every result that the library returns: its own codes, the TLV engine's that it
// passes on, and the messaging service's error numbers, in one sorted table of constants.
#include <algorithm>
#include <array>
#include <cstdint>

#include "errno_names.h"
#include "span_utils.h"
#include "tlvu/tlvu.h"

namespace span {
namespace {

// The library's own codes. Each code that the public header defines has its line here (the
// tests fail for one without).
#define SPAN_OWN_RESULTS(X)                                                               \
    X(SPAN_ERR_NULL_ARG, "a record pointer that the function needs is null")          \
    X(SPAN_ERR_MSG_TOO_SHORT, "the message ends before what must be read from it")    \
    X(SPAN_ERR_RECORD_TOO_SMALL, "the record cannot hold what the encoding carries")

// The TLV engine's codes (tlvu/tlvu.h), which the TLV operations hand back unchanged.
#define SPAN_TLVU_RESULTS(X)                                                                     \
    X(TLVU_ERR_NULL_ARG, "a pointer that the TLV operation needs is null")                       \
    X(TLVU_ERR_FLAGS, "flag bits that the TLV operation does not know")                          \
    X(TLVU_ERR_TRUNCATED, "the TLV input ends inside a header or a value")                       \
    X(TLVU_ERR_BAD_HEADER, "not a TLV record header of this format or version")                  \
    X(TLVU_ERR_FIELD_NUMBER, "a TLV field number is 0, repeated, or out of order")               \
    X(TLVU_ERR_FIELD_LENGTH, "a known TLV field's value length does not fit its entry")          \
    X(TLVU_ERR_COUNT, "a counted array disagrees with its length or its record")                 \
    X(TLVU_ERR_TOO_BIG, "a size beyond what the TLV format or a record can hold")                \
    X(TLVU_ERR_NO_SPACE, "the output does not fit the capacity given")                           \
    X(TLVU_ERR_RECORD_SHORT, "the record length given is less than the bytes the encoder reads") \
    X(TLVU_ERR_INIT, "a descriptor table's initialiser failed")                                  \
    X(TLVU_ERR_NOT_FOUND, "no such field in the descriptor table, or in the encoding")           \
    X(TLVU_ERR_TABLE, "the descriptor table describes what the TLV engine does not accept")      \
    X(TLVU_ITR_END, "not a fault: the field walk is over")

struct named_result {
    std::uint32_t code;
    const char *name;
};

// The name is the code's own macro, spelt as the headers spell it.
#define SPAN_NAMED_RESULT(code, text) named_result{static_cast<std::uint32_t>(code), #code ": " text},

[[nodiscard]] constexpr auto sorted_results() {
    std::array results{SPAN_OWN_RESULTS(SPAN_NAMED_RESULT) SPAN_TLVU_RESULTS(SPAN_NAMED_RESULT)
                           SPAN_ERRNO_RESULTS(SPAN_NAMED_RESULT)};
    std::sort(results.begin(), results.end(),
              [](const named_result &a, const named_result &b) { return a.code < b.code; });
    return results;
}

#undef SPAN_NAMED_RESULT
#undef SPAN_TLVU_RESULTS
#undef SPAN_OWN_RESULTS

constexpr auto kResults = sorted_results();

// One name per code: the three kinds of code must not meet, and 0 (success) is none of them.
static_assert(std::adjacent_find(kResults.begin(), kResults.end(), [](const named_result &a, const named_result &b) {
                  return a.code == b.code;
              }) == kResults.end());
static_assert(kResults.front().code != 0);

}  // namespace
}  // namespace span

extern "C" const char *span_strerror(uint32_t code) {
    if (code == 0) return "success";
    const auto *found = std::lower_bound(span::kResults.begin(), span::kResults.end(), code,
                                         [](const span::named_result &r, std::uint32_t c) { return r.code < c; });
    return found != span::kResults.end() && found->code == code ? found->name : "unknown result code";
}
