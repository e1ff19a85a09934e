// The library's version, for clients to check at run time against the header they built with.
#include "span_utils.h"

// Each part must fit the bits that SPAN_UTILS_VERSION_NUMBER gives it.
static_assert(SPAN_UTILS_VERSION_MINOR < 256 && SPAN_UTILS_VERSION_PATCH < 256 && SPAN_UTILS_VERSION_MAJOR < 65536);

extern "C" uint32_t span_utils_version() { return SPAN_UTILS_VERSION; }
