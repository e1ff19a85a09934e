// The assertion facility's internal interface (not installed, not exported).
#ifndef SPAN_UTILS_SPAN_ASSERT_H
#define SPAN_UTILS_SPAN_ASSERT_H

#include <cstdint>

namespace span {

// The source lines that the assertion records of the library's null-record checks report.
// They are fixed numbers of the system, not the lines of these sources: the switch's logs and
// the tools that read them know each check by them, so they stay the same however the sources
// move.
namespace assert_line {
inline constexpr std::int32_t fv_port_pre_init_config_req = 196;  // span_send_fv_port_pre_init_config_req
inline constexpr std::int32_t fv_port_cleanup_req = 242;          // span_send_fv_port_cleanup_req
inline constexpr std::int32_t ssn_hw_prg_info_default_init = 548; // span_ssn_hw_prg_info_default_init
}  // namespace assert_line

// The shared assertion log, as span_assert_record_write uses it.
inline constexpr char kAssertLogPath[] = "/log/assert-backtrace";

// Where the record's system-log line goes: a function of syslog's shape, handed the line as
// data (the format "%s").
using system_log_sink = void (*)(int priority, const char *format, ...);

// span_assert_record_write against the log at `log_path`, its system-log line sent to
// `system_log`: the exported function is this with kAssertLogPath and syslog. Hidden; tests
// reach it through a static library built from the same source, so that they never touch the
// machine's /log or system log.
void assert_record_write_to(const char *log_path, system_log_sink system_log, const char *function,
                            std::int32_t line) noexcept;

}  // namespace span

#endif  // SPAN_UTILS_SPAN_ASSERT_H
