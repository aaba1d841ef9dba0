// The update pass with each plan against a real HTTP server on loopback:
// held for the exit, switched off, limited to a version prefix; the updater
// component starts the held installer at the loop's Exit and not before.
// The signature check and the installer are stand-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/features.hpp"
#include "shell/launch_arguments.hpp"
#include "tests/support/fake_window_host.hpp"
#include "tests/support/served_folder.hpp"
#include "update/exit_install.hpp"
#include "update/update_settings.hpp"
#include "update/update_task.hpp"
#include "update/updater_component.hpp"

namespace qm::update {
namespace {

using ::testing::ElementsAre;

const std::string packageBytes = "MZ held package";

// The tests compare `events` as an exact sequence, so both a missing step and an extra one fail.
// `requests` counts the HTTP clients handed out.
struct Log {
  std::vector<std::string> events;
  std::vector<std::string> preparedPackages;
  int requests = 0;
};

// Records its own destruction, so a test can tell a held install that was dropped from one that
// was started. The destructor writes to the log, which must therefore outlive this object.
class HeldPending final : public PendingInstall {
 public:
  explicit HeldPending(Log& log) : log_(log) {}
  ~HeldPending() override { log_.events.emplace_back("released"); }
  std::expected<void, UpdateError> start() override {
    log_.events.emplace_back("started");
    return {};
  }

 private:
  Log& log_;
};

class ExitInstaller final : public Installer {
 public:
  explicit ExitInstaller(Log& log) : log_(log) {}
  // Returns an error on purpose: the pass hands it back, and a test knows by the message
  // `recorded` that the immediate path was taken.
  std::expected<void, UpdateError> install(std::span<const std::uint8_t>, const Update&) override {
    log_.events.emplace_back("installed at once");
    return std::unexpected(UpdateError{UpdateErrorKind::Unsupported, "recorded"});
  }
  std::expected<std::unique_ptr<PendingInstall>, UpdateError> prepareForExit(std::span<const std::uint8_t> package,
                                                                             const Update& update) override {
    log_.events.push_back("prepared " + update.version);
    // The span is a view of the caller's bytes, so they are copied for the check made after the
    // pass.
    log_.preparedPackages.emplace_back(package.begin(), package.end());
    return std::make_unique<HeldPending>(log_);
  }

 private:
  Log& log_;
};

class UpdateOnExitTest : public ::testing::Test {
 protected:
  // One server is shared by the suite, and its files stay unchanged between tests. The manifest
  // contains the package's address, so the server has to exist before that text can be put
  // together.
  static void SetUpTestSuite() {
    server = new testing::ServedFolder("qm-update-on-exit-");
    server->put("package.bin", packageBytes);
    server->put("newer.json",
                R"({"version":"1.4.2","url":")" + server->url("package.bin") + R"(","signature":"c2lnbmF0dXJl"})");
  }
  static void TearDownTestSuite() { delete server; }

  // The application as the program assembles it: the updater component
  // parses its section and hands out the ExitInstall.
  shell::ApplicationHandle makeApp() {
    std::vector<std::unique_ptr<shell::ShellComponent>> components;
    components.push_back(std::make_unique<UpdaterComponent>());
    auto config = shell::buildApplicationConfig();
    // The endpoint is plain HTTP on loopback, which the settings refuse unless insecure transport
    // is allowed.
    config.plugins["updater"] = {{"endpoints", nlohmann::json::array({server->url("newer.json")})},
                                 {"pubkey", "public-key-text"},
                                 {"dangerousInsecureTransportProtocol", true}};
    auto app =
        std::make_shared<shell::Application>(std::move(config), std::move(components), shell::SetupStep{}, "key", host);
    app->putState(shell::LaunchArguments{{"/opt/quillmere/quillmere", "--flag"}});
    EXPECT_TRUE(app->initialiseComponents());
    return app;
  }

  // The callbacks capture the fixture and write to its log, so the services must not be used after
  // the test has ended.
  UpdateTaskServices services() {
    UpdateTaskServices result;
    result.http = [this, system = systemHttpClientFactory()] {
      // Counted when a client is asked for, so a pass that stops after the manifest shows 1 and
      // one that goes on to the package shows 2.
      ++log.requests;
      return system();
    };
    result.verify = [](std::span<const std::uint8_t>, std::string_view,
                       std::string_view) -> std::expected<std::string, UpdateError> {
      // The text has the form of a signature comment and names 1.4.2, the version offered by
      // `newer.json`. The two have to be changed together.
      return std::string("timestamp:1\tversion:1.4.2");
    };
    result.makeInstaller = [this] { return std::make_unique<ExitInstaller>(log); };
    return result;
  }

