// Two and more real processes of the guard: the first holds the lock, later
// launches hand over to it.
#include <gtest/gtest.h>

#include "handoff_process_support.hpp"
#include "instance/instance_lock_platform.hpp"
#include "shell/system.hpp"
#include "support/fake_window_host.hpp"

namespace qm::testing {
namespace {

using Json = nlohmann::json;

TEST_F(HandoffProcessTest, SecondLaunchHandsOverExitsZeroAndRestoresTheMainWindow) {
  ChildProcess first = launchFirst(running("first", "minimised"));

  ChildProcess second = launch(withArguments("second", {"one|two", "", "--flag"}));
  EXPECT_EQ(second.wait(processLimit), 0);
  EXPECT_TRUE(record("second").empty()) << "the second launch went no further than the hand-off";

  const auto lines = waitForEvent("first", "unminimiseWindow");
  ASSERT_EQ(events(lines), (std::vector<std::string>{"ready", "handoff", "focusWindow", "unminimiseWindow"}));
  const Json& handoff = lines[1];
  EXPECT_EQ(handoff["args"], Json({programArgument(), "one", "two", "", "--flag"}));
  EXPECT_TRUE(std::filesystem::equivalent(handoff["cwd"].get<std::string>(), workingDirectory_)) << handoff["cwd"];
  EXPECT_EQ(lines[3]["minimised"], false);

  // A plain second launch: the working directory, "|" and the program path.
  ChildProcess stopper = launch(withArguments("stopper", {"--stop"}));
  EXPECT_EQ(stopper.wait(processLimit), 0);
  EXPECT_EQ(first.wait(processLimit), 0);
  const auto finalLines = record("first");
  EXPECT_EQ(finalLines.back().value("event", ""), "exit");
  EXPECT_EQ(finalLines[finalLines.size() - 4]["args"], Json({programArgument(), "--stop"}));

  // Lock and receiver went with the exit: the next launch is a first instance.
  ChildProcess next = launch(readyThenExit("next"));
  EXPECT_EQ(next.wait(processLimit), 0);
  EXPECT_EQ(record("next").at(0)["armed"], true);
}

TEST_F(HandoffProcessTest, HandoffWithoutMainWindowOnlyRecordsTheLaunch) {
  ChildProcess first = launchFirst(running("first"));
  ChildProcess second = launch(withArguments("second", {"--stop"}));
  EXPECT_EQ(second.wait(processLimit), 0);
  EXPECT_EQ(first.wait(processLimit), 0);
  EXPECT_EQ(events(record("first")), (std::vector<std::string>{"ready", "handoff", "exit"}));
}

TEST_F(HandoffProcessTest, KilledFirstInstanceDoesNotBlockTheNextLaunch) {
  ChildProcess killed = launchFirst(running("killed"));
  killed.kill();
  ASSERT_TRUE(killed.wait(processLimit).has_value());

  ChildProcess first = launchFirst(running("first"));
  ChildProcess second = launch(withArguments("second", {"--stop"}));
  EXPECT_EQ(second.wait(processLimit), 0);
  EXPECT_EQ(first.wait(processLimit), 0);
  EXPECT_EQ(events(record("first")), (std::vector<std::string>{"ready", "handoff", "exit"}));
  EXPECT_EQ(events(record("killed")), (std::vector<std::string>{"ready"}));
}

TEST_F(HandoffProcessTest, LockHeldWithoutReceiverLetsTheLaunchRunUnarmed) {
  // This process takes the lock as the guard does but opens no receiver,
  // like a first instance that is still starting.
  setEnvironment("XDG_RUNTIME_DIR", (folder_ / "runtime").string());
  FakeWindowHost host;
  auto holder = instance::createInstanceLockPlatform(identifier_, host);
  ASSERT_EQ(holder->acquireLock(), instance::LockOutcome::First);

  ChildProcess unarmed = launch(readyThenExit("unarmed"));
  EXPECT_EQ(unarmed.wait(processLimit), 0);
  const auto lines = record("unarmed");
  ASSERT_EQ(events(lines), (std::vector<std::string>{"ready"}));
  EXPECT_EQ(lines[0]["armed"], false);
}

}  // namespace
}  // namespace qm::testing
