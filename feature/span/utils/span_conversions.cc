// Host/network conversion of the two records that processes exchange as raw bytes, by each
// record's one description (record_fields.h): one template converts them in either direction.
#include "span_utils.h"

#include <cstdint>

#include "bitset/bitset.h"
#include "byte_order.h"
#include "if_index/if_index.h"
#include "record_fields.h"
#include "vsan_set.h"

namespace span {
namespace {

enum class direction { to_network, to_host };

// Network form knows interface indexes, plain integers, one VSAN bit set and padding, which
// is never touched.
template <class Record>
[[nodiscard]] consteval bool has_network_form() {
    bool ok = true;
    for_each_field<Record>([&](const auto &member) {
        constexpr wire_kind kind = kind_of<decltype(member)>;
        ok = ok && (kind == wire_kind::if_index || kind == wire_kind::integer || kind == wire_kind::vsan_set ||
                    kind == wire_kind::pad);
    });
    return ok;
}
static_assert(has_network_form<span_ssn_if_hw_prg_info_t>());
static_assert(has_network_form<span_src_port_cfg_t>());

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
    // The interface indexes first, one call each in offset order (the list's), then the plain
    // integers, the bit set last.
    for_each_field<Record>([&](const auto &member) {
        if constexpr (kind_of<decltype(member)> == wire_kind::if_index)
            dst->*member.member = convert_if_index<D>(src->*member.member);
    });
    for_each_field<Record>([&](const auto &member) {
        if constexpr (kind_of<decltype(member)> == wire_kind::integer)
            dst->*member.member = host_to_big(src->*member.member);
    });
    for_each_field<Record>([&](const auto &member) {
        if constexpr (kind_of<decltype(member)> == wire_kind::vsan_set)
            transfer_vsans<D>(dst->*member.member, src->*member.member);
    });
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
