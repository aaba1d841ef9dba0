// The update task against a real HTTP server on loopback serving a manifest
// and a package; the signature check and the installer are stand-ins.
#include "update/update_task.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "shell/launch_arguments.hpp"
#include "tests/support/fake_window_host.hpp"
#include "tests/support/served_folder.hpp"
#include "update/install/platform_installer.hpp"
#include "update/update_settings.hpp"

namespace qm::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using testing::ServedFolder;

// Keeps what the task hands over and then fails with "recorded", an error the tests can recognise
// as proof that the task got as far as installing. The package is copied because a span does not
// own its bytes.
class RecordingInstaller final : public Installer {
 public:
  struct Call {
    std::vector<std::uint8_t> package;
    Update update;
  };
  std::expected<void, UpdateError> install(std::span<const std::uint8_t> package, const Update& update) override {
    calls_->push_back({{package.begin(), package.end()}, update});
    // A promise takes a value once and throws on a second, so a test that sets one must lead to a
    // single install. The pointer is null in tests that do not measure time.
    if (reached_) reached_->set_value(std::chrono::steady_clock::now());
    return std::unexpected(UpdateError{UpdateErrorKind::Unsupported, "recorded"});
  }
  RecordingInstaller(std::vector<Call>* calls, std::promise<std::chrono::steady_clock::time_point>* reached)
      : calls_(calls), reached_(reached) {}

 private:
  std::vector<Call>* calls_;
  std::promise<std::chrono::steady_clock::time_point>* reached_;
};

const std::string packageBytes = "MZ package bytes \x01\x02\x03";

class UpdateTaskTest : public ::testing::Test {
 protected:
  // One server serves the whole suite. It has to exist before the manifests are written, since
  // they contain its own URL for the package.
  static void SetUpTestSuite() {
    server = new ServedFolder("qm-update-task-");
    server->put("package.bin", packageBytes);
    // The version carries a leading "v", which the task is expected to drop: the installer test
    // looks for "1.0.1".
    server->put("newer.json", R"({"version":"v1.0.1","notes":"n","url":")" + server->url("package.bin") +
                                  R"(","signature":"c2lnbmF0dXJl"})");
    server->put("same.json",
                R"({"version":"1.0.0","url":")" + server->url("package.bin") + R"(","signature":"c2lnbmF0dXJl"})");
    // A newer version whose package was never put on the server, so the check succeeds and the
    // download fails.
    server->put("gone.json",
                R"({"version":"2.0.0","url":")" + server->url("missing.bin") + R"(","signature":"c2lnbmF0dXJl"})");
  }
  static void TearDownTestSuite() { delete server; }

  // Builds an application without components and stores in its state the settings and launch
  // arguments that the tests rely on. An endpoint that does not parse makes value() throw, which
  // fails the test.
  shell::ApplicationHandle makeApp(const std::string& endpoint) {
    auto app = std::make_shared<shell::Application>(shell::buildApplicationConfig(),
                                                    std::vector<std::unique_ptr<shell::ShellComponent>>{},
                                                    shell::SetupStep{}, "key", host);
    UpdateSettings settings;
    settings.endpoints.push_back(url::Url::parse(endpoint).value());
    settings.pubkey = "public-key-text";
    // The endpoints here are plain HTTP, so the settings have to permit it.
    settings.dangerousInsecureTransportProtocol = true;
    app->putState(std::move(settings));
    app->putState(shell::LaunchArguments{{"/opt/quillmere/quillmere", "--flag"}});
    return app;
  }

  // The lambdas keep a pointer to the fixture and write to its members, so the fixture has to be
  // alive while the task calls them.
  UpdateTaskServices services() {
    UpdateTaskServices result;
    // Joins the three arguments into one string, so a single comparison shows that the package,
    // signature and key all arrived in the right places. The call is recorded before a refusal,
    // too.
    result.verify = [this](std::span<const std::uint8_t> package, std::string_view signature,
                           std::string_view pubkey) -> std::expected<std::string, UpdateError> {
      verified.emplace_back(std::string(package.begin(), package.end()) + "|" + std::string(signature) + "|" +
                            std::string(pubkey));
      if (refuseSignature) return std::unexpected(UpdateError{UpdateErrorKind::SignatureInvalid, "bad signature"});
      return std::string("timestamp:1\tversion:1.0.1");
    };
    // The promise is read when the installer is made, not when services() is called; it is null
    // unless the test created one.
    result.makeInstaller = [this] { return std::make_unique<RecordingInstaller>(&installs, reached.get()); };
    return result;
  }

  static ServedFolder* server;
  testing::FakeWindowHost host;
  std::vector<std::string> verified;
  bool refuseSignature = false;
  std::vector<RecordingInstaller::Call> installs;
  std::shared_ptr<std::promise<std::chrono::steady_clock::time_point>> reached;
};

