/*
 * Records the name of each variable the program adds to its own environment, so that a later copy
 * of the environment can leave those entries out.
 */
#include "platform/posix/process_environment.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace qm::platform::posix {
namespace {

std::mutex namesMutex;
// Callers hold namesMutex for as long as they use the returned reference.
std::vector<std::string>& ownNames() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void setForOwnLibraries(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  if (setenv(name, value, 0) != 0) return;  // out of memory: the library's default stands
  const std::lock_guard lock(namesMutex);
  ownNames().emplace_back(name);
}

std::vector<std::string> userEnvironment() {
  const std::lock_guard lock(namesMutex);
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry without '=' makes find return npos, so its whole text counts as the name.
    const std::string_view name = text.substr(0, text.find('='));
    bool own = false;
    for (const auto& ownName : ownNames()) own = own || name == ownName;
    if (!own) entries.emplace_back(text);
  }
  return entries;
}

}  // namespace qm::platform::posix
