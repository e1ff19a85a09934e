// The messaging layer that the request senders meet in the benchmark: it takes every message
// and drops it, so that a request case times the building of the request, not a socket. Defined
// here, these interpose on the real layer that libspan_utils.so is linked against.
#include <cstdint>

#include "ovra/ovra.h"

extern "C" std::int32_t ovra_send(std::uint32_t, const ovra_addr_t *, std::uint32_t, const void *, std::uint32_t,
                                  std::uint32_t, std::uint32_t, std::uint32_t) {
    return 0;
}

extern "C" std::int32_t ovra_errno_get(std::uint32_t) { return 0; }
