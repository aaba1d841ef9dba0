// Opening URLs on the Linux client: xdg-open, started without a shell.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/process_environment.hpp"
#include "shell/external_opener.hpp"

namespace qm::shell {
namespace {

// xdg-open ends at once when it hands the URL to a running program or finds
// no handler, but runs some handlers in the foreground until they end (a
// browser it starts, on Debian). One still running after this long has
// found its handler and started it.
constexpr auto handlerStartGrace = std::chrono::milliseconds(500);

// Launchers started and not yet reaped, each still running one with a
// thread waiting to reap it. A page that asks for opening after opening
// gets no more than this many processes and threads at a time; further
// launches fail until one has ended.
constexpr int maxLaunchersRunning = 4;
std::atomic<int> launchersRunning{0};

// Takes one of the places, or says none is free.
bool takeLauncherPlace() {
  int running = launchersRunning.load();
  do {
    if (running >= maxLaunchersRunning) return false;
  } while (!launchersRunning.compare_exchange_weak(running, running + 1));
  return true;
}

void reaped() { launchersRunning.fetch_sub(1); }

// Reaps the process whenever it ends, so it leaves no zombie behind, and
// frees its place then.
void reapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      reaped();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the place stays taken by a process no one waits
    // for, a zombie once it ends.
  }
}

class PosixOpenerSystem : public OpenerSystem {
 public:
  OpenerPlatform platform() const override { return OpenerPlatform::freedesktop; }

  bool environmentHas(std::string_view name) const override { return std::getenv(std::string(name).c_str()); }

  std::expected<int, OpenError> runProcess(std::string_view program, std::string_view argument) override {
    const std::string programText(program);
    const std::string argumentText(argument);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input, output and error connected to nothing.
    for (const int fd : {0, 1, 2}) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    char* const argv[] = {const_cast<char*>(programText.c_str()), const_cast<char*>(argumentText.c_str()), nullptr};
    // The handler belongs to the user's session: it gets the environment the
    // program was started with, not what it set for its own libraries.
    const std::vector<std::string> environment = platform::posix::userEnvironment();
    std::vector<char*> environmentPointers;
    for (const auto& entry : environment) environmentPointers.push_back(const_cast<char*>(entry.c_str()));
    environmentPointers.push_back(nullptr);
    if (!takeLauncherPlace()) {
      posix_spawn_file_actions_destroy(&actions);
      return std::unexpected(OpenError{"not started: " + std::to_string(maxLaunchersRunning) +
                                       " launchers started earlier are still running"});
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, programText.c_str(), &actions, nullptr, argv, environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      reaped();
      return std::unexpected(OpenError{"cannot start " + programText + ": " + std::strerror(spawned)});
    }
    const auto deadline = std::chrono::steady_clock::now() + handlerStartGrace;
    int status = 0;
    for (;;) {
      const pid_t ended = waitpid(pid, &status, WNOHANG);
      if (ended == pid) {
        reaped();
        break;
      }
      if (ended < 0 && errno != EINTR) {
        reaped();  // not ours to wait for any more (ECHILD): its place is free
        return std::unexpected(OpenError{"cannot wait for " + programText});
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        reapInBackground(pid);
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);  // ended by a signal: a failure
  }

  std::expected<void, OpenError> shellOpen(std::string_view) override {
    return std::unexpected(OpenError{"no shell open operation on this platform"});
  }
};

}  // namespace

OpenerSystem& systemOpener() {
  static PosixOpenerSystem system;
  return system;
}

}  // namespace qm::shell
