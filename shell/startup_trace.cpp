/*
 * Writes timestamped phase marks to stderr, each call first checking a switch read from the
 * environment.
 */
#include "shell/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "shell/system.hpp"

namespace qm::shell {

bool startupTraceEnabled() {
  // The lambda runs once, on the first call, even when threads race; later changes to the variable
  // have no effect.
  static const bool enabled = [] {
    const auto value = sys::environmentVariable("QUILLMERE_STARTUP_TRACE");
    return value.has_value() && !value->empty();
  }();
  return enabled;
}

void startupMark(std::string_view phase, std::string_view detail) {
  if (!startupTraceEnabled()) return;
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
  std::string line = "quillmere-startup " + std::to_string(micros.count()) + " ";
  line.append(phase);
  // An empty detail drops the colon too, so the line ends at the phase.
  if (!detail.empty()) line.append(": ").append(detail);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qm::shell
