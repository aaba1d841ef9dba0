/*
 * Checks the guard that lets one instance run and hands later launches over to it, with the
 * operating system replaced by a scripted fake. The factory gives the guard a fake platform that
 * logs its calls in a script owned by the test and keeps the receiver the guard opens. A test sets
 * the script's answers, initialises the guard, and then calls the stored receiver itself to play
 * an arriving hand-off. Loop events are passed in by hand, and the last test goes through the real
 * startup code instead. The script must outlive the guard, since both factory and platform hold
 * references to it.
 */
#include "instance/instance_guard.hpp"

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "instance/handoff_payload.hpp"
#include "shell/launch_arguments.hpp"
#include "shell/system.hpp"
#include "support/fake_window_host.hpp"

namespace qm::instance {
namespace {

using qm::testing::FakeWindowHost;

// What the fake platform was asked to do, and how it answers.
struct PlatformScript {
  // The defaults describe a first launch; a test changes only the answers that differ.
  LockOutcome outcome = LockOutcome::First;
  // Read only by findRunningInstance, so it matters only when the guard looks for another
  // instance.
  bool receiverFound = true;
  // Kept in call order and compared whole, so an extra, missing or swapped call fails a test.
  std::vector<std::string> calls;
  std::string identifier;
  shell::WindowHost* host = nullptr;
  std::vector<std::uint8_t> sent;
  PayloadReceiver receiver;
};

class FakePlatform final : public InstanceLockPlatform {
 public:
  explicit FakePlatform(PlatformScript& script) : script_(script) {}

  LockOutcome acquireLock() override {
    script_.calls.push_back("acquireLock");
    return script_.outcome;
  }
  std::unique_ptr<HandoffTarget> findRunningInstance() override {
    script_.calls.push_back("findRunningInstance");
    // Null stands for a lock that is held while no receiver can be reached.
    if (!script_.receiverFound) return nullptr;
    return std::make_unique<Target>(script_);
  }
  void openReceiver(PayloadReceiver receiver) override {
    script_.calls.push_back("openReceiver");
    // Stored rather than run, so a test decides when a payload arrives and on which thread.
    script_.receiver = std::move(receiver);
  }
  void releaseLock() override { script_.calls.push_back("releaseLock"); }
  void closeReceiver() override {
    script_.calls.push_back("closeReceiver");
    // Dropping the function also drops what it captured, which the use counts in the exit test
    // rely on.
    script_.receiver = nullptr;
  }

 private:
  // Refers to the script and not to the platform, so a target stays usable even if the platform
  // that made it is gone.
  struct Target final : HandoffTarget {
    explicit Target(PlatformScript& owner) : script(owner) {}
    void send(std::span<const std::uint8_t> payload) override {
      script.calls.push_back("send");
      // The span only views the sender's bytes, so they are copied for checks made after the call.
      script.sent.assign(payload.begin(), payload.end());
    }
    PlatformScript& script;
  };
  PlatformScript& script_;
};

// Captures the script by reference. The identifier and host are noted when the guard calls the
// factory, which lets a test check what was passed.
PlatformFactory fakeFactory(PlatformScript& script) {
  return [&script](std::string_view identifier, shell::WindowHost& host) {
    script.identifier = identifier;
    script.host = &host;
    return std::make_unique<FakePlatform>(script);
  };
}

struct Received {
  // A plain pointer, used to compare identity, so that recording a hand-off adds nothing to the
  // application's use count.
  const shell::Application* app = nullptr;
  std::vector<std::string> arguments;
  std::string workingDirectory;
};

class InstanceGuardTest : public ::testing::Test {
 protected:
  InstanceGuardTest() {
    shell::ApplicationConfig config;
    config.identifier = "com.example.desktop";
    // Built with no components and no setup step; the tests call the guard directly instead of
    // running a loop.
    app_ = std::make_shared<shell::Application>(
        std::move(config), std::vector<std::unique_ptr<shell::ShellComponent>>{}, shell::SetupStep{}, "key", host_);
    // Must be stored before initialise, because a second instance sends these arguments. The bar
    // inside "one|two" is also the payload's separator.
    app_->putState(shell::LaunchArguments{{"C:\\Apps\\client.exe", "one|two", ""}});
  }

