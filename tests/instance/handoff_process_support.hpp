// Runs the instance driver (or the client named by QM_INSTANCE_CLIENT) as
// real processes that share one lock identifier, and reads their records.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.hpp"

namespace qm::testing {

inline constexpr auto processLimit = std::chrono::seconds(60);

struct Launch {
  std::string record;                  // record file name in the test folder
  std::vector<std::string> arguments;  // after the program argument
  std::string mainWindow;              // "", "shown" or "minimised"
  bool exitWhenReady = false;
};

// A launch that stays in its event loop, with or without a "main" window.
[[nodiscard]] inline Launch running(std::string record, std::string mainWindow = "") {
  return Launch{std::move(record), {}, std::move(mainWindow), false};
}
// A launch with these arguments; a second instance hands them over.
[[nodiscard]] inline Launch withArguments(std::string record, std::vector<std::string> arguments) {
  return Launch{std::move(record), std::move(arguments), "", false};
}
// A launch that records whether it is armed and ends at once.
[[nodiscard]] inline Launch readyThenExit(std::string record) { return Launch{std::move(record), {}, "", true}; }

class HandoffProcessTest : public ::testing::Test {
 protected:
  HandoffProcessTest();
  ~HandoffProcessTest() override;

  [[nodiscard]] static std::filesystem::path client();
  // The program argument every launch is given, as written.
  [[nodiscard]] static std::string programArgument() { return client().string(); }

  [[nodiscard]] ChildProcess launch(const Launch& launch) const;
  [[nodiscard]] std::vector<nlohmann::json> record(const std::string& name) const;
  // Waits until the record holds a line with this event; returns the record.
  [[nodiscard]] std::vector<nlohmann::json> waitForEvent(const std::string& name, const std::string& event) const;
  // Starts a first instance and waits until it is armed.
  [[nodiscard]] ChildProcess launchFirst(const Launch& launch) const;

  std::string identifier_;
  std::filesystem::path folder_;
  std::filesystem::path workingDirectory_;
};

[[nodiscard]] std::vector<std::string> events(const std::vector<nlohmann::json>& record);

}  // namespace qm::testing
