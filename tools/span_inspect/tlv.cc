// placeholder
#include "commands.h"
#include "inspect_error.h"
namespace span_inspect {
int inspect_tlv(const invocation &) { throw usage_error("tlv: not yet"); }
int inspect_msg(const invocation &) { throw usage_error("msg: not yet"); }
}