ServedFolder* UpdateTaskTest::server = nullptr;

TEST_F(UpdateTaskTest, InstallsAVerifiedNewerRelease) {
  ASSERT_TRUE(server->ready());
  auto result = runUpdateTask(makeApp(server->url("newer.json")), services());
  // Even the full run ends in an error, because the recording installer never reports success.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "recorded");  // the installer's own outcome
  // The check ran exactly once, and the signature reached it as the text in the manifest.
  EXPECT_THAT(verified, ElementsAre(packageBytes + "|c2lnbmF0dXJl|public-key-text"));
  ASSERT_EQ(installs.size(), 1U);
  EXPECT_EQ(std::string(installs[0].package.begin(), installs[0].package.end()), packageBytes);
  EXPECT_EQ(installs[0].update.version, "1.0.1");
  EXPECT_EQ(installs[0].update.applicationName, "Quillmere");
  // The launch arguments arrive whole, with the program path still first.
  EXPECT_THAT(installs[0].update.arguments, ElementsAre("/opt/quillmere/quillmere", "--flag"));
  EXPECT_TRUE(installs[0].update.preExitHook);
}

TEST_F(UpdateTaskTest, StopsQuietlyShortOfTheInstaller) {
  struct Case {
    std::string what;
    std::string endpoint;
    bool refuse;
    std::optional<std::string> error;  // nothing: the pass ends without an update
  };
  // An offer of the running version is a success without an update, so it has a value and no
  // error. The others fail at the signature, the package and the manifest in turn.
  const std::vector<Case> cases{
      {"running version offered", "same.json", false, std::nullopt},
      {"signature refused", "newer.json", true, "bad signature"},
      {"package gone", "gone.json", false, "Download request failed with status: 404 Not Found"},
      {"no manifest", "missing.json", false, "Could not fetch a valid release JSON"},
  };
  for (const auto& [what, endpoint, refuse, error] : cases) {
    refuseSignature = refuse;
    auto result = runUpdateTask(makeApp(server->url(endpoint)), services());
    EXPECT_EQ(result.has_value(), !error) << what;
    if (error && !result) {
      EXPECT_THAT(result.error().message, HasSubstr(*error)) << what;
    }
    // installs is not cleared between cases, so one unwanted install also fails the cases after
    // it.
    EXPECT_TRUE(installs.empty()) << what;
  }
}

TEST_F(UpdateTaskTest, NetworkFailureEndsThePass) {
  // Relies on nothing listening on port 1 of the loopback address, so the connection itself fails
  // rather than the answer.
  auto result = runUpdateTask(makeApp("http://127.0.0.1:1/latest.json"), services());
  EXPECT_FALSE(result);
  EXPECT_TRUE(installs.empty());
}

TEST_F(UpdateTaskTest, StartsInTheBackgroundAfterTheDelay) {
  reached = std::make_shared<std::promise<std::chrono::steady_clock::time_point>>();
  auto reachedAt = reached->get_future();
  const auto app = makeApp(server->url("newer.json"));
  // Taken before the task starts, so the time measured cannot come out shorter than the delay the
  // task waited.
  const auto started = std::chrono::steady_clock::now();
  startUpdateTask(app, services());
  // The limit has to stay above updateTaskDelay plus the time for both requests. Failing here also
  // keeps get() from blocking forever.
  ASSERT_EQ(reachedAt.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_GE(reachedAt.get() - started, updateTaskDelay);
}

// Linux has no installer: a newer release is found, and the pass ends there
// without a package request (each request builds a client of its own).
TEST_F(UpdateTaskTest, WithoutAnInstallerEndsAfterTheCheck) {
  ASSERT_TRUE(server->ready());
  // The expectations below hold only on a platform whose installer is null.
  EXPECT_EQ(makePlatformInstaller(), nullptr);
  int requests = 0;
  UpdateTaskServices platform = services();
  platform.makeInstaller = nullptr;
  // Wraps the system factory to count the clients it hands out. The counter is captured by
  // reference, which works because runUpdateTask returns its result before the counter goes out of
  // scope.
  platform.http = [&requests, system = systemHttpClientFactory()] {
    ++requests;
    return system();
  };
  auto result = runUpdateTask(makeApp(server->url("newer.json")), platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Unsupported);
  EXPECT_EQ(result.error().message, "installing update 1.0.1 is not supported on this platform");
  // The one request is for the manifest; a second would mean that the package was fetched with
  // nothing to install it.
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(verified.empty());
}

}  // namespace
}  // namespace qm::update
