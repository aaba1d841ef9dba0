// Starts a program as a child process of the test, on Linux or under Wine.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::testing {

struct ChildOptions {
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // the program argument as written first
  std::filesystem::path workingDirectory;
  // Set in the test's own environment too, and inherited.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Sets a variable in this process's environment, which children inherit.
void setEnvironment(const std::string& name, const std::string& value);

class ChildProcess {
 public:
  [[nodiscard]] static std::expected<ChildProcess, std::string> start(const ChildOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child that is still running.
  ~ChildProcess();

  // The exit code, or nothing when the child is still running after limit.
  [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds limit);
  void kill();

 private:
  explicit ChildProcess(std::intptr_t native) : native_(native) {}
  std::intptr_t native_;  // pid, or the process HANDLE
  bool ended_ = false;
};

}  // namespace qm::testing