  static testing::ServedFolder* server;
  testing::FakeWindowHost host;
  Log log;
};

testing::ServedFolder* UpdateOnExitTest::server = nullptr;

TEST_F(UpdateOnExitTest, HoldsTheVerifiedPackageUntilTheLoopEnds) {
  ASSERT_TRUE(server->ready());
  const auto app = makeApp();
  // Success here means that the package has been handed over for the exit, not that it has been
  // installed.
  ASSERT_TRUE(runUpdatePass(app, services(), UpdatePlan{UpdateMode::OnExit, ""}));
  EXPECT_THAT(log.events, ElementsAre("prepared 1.4.2"));
  EXPECT_THAT(log.preparedPackages, ElementsAre(packageBytes));
  EXPECT_EQ(log.requests, 2);  // the manifest and the package

  // Window events and the exit request start nothing; the Exit does, once.
  app->deliverToComponents(shell::LoopEvent::WindowEvent);
  app->deliverToComponents(shell::LoopEvent::ExitRequested);
  EXPECT_THAT(log.events, ElementsAre("prepared 1.4.2"));
  app->deliverToComponents(shell::LoopEvent::Exit);
  app->deliverToComponents(shell::LoopEvent::Exit);
  EXPECT_THAT(log.events, ElementsAre("prepared 1.4.2", "started"));
}

TEST_F(UpdateOnExitTest, AnExitBeforeThePackageIsReadyStartsNothing) {
  ASSERT_TRUE(server->ready());
  const auto app = makeApp();
  // The loop's Exit has already passed when the pass begins, so no later event would start the
  // installer. The package is still fetched and prepared; handing it over then fails, and the
  // pending install is released without a start.
  app->deliverToComponents(shell::LoopEvent::Exit);
  auto result = runUpdatePass(app, services(), UpdatePlan{UpdateMode::OnExit, ""});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Launch);
  EXPECT_THAT(log.events, ElementsAre("prepared 1.4.2", "released"));
}

TEST_F(UpdateOnExitTest, PlansThatFetchNoPackage) {
  ASSERT_TRUE(server->ready());
  struct Case {
    std::string what;
    UpdatePlan plan;
    int requests;
  };
  const std::vector<Case> cases{
      {"off", {UpdateMode::Off, ""}, 0},
      {"other minor version at once", {UpdateMode::AtOnce, "1.3."}, 1},
      {"other minor version on exit", {UpdateMode::OnExit, "1.3."}, 1},
      {"prefix longer than the version", {UpdateMode::OnExit, "1.4.2.1"}, 1},
  };
  for (const auto& [what, plan, requests] : cases) {
    // The log is assigned in place, so references to it stay valid. The application of the
    // previous round is gone by now and can add nothing to the new log.
    log = Log{};
    const auto app = makeApp();
    // Finding nothing to install counts as success, not as an error.
    EXPECT_TRUE(runUpdatePass(app, services(), plan)) << what;
    EXPECT_EQ(log.requests, requests) << what;
    EXPECT_TRUE(log.events.empty()) << what;
  }
}

TEST_F(UpdateOnExitTest, AMatchingPrefixInstallsAtOnce) {
  ASSERT_TRUE(server->ready());
  // The prefix is compared as text, and its closing dot matters: `1.4.` fits 1.4.2 but not 1.40.0,
  // which `1.4` would let in.
  auto result = runUpdatePass(makeApp(), services(), UpdatePlan{UpdateMode::AtOnce, "1.4."});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "recorded");
  EXPECT_THAT(log.events, ElementsAre("installed at once"));
}

// The build decides whether policies are read at all: the default build
// never asks, and installs at once.
TEST_F(UpdateOnExitTest, ThePoliciesAreReadOnlyWhereTheBuildHasThem) {
  ASSERT_TRUE(server->ready());
  int reads = 0;
  auto withPolicy = services();
  withPolicy.readPolicies = [&reads] {
    ++reads;
    return UpdatePolicies{updateModePolicyOff, std::nullopt};
  };
  const auto app = makeApp();
  auto result = runUpdateTask(app, withPolicy);
  EXPECT_EQ(reads, features::policies ? 1 : 0);
  // The policy branch comes first because a policy of off stops the pass even in a build that also
  // updates on exit. This function is no template, so the branches not taken must still compile.
  if constexpr (features::policies) {
    EXPECT_TRUE(result);
    EXPECT_EQ(log.requests, 0);
    EXPECT_TRUE(log.events.empty());
  } else if constexpr (features::updateOnExit) {
    EXPECT_TRUE(result);
    EXPECT_THAT(log.events, ElementsAre("prepared 1.4.2"));
  } else {
    EXPECT_FALSE(result);
    EXPECT_THAT(log.events, ElementsAre("installed at once"));
  }
}

}  // namespace
}  // namespace qm::update
