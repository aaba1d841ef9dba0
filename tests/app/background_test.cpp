// The main window's background behaviour as the client's setup wires it,
// against a window host that records what it is asked.
#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "app/setup.hpp"
#include "shell/application_config.hpp"
#include "shell/background_window.hpp"
#include "shell/launch_arguments.hpp"
#include "support/fake_window_host.hpp"

namespace qm::app {
namespace {

using testing::FakeWindowHost;

// Runs the client's setup on an application without components, so what the host records comes
// from setUpClient. The launch arguments go in first, because the setup decides from them whether
// the window starts hidden.
shell::ApplicationHandle startClient(FakeWindowHost& host, std::vector<std::string> arguments) {
  auto app = std::make_shared<shell::Application>(shell::buildApplicationConfig(),
                                                  std::vector<std::unique_ptr<shell::ShellComponent>>{},
                                                  shell::SetupStep{}, "key", host);
  app->putState(shell::LaunchArguments{std::move(arguments)});
  EXPECT_TRUE(setUpClient(app, [](const shell::ApplicationHandle&) {}));
  return app;
}

// The last row has the switch too, but behind another argument, and the window must then show. The
// window setting and the shared flag are both checked, as they have to agree from the start.
TEST(Background, TheBackgroundSwitchAloneStartsTheWindowHidden) {
  const std::pair<std::vector<std::string>, bool> table[] = {
      {{"Quillmere.exe"}, false},
      {{"Quillmere.exe", "--background"}, true},
      {{"Quillmere.exe", "--open-url", "--background"}, false},
  };
  for (const auto& [arguments, hidden] : table) {
    FakeWindowHost host;
    const auto app = startClient(host, arguments);
    ASSERT_EQ(host.windowSettings.size(), 1u);
    EXPECT_EQ(host.windowSettings[0].startHidden, hidden) << arguments.back();
    EXPECT_EQ(app->getState<shell::BackgroundWindow>().hidden->load(), hidden) << arguments.back();
  }
}

// The same callback is asked twice with the host's answer changed in between, so it has to look at
// the icon when called and not remember what it saw during setup.
TEST(Background, ClosingHidesOnlyWhileTheIconShows) {
  FakeWindowHost host;
  const auto app = startClient(host, {"Quillmere.exe"});
  const auto& hideOnClose = host.windowSettings.at(0).hideOnClose;
  ASSERT_TRUE(hideOnClose);
  host.notificationIconShownNow = false;
  EXPECT_FALSE(hideOnClose());
  host.notificationIconShownNow = true;
  EXPECT_TRUE(hideOnClose());
}

TEST(Background, TheHiddenStateFollowsTheWindowForTheRestart) {
  FakeWindowHost host;
  const auto app = startClient(host, {"Quillmere.exe"});
  // Taken once, before the window reports anything: the pointer must lead to the very flag that
  // the window's callback writes.
  const auto hidden = app->getState<shell::BackgroundWindow>().hidden;
  host.windowSettings.at(0).onHiddenChanged(true);
  EXPECT_TRUE(hidden->load());
  host.windowSettings.at(0).onHiddenChanged(false);
  EXPECT_FALSE(hidden->load());
}

TEST(Background, TheIconOpensTheMainWindowAndQuitClosesIt) {
  FakeWindowHost host;
  const auto app = startClient(host, {"Quillmere.exe"});
  ASSERT_TRUE(host.notificationIcon);
  const shell::NotificationIconSettings& icon = *host.notificationIcon;
  EXPECT_EQ(icon.tooltip, app->config().displayName);
  EXPECT_EQ(icon.openLabel, "Open " + app->config().displayName);
  EXPECT_EQ(icon.quitLabel, "Quit");
  EXPECT_FALSE(icon.icon.rgba.empty());
  // The id is read while the window still exists; after onQuit the host no longer finds it.
  const std::string main = std::to_string(*host.findWindow(mainWindowLabel));

  // Drops the calls made during setup, so the comparison sees only what the menu item causes.
  host.calls.clear();
  icon.onOpen();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"focusWindow " + main, "unminimiseWindow " + main}));

  host.calls.clear();
  icon.onQuit();
  EXPECT_EQ(host.calls, std::vector<std::string>{"closeWindow " + main});
  EXPECT_FALSE(host.findWindow(mainWindowLabel));
  // With the window gone, the icon's items find nothing to act on.
  host.calls.clear();
  icon.onOpen();
  icon.onQuit();
  EXPECT_EQ(host.calls, std::vector<std::string>{});
}

}  // namespace
}  // namespace qm::app