  ActivationCallback recordingCallback() {
    // The callback carries its own copy of the token, so the token's use count tells whether any
    // copy of the callback is still alive.
    return [this, token = token_](const shell::ApplicationHandle& app, const std::vector<std::string>& arguments,
                                  const std::string& workingDirectory) {
      received_.push_back({app.get(), arguments, workingDirectory});
    };
  }

  // Declared before the application that is built on it, so it is destroyed after it.
  FakeWindowHost host_;
  shell::ApplicationHandle app_;
  PlatformScript script_;
  std::vector<Received> received_;
  std::shared_ptr<int> token_ = std::make_shared<int>(0);  // alive while the callback is kept
};

TEST_F(InstanceGuardTest, FirstInstanceArmsAndDeliversDecodedHandoffs) {
  InstanceGuard guard(recordingCallback(), fakeFactory(script_));
  ASSERT_TRUE(guard.initialise(*app_, nlohmann::json()));

  EXPECT_EQ(script_.calls, (std::vector<std::string>{"acquireLock", "openReceiver"}));
  EXPECT_EQ(script_.identifier, "com.example.desktop");
  EXPECT_EQ(script_.host, &host_);
  EXPECT_EQ(guard.state(), InstanceGuard::State::Armed);

  const auto payload = encodeHandoffPayload("C:\\Work", std::vector<std::string>{"C:\\Apps\\client.exe", "--flag"});
  // Plays the arrival of a hand-off; the guard decodes the bytes before calling the callback.
  script_.receiver(payload);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].app, app_.get());
  EXPECT_EQ(received_[0].workingDirectory, "C:\\Work");
  EXPECT_EQ(received_[0].arguments, (std::vector<std::string>{"C:\\Apps\\client.exe", "--flag"}));
  // This callback only records, so any host call here would come from the guard itself.
  EXPECT_TRUE(host_.calls.empty());
  guard.onLoopEvent(*app_, shell::LoopEvent::Exit);
}

TEST_F(InstanceGuardTest, ExitStepReleasesTheLockThenClosesTheReceiverOnExitOnly) {
  InstanceGuard guard(recordingCallback(), fakeFactory(script_));
  ASSERT_TRUE(guard.initialise(*app_, nlohmann::json()));
  // Forgets the calls made while arming, so that what follows shows the exit step alone.
  script_.calls.clear();
  for (auto event : {shell::LoopEvent::Ready, shell::LoopEvent::WindowEvent, shell::LoopEvent::ExitRequested}) {
    guard.onLoopEvent(*app_, event);
  }
  EXPECT_TRUE(script_.calls.empty());
  EXPECT_EQ(guard.state(), InstanceGuard::State::Armed);

  guard.onLoopEvent(*app_, shell::LoopEvent::Exit);
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"releaseLock", "closeReceiver"}));
  EXPECT_EQ(guard.state(), InstanceGuard::State::Released);
  // The receiver held the application and the callback; both are let go.
  EXPECT_EQ(app_.use_count(), 1);
  // The guard is still in scope here, so a count of 1 shows that it keeps no copy of the callback
  // either.
  EXPECT_EQ(token_.use_count(), 1);

  // A repeated Exit must add no calls, so the count stays at 2.
  guard.onLoopEvent(*app_, shell::LoopEvent::Exit);
  EXPECT_EQ(script_.calls.size(), 2u);
}

