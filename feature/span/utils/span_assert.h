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

// The shared assertion log, as span_assert_record_write uses it, and the environment variable
// that moves it on a development host.
inline constexpr char kAssertLogPath[] = "/log/assert-backtrace";
inline constexpr char kAssertLogPathEnv[] = "SPAN_ASSERT_LOG";

// The log that span_assert_record_write appends to now: SPAN_ASSERT_LOG when it is set, not
// empty, and the program is not set-user-ID or set-group-ID; else kAssertLogPath.
[[nodiscard]] const char *assert_log_path() noexcept;

// Where the record's system-log line goes: a function of syslog's shape, handed the line as
// data (the format "%s").
using system_log_sink = void (*)(int priority, const char *format, ...);

// span_assert_record_write against the log at `log_path`, its system-log line sent to
// `system_log`: the exported function is this with kAssertLogPath and syslog. Hidden; tests
// reach it through a static library built from the same source, so that they never touch the
// machine's /log or system log.
void assert_record_write_to(const char *log_path, system_log_sink system_log, const char *function,
                            std::int32_t line) noexcept;

// The frame lines of `frames` (at most SPAN_ASSERT_BT_FRAMES) written to `fd` in one writev,
// byte for byte as backtrace_symbols_fd writes them: the record's own formatting, for tests.
void write_frame_lines(int fd, void *const *frames, int count) noexcept;

}  // namespace span

#endif  // SPAN_UTILS_SPAN_ASSERT_H
