// The library's v1 mapping, row by row.
#include "v1_record.h"

#include <string>
#include <vector>

#include "span_utils.h"
#include "v1_mapping.h"

namespace span_inspect {

std::vector<v1_fill> v1_fills() {
    std::vector<v1_fill> fills;
    for (const span::v1_fill_row &line : span::v1_fill_rows) {
        const std::string member(line.member);
        const std::string v1_field(line.v1_field);
        if (line.source != span::v1_source::vsan_set) {
            fills.push_back({member, line.source, v1_field, line.value});
            continue;
        }
        // A filled set's size is what every reset set's is; its bits are the v1 set's.
        fills.push_back({member + ".size", span::v1_source::set, "", SPAN_VSAN_BITSET_BYTES});
        fills.push_back({member + ".bits", span::v1_source::copied, v1_field + ".bits", 0});
    }
    return fills;
}

}  // namespace span_inspect
