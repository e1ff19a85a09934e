// The peers of a build that has their libraries.
#include "peers.h"

namespace span_bench::peer {

std::span<const codec *const> all() {
    static const codec *const list[] = {&nanopb, &protobuf_c};
    return list;
}

}  // namespace span_bench::peer