TEST_F(InstanceGuardTest, SecondInstanceSendsItsLaunchAndEndsWithExitCodeZero) {
  script_.outcome = LockOutcome::Second;
  InstanceGuard guard(recordingCallback(), fakeFactory(script_));
  // The fake host ends the process by throwing, which lets the test go on and read the exit code.
  try {
    (void)guard.initialise(*app_, nlohmann::json());
    FAIL() << "a second instance that handed over must not return";
  } catch (const FakeWindowHost::EndProcess& ended) {
    EXPECT_EQ(ended.exitCode, 0);
  }
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"acquireLock", "findRunningInstance", "send"}));
  const std::vector<std::string> arguments{"C:\\Apps\\client.exe", "one|two", ""};
  // The expected bytes come from the same encoder, so this checks which directory and arguments
  // are sent, not the format.
  EXPECT_EQ(script_.sent, encodeHandoffPayload(sys::currentDirectory(), arguments));
  EXPECT_TRUE(received_.empty());
}

TEST_F(InstanceGuardTest, SecondInstanceWithoutReceiverRunsOnUnarmed) {
  script_.outcome = LockOutcome::Second;
  script_.receiverFound = false;
  InstanceGuard guard(recordingCallback(), fakeFactory(script_));
  // Finding no receiver is not an error: initialise succeeds and the launch goes on as an ordinary
  // one.
  ASSERT_TRUE(guard.initialise(*app_, nlohmann::json()));
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"acquireLock", "findRunningInstance"}));
  EXPECT_EQ(guard.state(), InstanceGuard::State::Unarmed);
  EXPECT_EQ(token_.use_count(), 1) << "the callback is dropped";

  guard.onLoopEvent(*app_, shell::LoopEvent::Exit);
  EXPECT_EQ(script_.calls.size(), 2u) << "nothing was stored, so nothing is released";
}

TEST_F(InstanceGuardTest, ActivationFocusesThenRestoresTheMainWindow) {
  InstanceGuard guard(activateMainWindow, fakeFactory(script_));
  ASSERT_TRUE(guard.initialise(*app_, nlohmann::json()));
  const auto payload = encodeHandoffPayload("/home/ann", std::vector<std::string>{"/opt/quillmere"});

  script_.receiver(payload);  // before the main window exists
  EXPECT_TRUE(host_.calls.empty());

  // Created before "main", so the 2 expected below shows that the window is picked by its name and
  // not by being first.
  ASSERT_TRUE(host_.createWindow("other", {}, {}));
  ASSERT_TRUE(host_.createWindow("main", {}, {}));
  // Removes the window creation from the log, leaving only what the activation does.
  host_.calls.clear();
  script_.receiver(payload);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"focusWindow 2", "unminimiseWindow 2"}));

  host_.windows.clear();  // the user closed it
  host_.calls.clear();
  script_.receiver(payload);
  EXPECT_TRUE(host_.calls.empty());
  guard.onLoopEvent(*app_, shell::LoopEvent::Exit);
}

TEST(InstanceGuardStartup, SecondLaunchHandsOverTheArgumentsStartupKept) {
  FakeWindowHost host;
  PlatformScript script;
  script.outcome = LockOutcome::Second;
  app::StartupParts parts;
  parts.components.push_back(std::make_unique<InstanceGuard>(activateMainWindow, fakeFactory(script)));
  parts.arguments = {"/opt/quillmere", "--flag"};
  // Stays false only if the hand-off ends the launch before the setup step is reached.
  bool setupRan = false;
  parts.setup = [&setupRan](const shell::ApplicationHandle&) -> std::expected<void, shell::SetupError> {
    setupRan = true;
    return {};
  };
  EXPECT_THROW(app::runApplication(host, std::move(parts)), FakeWindowHost::EndProcess);
  // Decoded rather than compared as bytes, so the test does not depend on the working directory it
  // runs in.
  EXPECT_EQ(decodeHandoffPayload(script.sent).arguments, (std::vector<std::string>{"/opt/quillmere", "--flag"}));
  EXPECT_FALSE(setupRan);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"createEventLoop"})) << "no loop, no window";
}

}  // namespace
}  // namespace qm::instance
