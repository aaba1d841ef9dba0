// Variables the program sets for the libraries it runs in its own processes
// (GDK, the web engine, and the engine's processes, which inherit them), kept
// away from the programs it starts on the user's behalf.
#pragma once

#include <string>
#include <vector>

namespace qm::platform::posix {

// Sets name=value in this process's environment unless name is set already,
// so a value the user or an administrator chose wins, and remembers that the
// program set it. setenv is not thread-safe: call before other threads start.
void setForOwnLibraries(const char* name, const char* value);

// This process's environment without what setForOwnLibraries set: the one
// the program was started with, for programs it runs on the user's behalf.
[[nodiscard]] std::vector<std::string> userEnvironment();

}  // namespace qm::platform::posix
