// Placeholder for the assertion record so this branch links; replaced when the assertion facility lands.
#include "span_utils.h"

extern "C" void span_assert_record_write(const char *, int32_t) {}
