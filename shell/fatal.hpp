// The fatal path: a short diagnostic on stderr, then fail-fast code 7
// (FAST_FAIL_FATAL_APP_EXIT). No dialog, no unwinding, no clean-up.
#pragma once

#include <source_location>
#include <string_view>

namespace qm::shell {

inline constexpr int fastFailFatalAppExit = 7;

// Names the calling thread in fatal diagnostics ("main", "config", ...).
void setCurrentThreadName(std::string_view name);

// Writes "thread '<name>' failed at <file>:<line>" and then
// "<message>: <error>" (or just "<message>" when error is empty), then ends
// the process through sys::failFast.
[[noreturn]] void fatal(std::string_view message, std::string_view error = {},
                        std::source_location where = std::source_location::current());

}  // namespace qm::shell
