// A C++ client built against an installed tree with find_package(span_utils): it calls one
// conversion and the bit-set layer (by the header's own name, through span::bitset), nothing of
// the TLV engine, which the library still needs the process to provide.
#include <bitset/bitset.h>
#include <span_utils.h>

#include <cstdio>
#include <cstring>

int main() {
    span_ssn_if_hw_prg_info_t host{}, wire{}, back{};
    host.f1_if_index = 7;
    host.f7_u16 = 0x1234;
    host.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
    bitset_set_bit(&host.f13_vsans, 4095);
    if (span_ssn_if_hw_prg_info_hton(&wire, &host) != 0 || span_ssn_if_hw_prg_info_ntoh(&back, &wire) != 0 ||
        std::memcmp(&host, &back, sizeof host) != 0) {
        std::fputs("round trip through the installed library failed\n", stderr);
        return 1;
    }
    std::puts("c++ client: round trip through the installed library");
    return 0;
}
