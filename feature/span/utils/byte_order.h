// The shared big-endian helpers under the library's own namespace (internal, not installed).
#ifndef SPAN_UTILS_BYTE_ORDER_H
#define SPAN_UTILS_BYTE_ORDER_H

#include "common/big_endian.h"

namespace span {

using byte_order::big_to_host;
using byte_order::byteswap;
using byte_order::host_to_big;
using byte_order::load_big;
using byte_order::store_big;

}  // namespace span

#endif  // SPAN_UTILS_BYTE_ORDER_H
