// POSIX realisation of the system services of shell/system.hpp.
#include "shell/system.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace qm::sys {

std::expected<void, SystemError> fillRandom(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SystemError{std::string("getrandom failed: ") + std::strerror(errno)});
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

std::expected<void, SystemError> runOnThreadWithStack(std::size_t stackBytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(SystemError{std::strerror(rc)});
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { pthread_attr_destroy(attr); }
  } attrGuard{&attr};
  if (int rc = pthread_attr_setstacksize(&attr, stackBytes); rc != 0) {
    return std::unexpected(SystemError{std::strerror(rc)});
  }
  auto entry = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, entry, &body); rc != 0) {
    return std::unexpected(SystemError{std::strerror(rc)});
  }
  if (int rc = pthread_join(thread, nullptr); rc != 0) return std::unexpected(SystemError{std::strerror(rc)});
  return {};
}

void failFast(int /*failFastCode*/) {
  // The Linux build has no fail-fast service: end at once with SIGABRT's
  // default action (no handlers, no atexit, no unwinding).
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
  _exit(134);
}

void exitProcess(int exitCode) { _exit(exitCode); }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> currentDirectory() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::nullopt;
  return std::string(cwd.get());
}

std::expected<std::string, SystemError> executablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(SystemError{error.message()});
  return path.native();
}

namespace {

std::mutex identityMutex;
std::optional<std::string> identity;

}  // namespace

std::expected<void, SystemError> setApplicationIdentity(const std::string& identifier) {
  std::lock_guard lock(identityMutex);
  identity = identifier;
  return {};
}

std::optional<std::string> applicationIdentity() {
  std::lock_guard lock(identityMutex);
  return identity;
}

void adviseHugePages(std::span<std::uint8_t> block) {
  // Whole pages, rounded outwards: a large heap block is a mapping of its
  // own that starts a few bytes before it, and advising only part of that
  // mapping would split it, after which realloc can no longer move it with
  // mremap and copies it instead.
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block.data());
  const std::uintptr_t first = start & ~(pageSize - 1);
  const std::uintptr_t last = (start + block.size() + pageSize - 1) & ~(pageSize - 1);
  if (block.empty()) return;
  // A hint only: a kernel without transparent huge pages refuses it.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace qm::sys
