/*
 * Runs the start-up sequence against a fake window host and checks its order and its failures.
 * Components and the setup step append to one shared log, which makes their relative order
 * visible, while the host keeps its own list of calls. Further tests call the client setup and
 * main window creation directly on an application without components. Failures that end the
 * process are checked as death tests.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "app/main_window.hpp"
#include "app/setup.hpp"
#include "shell/application_config.hpp"
#include "shell/launch_arguments.hpp"
#include "support/fake_window_host.hpp"

namespace qm::app {
namespace {

using testing::FakeWindowHost;

// Records what the start-up sequence does with one component.
class RecordingComponent : public shell::ShellComponent {
 public:
  // Keeps a reference to the log, so the log must outlive the component.
  RecordingComponent(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  std::string_view name() const override { return name_; }
  std::expected<void, shell::ComponentError> initialise(shell::Application&, const nlohmann::json& section) override {
    // Logged before the failure flag is looked at, so a failing component still leaves its entry.
    // A null section means the configuration has none for this component.
    log_.push_back(name_ + ".initialise " + (section.is_null() ? "no-section" : "section"));
    if (failInitialise) return std::unexpected(shell::ComponentError{name_ + " section is invalid"});
    return {};
  }
  void onLoopEvent(shell::Application&, shell::LoopEvent event) override {
    // Indexed by the enumerator's numeric value, so the names must follow the order of LoopEvent
    // and a new enumerator needs an entry here.
    static constexpr const char* names[] = {"Ready", "ExitRequested", "Exit", "WindowEvent"};
    log_.push_back(name_ + ".event " + names[static_cast<int>(event)]);
  }
  // Must be set before runApplication, which is what calls initialise.
  bool failInitialise = false;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// The setup step captures log and host by reference, so both must live until runApplication has
// returned. The order of the two components here is the order the tests expect in the log.
StartupParts makeParts(std::vector<std::string>& log, FakeWindowHost& host) {
  StartupParts parts;
  parts.components.push_back(std::make_unique<RecordingComponent>("guard", log));
  parts.components.push_back(std::make_unique<RecordingComponent>("updater", log));
  parts.arguments = {"/opt/quillmere", "--flag"};
  parts.setup = [&log, &host](const shell::ApplicationHandle& app) -> std::expected<void, shell::SetupError> {
    log.push_back("setup");
    // The launch arguments must already be stored as application state when the setup step runs.
    EXPECT_EQ(app->getState<shell::LaunchArguments>().arguments,
              (std::vector<std::string>{"/opt/quillmere", "--flag"}));
    EXPECT_EQ(app->pageBridgeKey().size(), 20u);
    auto created = host.createWindow(
        "main", shell::WindowSettings{.title = "Quillmere", .innerWidth = 1200, .innerHeight = 800, .icon = {}},
        shell::WebViewSettings{});
    // Passes the host's message on unchanged; the fatal-path test looks for that text.
    if (!created) return std::unexpected(shell::SetupError{created.error().message});
    return {};
  };
  return parts;
}

TEST(Startup, RunsComponentsSetupAndLoopEventsInOrder) {
  FakeWindowHost host;
  std::vector<std::string> log;
  EXPECT_EQ(runApplication(host, makeParts(log, host)), 0);
  // Both components initialise before setup, and each loop event reaches guard before updater.
  // Only updater has a configuration section.
  EXPECT_EQ(log, (std::vector<std::string>{"guard.initialise no-section", "updater.initialise section", "setup",
                                           "guard.event Ready", "updater.event Ready", "guard.event Exit",
                                           "updater.event Exit"}));
  // The window is created after runEventLoop has been entered, so setup runs from inside the loop
  // and not ahead of it.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"createEventLoop", "runEventLoop", "createWindow main Quillmere"}));
}

TEST(Startup, PageBridgeKeysAreFreshZ85Tokens) {
  const std::string first = makePageBridgeKey();
  // Z85 writes 4 bytes as 5 characters, so 20 characters carry 16 bytes.
  EXPECT_EQ(first.size(), 20u);
  // A second call must give another key, which rules out a constant or cached one.
  EXPECT_NE(first, makePageBridgeKey());
}

// No components and an empty setup step, so a test can call the step it examines itself. The host
// is used by the application and must outlive it.
shell::ApplicationHandle clientApplication(FakeWindowHost& host) {
  return std::make_shared<shell::Application>(shell::buildApplicationConfig(),
                                              std::vector<std::unique_ptr<shell::ShellComponent>>{}, shell::SetupStep{},
                                              "key", host);
}

TEST(ClientSetup, TheUpdateTaskStartsOnlyOnceTheMainWindowExists) {
  FakeWindowHost host;
  std::vector<std::string> seen;
  const auto app = clientApplication(host);
  ASSERT_TRUE(setUpClient(app, [&](const shell::ApplicationHandle&) {
    // Asks the host at the moment of the callback, so the entry shows whether the window existed
    // by then. Comparing the whole vector also proves a single call.
    seen.push_back(host.findWindow("main") ? "updates after the window" : "updates before the window");
  }));
  EXPECT_EQ(seen, std::vector<std::string>{"updates after the window"});
}

TEST(ClientSetup, AWindowThatCannotBeCreatedStartsNoUpdateTask) {
  FakeWindowHost host;
  host.failCreateWindow = true;
  bool started = false;
  const auto result = setUpClient(clientApplication(host), [&](const shell::ApplicationHandle&) { started = true; });
  // Must stop the test on success, since reading error() of an expected that holds a value is
  // undefined.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "web view runtime not installed");
  EXPECT_FALSE(started);
}

TEST(MainWindow, TheLocalContentSchemeServesTheEmbeddedAssetsAndTheMessageSchemeStaysTheGates) {
  FakeWindowHost host;
  const auto app = clientApplication(host);
  ASSERT_TRUE(createMainWindow(app));
  ASSERT_EQ(host.webViews.size(), 1u);
  // Calls the handler stored for the web view directly, so no real web view is needed. The
  // reference stays valid because no further window is created.
  const auto& answer = host.webViews[0].onSchemeRequest;
  // The embedded file answers under both spellings of the content scheme, a missing one gives 404
  // and a POST 405. On the message host, whose path decodes to plugin:app|version, GET gives 405
  // but OPTIONS 200.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"GET", "http://quillmere.localhost/.gitkeep", 200},
      {"GET", "quillmere://localhost/.gitkeep", 200},
      {"GET", "http://quillmere.localhost/index.html", 404},
      {"POST", "http://quillmere.localhost/.gitkeep", 405},
      {"GET", "http://ipc.localhost/plugin%3Aapp%7Cversion", 405},
      {"OPTIONS", "http://ipc.localhost/plugin%3Aapp%7Cversion", 200},
  };
  for (const auto& [method, url, status] : cases) {
    EXPECT_EQ(answer({method, url, {}, {}}).status, status) << method << " " << url;
  }
}

using StartupDeathTest = ::testing::Test;

// The statement runs in a child process, so the parent's log stays empty and only the exit and its
// error output can be checked. The pattern leaves the source location open.
TEST(StartupDeathTest, FailingSetupStepEndsOnTheFatalPath) {
  FakeWindowHost host;
  host.failCreateWindow = true;
  std::vector<std::string> log;
  EXPECT_DEATH(runApplication(host, makeParts(log, host)),
               "thread 'main' failed at .*\nFailed to setup app: web view runtime not installed");
}

// Index 1 is updater, and the cast holds because makeParts fills the list with RecordingComponent
// objects. The expected text is a fixed prefix followed by the component's own message.
TEST(StartupDeathTest, FailingComponentEndsBeforeTheLoopRuns) {
  EXPECT_DEATH(
      {
        FakeWindowHost host;
        std::vector<std::string> log;
        auto parts = makeParts(log, host);
        static_cast<RecordingComponent&>(*parts.components[1]).failInitialise = true;
        runApplication(host, std::move(parts));
      },
      "error while running application: updater section is invalid");
}

// Here the failure comes from the host before any window is asked for, and it ends with the same
// prefix as a component failure.
TEST(StartupDeathTest, FailingEventLoopIsFatal) {
  FakeWindowHost host;
  host.failCreateEventLoop = true;
  std::vector<std::string> log;
  EXPECT_DEATH(runApplication(host, makeParts(log, host)), "error while running application: no display");
}

}  // namespace
}  // namespace qm::app
