// The update found by this process's checker asks, at install time, whether
// the main window is hidden in the background now.
#include <gtest/gtest.h>

#include "shell/application.hpp"
#include "shell/application_config.hpp"
#include "shell/background_window.hpp"
#include "shell/launch_arguments.hpp"
#include "tests/support/fake_window_host.hpp"
#include "update/release_manifest.hpp"
#include "update/update_checker.hpp"
#include "update/updater_component.hpp"

namespace qm::update {
namespace {

// Builds an update from a manifest held in the test itself, without a request, and checks that its
// windowHidden callback follows the live state of the window. The helper takes the application's
// checker through reading, interpreting and selecting the release; the test calls it once before
// the BackgroundWindow state is stored and once after. It uses EXPECT rather than ASSERT because
// GoogleTest's fatal assertions need a function that returns void.
std::optional<Update> updateOf(const std::shared_ptr<shell::Application>& application) {
  auto checker = makeUpdateChecker(application);
  EXPECT_TRUE(checker) << checker.error().message;
  if (!checker) return std::nullopt;
  auto document = readManifestDocument(
      R"({"version":"999.0.0","platforms":{"windows-x86_64":{"url":"https://cdn.example/q.zip","signature":"c2ln"}}})");
  EXPECT_TRUE(document);
  auto manifest = interpretManifest(*document);
  EXPECT_TRUE(manifest) << manifest.error().message;
  // Interpretation comes first because this call moves the document away.
  auto update = checker->updateFrom(*manifest, takeManifestValue(std::move(*document)));
  EXPECT_TRUE(update && *update) << (update ? "no newer release" : update.error().message);
  // Two layers are unwrapped: the outer one holds an error, the inner one is empty when the
  // release is not newer.
  return update && *update ? std::move(**update) : std::optional<Update>{};
}

TEST(BackgroundUpdate, TheUpdateReadsTheWindowsHiddenStateWhenAsked) {
  qm::testing::FakeWindowHost host;
  auto config = shell::buildApplicationConfig();
  // Copied out before config is moved into the application.
  const auto section = config.plugins.at("updater");
  auto application = std::make_shared<shell::Application>(
      std::move(config), std::vector<std::unique_ptr<shell::ShellComponent>>{}, shell::SetupStep{}, "key", host);
  ASSERT_TRUE(UpdaterComponent{}.initialise(*application, section));
  application->putState(shell::LaunchArguments{{"quillmere", "--background"}});

  // Before the window exists there is nothing to ask.
  const auto early = updateOf(application);
  ASSERT_TRUE(early);
  // With no BackgroundWindow stored, the callback itself is empty, so callers must test it before
  // calling.
  EXPECT_FALSE(early->windowHidden);

  shell::BackgroundWindow window;
  application->putState(window);
  const auto update = updateOf(application);
  ASSERT_TRUE(update);
  ASSERT_TRUE(update->windowHidden);
  EXPECT_FALSE(update->windowHidden());
  // The flag changes after the update was built, so a value captured at build time would fail the
  // next expectation.
  window.hidden->store(true);
  EXPECT_TRUE(update->windowHidden());
  window.hidden->store(false);
  EXPECT_FALSE(update->windowHidden());
}

}  // namespace
}  // namespace qm::update
