// Fuzz target of the network-to-host conversions of the two records that peers send as raw
// bytes. Whatever the bytes, the host form has a bit set of size 512 holding the input's bits,
// leaves `pad` as it was, and converts back to the input (but for `size`, which _hton keeps
// as 512).
// Input: one byte that picks the record (session interface, source port), then the record's
// bytes (zero when the input is shorter, cut when longer).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_tables.h"

namespace {

constexpr std::uint8_t kUnwritten = 0x5C;

// Bytes of `a` and `b` outside [skip, skip + skip_len) are equal.
bool same_except(const void *a, const void *b, std::size_t n, std::size_t skip, std::size_t skip_len) {
    const auto *x = static_cast<const std::uint8_t *>(a);
    const auto *y = static_cast<const std::uint8_t *>(b);
    for (std::size_t i = 0; i < n; ++i)
        if ((i < skip || i >= skip + skip_len) && x[i] != y[i]) return false;
    return true;
}

template <class Record>
using conversion = std::uint32_t (*)(Record *, const Record *);

// `vsans` is the member that holds the bit set; `pad_at` and `pad_len` the bytes never written.
template <class Record>
void check(const std::uint8_t *bytes, std::size_t n, conversion<Record> ntoh, conversion<Record> hton,
           vsan_bitset_t Record::*vsans, std::size_t pad_at, std::size_t pad_len) {
    // Heap records of their exact size, so that a read or write past one is a sanitizer report.
    auto wire = std::make_unique<Record>();
    std::memset(wire.get(), 0, sizeof(Record));
    std::memcpy(wire.get(), bytes, n < sizeof(Record) ? n : sizeof(Record));
    auto host = std::make_unique<Record>();
    std::memset(host.get(), kUnwritten, sizeof(Record));
    SPAN_FUZZ_REQUIRE(ntoh(host.get(), wire.get()) == 0);
    SPAN_FUZZ_REQUIRE((host.get()->*vsans).size == SPAN_VSAN_BITSET_BYTES);
    SPAN_FUZZ_REQUIRE(std::memcmp((host.get()->*vsans).bits, (wire.get()->*vsans).bits, SPAN_VSAN_BITSET_BYTES) == 0);
    const auto *host_bytes = reinterpret_cast<const std::uint8_t *>(host.get());
    for (std::size_t i = pad_at; i < pad_at + pad_len; ++i) SPAN_FUZZ_REQUIRE(host_bytes[i] == kUnwritten);

    auto back = std::make_unique<Record>();
    std::memcpy(back.get(), wire.get(), sizeof(Record));  // so that `pad` compares equal
    SPAN_FUZZ_REQUIRE(hton(back.get(), host.get()) == 0);
    const std::size_t size_at = static_cast<std::size_t>(
        reinterpret_cast<const std::uint8_t *>(&(wire.get()->*vsans).size) -
        reinterpret_cast<const std::uint8_t *>(wire.get()));
    SPAN_FUZZ_REQUIRE(same_except(back.get(), wire.get(), sizeof(Record), size_at, sizeof(std::uint32_t)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] % 2 == 0)
        check<span_ssn_if_hw_prg_info_t>(data + 1, size - 1, span_ssn_if_hw_prg_info_ntoh,
                                         span_ssn_if_hw_prg_info_hton, &span_ssn_if_hw_prg_info_t::f13_vsans, 0, 0);
    else
        check<span_src_port_cfg_t>(data + 1, size - 1, span_src_port_cfg_ntoh, span_src_port_cfg_hton,
                                   &span_src_port_cfg_t::vsans, offsetof(span_src_port_cfg_t, pad),
                                   sizeof(span_src_port_cfg_t::pad));
    return 0;
}
