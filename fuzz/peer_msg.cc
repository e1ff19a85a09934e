// Fuzz target of the three peer-message adapters, in both forms. The length-aware form reads
// the message from an allocation of exactly its length; the form without a length reads it at
// the start of an allocation of SPAN_PEER_MSG_MAX_BYTES, the longest message there can be, the
// rest a pattern: a read past either is a sanitizer report. A message refused as too short
// leaves the record untouched by the length-aware form. Any other outcome of it must be what
// the form without a length gives, since then every byte that either reads lies inside the
// message, unless the TLV encoding is longer than this build's own, a newer peer's: the form
// without a length refuses that as truncated and leaves the record reset.
// Input: one byte that picks the adapter (FIB, ACL, FC forwarding), the selector (four bytes,
// big-endian), then the message.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_tables.h"
#include "peer_formats.h"
#include "peer_msg_build.h"

namespace {

constexpr std::uint8_t kUnwritten = 0x5C;

span_ssn_if_hw_prg_info_t unwritten_info() {
    span_ssn_if_hw_prg_info_t info;
    std::memset(&info, kUnwritten, sizeof info);
    return info;
}

// Whether the message carries a TLV encoding longer than this build's own encoding of the record.
// The adapters' own description of the formats says where the encoding lies.
bool longer_than_this_builds(peer_format_t format, std::int32_t selector, const std::uint8_t *msg,
                             std::uint32_t msg_len) {
    const span::peer_format &described = format == PEER_FIB   ? span::kFib
                                         : format == PEER_ACL ? span::kAcl
                                                              : span::kFcFwd;
    if (described.picks_v1(selector)) return false;
    span_ssn_if_hw_prg_info_t reset{};
    reset.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
    const std::uint64_t tlv_at = span::tlv_offset(described, msg);
    return span::tlv_extent(msg, msg_len, tlv_at) > span_ssn_if_hw_prg_info_get_tlv_sz(&reset);
}

}  // namespace

// Refused encodings are what a fuzzer mostly feeds: the line the adapter prints for each would
// drown its report, so this definition interposes the engine's.
extern "C" __attribute__((visibility("default"))) int tlvu_error_print(const char *, ...) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 5 || size - 5 > SPAN_PEER_MSG_MAX_BYTES) return 0;  // no message is longer
    const auto format = static_cast<peer_format_t>(data[0] % 3);
    const auto selector = static_cast<std::int32_t>(std::uint32_t{data[1]} << 24 | std::uint32_t{data[2]} << 16 |
                                                    std::uint32_t{data[3]} << 8 | data[4]);
    const auto msg_len = static_cast<std::uint32_t>(size - 5);
    // An address even for no bytes, so that an empty message is not a null one.
    const std::unique_ptr<std::uint8_t[]> msg(new std::uint8_t[msg_len]);
    std::memcpy(msg.get(), data + 5, msg_len);

    const std::unique_ptr<std::uint8_t[]> longest(new std::uint8_t[SPAN_PEER_MSG_MAX_BYTES]);
    std::memcpy(longest.get(), msg.get(), msg_len);
    std::memset(longest.get() + msg_len, 0xA7, SPAN_PEER_MSG_MAX_BYTES - msg_len);
    auto legacy = std::make_unique<span_ssn_if_hw_prg_info_t>(unwritten_info());
    SPAN_FUZZ_REQUIRE(peer_msg_extract(format, selector, longest.get(), legacy.get()) == 0);

    auto bounded = std::make_unique<span_ssn_if_hw_prg_info_t>(unwritten_info());
    const std::uint32_t rc = peer_msg_extract_len(format, selector, msg.get(), msg_len, bounded.get());
    if (rc == SPAN_ERR_MSG_TOO_SHORT) {
        const span_ssn_if_hw_prg_info_t untouched = unwritten_info();
        SPAN_FUZZ_REQUIRE(std::memcmp(bounded.get(), &untouched, sizeof untouched) == 0);
        return 0;
    }
    SPAN_FUZZ_REQUIRE(rc != SPAN_ERR_NULL_ARG);
    if (!longer_than_this_builds(format, selector, msg.get(), msg_len)) {
        SPAN_FUZZ_REQUIRE(std::memcmp(bounded.get(), legacy.get(), sizeof *legacy) == 0);
    } else {
        span_ssn_if_hw_prg_info_t reset{};
        reset.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
        SPAN_FUZZ_REQUIRE(std::memcmp(&reset, legacy.get(), sizeof reset) == 0);
    }
    return 0;
}
