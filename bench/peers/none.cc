// The peers of a build without their libraries: the TLV cases and the baselines run alone.
#include "peers.h"

namespace span_bench::peer {

std::span<const codec *const> all() { return {}; }

}  // namespace span_bench::peer
