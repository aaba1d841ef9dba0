// Operating-system services that portable code needs. Declared here, defined
// once per platform (platform/posix, platform/win32), so nothing outside
// platform/ includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::sys {

struct SystemError {
  std::string message;
};

// Fills the buffer from the system's cryptographic random source.
[[nodiscard]] std::expected<void, SystemError> fillRandom(std::span<std::uint8_t> out);

// Runs body on a new thread with the given stack size and waits for it.
[[nodiscard]] std::expected<void, SystemError> runOnThreadWithStack(std::size_t stackBytes, std::function<void()> body);

// Ends the process at once: no unwinding, no clean-up, no dialog. On Windows
// this is the fail-fast service (__fastfail); elsewhere the process ends with
// SIGABRT's status so a parent can tell it from a normal exit.
[[noreturn]] void failFast(int failFastCode);

// Ends the process at once with the exit code, from any thread, without
// running static destructors or waiting for other threads.
[[noreturn]] void exitProcess(int exitCode);

// The process's arguments, program path first, as UTF-8. On Windows they are
// re-read from the wide command line and split by the usual Windows rules.
[[nodiscard]] std::vector<std::string> commandLineArguments(int argc, char** argv);

// The current working directory as UTF-8, or nothing when it cannot be read
// or expressed as Unicode text.
[[nodiscard]] std::optional<std::string> currentDirectory();

// Full path of the running executable, as UTF-8 text in the system's
// spelling (text/file_path.hpp). On Windows an unpaired surrogate in it
// becomes U+FFFD; code that opens files beside the executable asks the
// platform layer for the system's own form.
[[nodiscard]] std::expected<std::string, SystemError> executablePath();

// A hint that a large, long-lived block of memory would best be backed by
// huge pages: a package streaming in then takes a few hundred page faults
// instead of one per 4 KiB. Where the system has no such hint it does nothing.
void adviseHugePages(std::span<std::uint8_t> block);

// Gives the process the application's identity in the system's shell before
// any window exists: on Windows the explicit AppUserModelID, by which the
// taskbar groups its windows, notifications are attributed and WebView2's
// per-program policies match it. Elsewhere the identity comes from the
// desktop entry and there is nothing to set.
[[nodiscard]] std::expected<void, SystemError> setApplicationIdentity(const std::string& identifier);
// The identity setApplicationIdentity gave the process; nothing before.
[[nodiscard]] std::optional<std::string> applicationIdentity();

// Value of an environment variable as UTF-8; nothing when it is not set or
// is not valid text.
[[nodiscard]] std::optional<std::string> environmentVariable(const std::string& name);

}  // namespace qm::sys
