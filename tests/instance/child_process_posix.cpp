/*
 * Runs a program through posix_spawn and follows it by pid. start puts the requested variables
 * into this process, then spawns with that environment; wait polls until the child is reaped and
 * marks the object ended. Destroying an object that is not yet ended kills its child and reaps it.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "child_process.hpp"

namespace qm::testing {

void setEnvironment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

std::expected<ChildProcess, std::string> ChildProcess::start(const ChildOptions& options) {
  for (const auto& [name, value] : options.environment) setEnvironment(name, value);
  std::vector<char*> argv;
  for (const auto& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // glibc's posix_spawn returns only once the child has run exec, so no
  // descriptor of ours lingers in a not yet replaced child.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, options.executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so strerror gets failed rather than errno.
  if (failed != 0) return std::unexpected(std::string("posix_spawn failed: ") + std::strerror(failed));
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : native_(other.native_), ended_(other.ended_) {
  // Only the new object may kill and reap the child.
  other.ended_ = true;
}

ChildProcess::~ChildProcess() {
  if (ended_) return;
  kill();
  (void)wait(std::chrono::seconds(10));
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(static_cast<pid_t>(native_), &status, WNOHANG);
    if (done == static_cast<pid_t>(native_)) {
      ended_ = true;
      // A child killed by SIGKILL (9) gives 128 + 9 = 137, the code the Windows kill sets.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Checked after waitpid, so even a zero limit polls once.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::kill() { ::kill(static_cast<pid_t>(native_), SIGKILL); }

}  // namespace qm::testing
