/*
 * Builds the whole diagnostic as one string, writes and flushes it to stderr, then ends the
 * process.
 */
#include "shell/fatal.hpp"

#include <cstdio>
#include <string>

#include "shell/system.hpp"

namespace qm::shell {
namespace {
// Each thread has its own copy, so one that never calls setCurrentThreadName reports the
// placeholder.
thread_local std::string threadName = "<unnamed>";
}

void setCurrentThreadName(std::string_view name) { threadName = std::string(name); }

void fatal(std::string_view message, std::string_view error, std::source_location where) {
  std::string text = "thread '" + threadName + "' failed at " + where.file_name() + ":" + std::to_string(where.line()) +
                     "\n" + std::string(message);
  if (!error.empty()) {
    text += ": ";
    text += error;
  }
  text += "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  sys::failFast(fastFailFatalAppExit);
}

}  // namespace qm::shell
