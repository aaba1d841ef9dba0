// Start-up marks on standard error, read by the launch benchmark
// (platform/gtk/bench/launch_bench.py) to split launch time into phases.
//
// Off unless the environment variable QUILLMERE_STARTUP_TRACE is set to a
// non-empty value when the first mark is made; off, a mark costs a load and
// a branch. Each mark is one line:
//
//   quillmere-startup <steady clock, microseconds> <phase>[: <detail>]
//
// The clock is std::chrono::steady_clock (CLOCK_MONOTONIC on Linux), so a
// reader on the same machine can put the marks on its own time line.
#pragma once

#include <string_view>

namespace qm::shell {

[[nodiscard]] bool startupTraceEnabled();

// Thread-safe; the line is written with one call, so marks of two threads
// never interleave within a line.
void startupMark(std::string_view phase, std::string_view detail = {});

}  // namespace qm::shell
