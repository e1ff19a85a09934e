// Host/network conversion of the two records that processes exchange as raw bytes.
// Each record's fields are listed once, by kind; one template converts them in either direction.
#include "span_utils.h"

#include <cstdint>
#include <tuple>
#include <utility>

#include "bitset/bitset.h"
#include "byte_order.h"
#include "if_index/if_index.h"
#include "vsan_set.h"

namespace span {
namespace {

enum class direction { to_network, to_host };

// How each field of a network-form record travels: interface indexes through the
// interface-index library (in offset order, one call each), plain integers as big-endian,
// and one VSAN bit set. A byte that is listed nowhere (`pad`) is never touched.
template <class Record>
struct wire_fields;

template <>
struct wire_fields<span_ssn_if_hw_prg_info_t> {
    using R = span_ssn_if_hw_prg_info_t;
    static constexpr auto if_indexes = std::tuple{&R::f1_if_index, &R::f2_if_index, &R::f12_if_index};
    static constexpr auto plain = std::tuple{&R::f3_u8,  &R::f4_u8,  &R::f5_u8,   &R::f6_u8,  &R::f7_u16,
                                             &R::f8_u16, &R::f9_u16, &R::f10_u16, &R::f11_u32};
    static constexpr auto vsans = &R::f13_vsans;
    static constexpr std::size_t untouched_bytes = 0;
};

template <>
struct wire_fields<span_src_port_cfg_t> {
    using R = span_src_port_cfg_t;
    static constexpr auto if_indexes = std::tuple{&R::if_index_a, &R::if_index_b};
    static constexpr auto plain = std::tuple{&R::byte0, &R::byte1, &R::byte2, &R::word};
    static constexpr auto vsans = &R::vsans;
    static constexpr std::size_t untouched_bytes = sizeof(R::pad);
};

template <class Record, class Members>
constexpr std::size_t bytes_of(const Members &members) {
    return std::apply([](auto... m) { return (sizeof(std::declval<Record>().*m) + ... + 0); }, members);
}

// Every byte of a record is accounted for by exactly one kind, so a field added to a record
// and forgotten here fails the build.
template <class Record>
constexpr bool covers_record() {
    using F = wire_fields<Record>;
    return bytes_of<Record>(F::if_indexes) + bytes_of<Record>(F::plain) + sizeof(vsan_bitset_t) +
               F::untouched_bytes ==
           sizeof(Record);
}
static_assert(covers_record<span_ssn_if_hw_prg_info_t>());
static_assert(covers_record<span_src_port_cfg_t>());

template <direction D>
std::uint32_t convert_if_index(std::uint32_t value) {
    return D == direction::to_network ? hton_if_index(value) : ntoh_if_index(value);
}


// To network form the destination keeps the source's `size`, whatever it holds; the bit-set
// library is handed a host-order `size` of 512 until the last step writes the network value.
template <direction D>
void transfer_vsans(vsan_bitset_t &dst, const vsan_bitset_t &src) {
    reset_vsans(dst);
    if constexpr (D == direction::to_network) {
        bitset_copy(&dst, &src);
        dst.size = host_to_big(src.size);
    } else {
        // A peer's `size` is not trusted: host form always has 512 bytes of bits.
        fill_vsans_from(dst, src.bits);
    }
}

template <direction D, class Record>
std::uint32_t convert(Record *dst, const Record *src) {
    if (dst == nullptr || src == nullptr) return SPAN_ERR_NULL_ARG;
    using F = wire_fields<Record>;
    // The comma folds run left to right: interface indexes are converted in offset order.
    std::apply([&](auto... m) { ((dst->*m = convert_if_index<D>(src->*m)), ...); }, F::if_indexes);
    std::apply([&](auto... m) { ((dst->*m = host_to_big(src->*m)), ...); }, F::plain);
    transfer_vsans<D>(dst->*F::vsans, src->*F::vsans);
    return 0;
}

}  // namespace
}  // namespace span

extern "C" {

uint32_t span_ssn_if_hw_prg_info_hton(span_ssn_if_hw_prg_info_t *dst, const span_ssn_if_hw_prg_info_t *src) {
    return span::convert<span::direction::to_network>(dst, src);
}

uint32_t span_ssn_if_hw_prg_info_ntoh(span_ssn_if_hw_prg_info_t *dst, const span_ssn_if_hw_prg_info_t *src) {
    return span::convert<span::direction::to_host>(dst, src);
}

uint32_t span_src_port_cfg_hton(span_src_port_cfg_t *dst, const span_src_port_cfg_t *src) {
    return span::convert<span::direction::to_network>(dst, src);
}

uint32_t span_src_port_cfg_ntoh(span_src_port_cfg_t *dst, const span_src_port_cfg_t *src) {
    return span::convert<span::direction::to_host>(dst, src);
}

}  // extern "C"
