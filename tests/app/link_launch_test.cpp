// A launch with a link, in this build: with deep links the first launch
// opens the link's page and a second launch has the running window load it;
// without them both only ever show the home page and bring the window
// forward. Nothing but the single argument after the switch counts.
#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "instance/activation.hpp"
#include "shell/application_config.hpp"
#include "shell/build_settings.hpp"
#include "shell/features.hpp"
#include "shell/launch_arguments.hpp"
#include "support/fake_window_host.hpp"
#include "update/restart_arguments.hpp"
#include "url/url.hpp"

namespace qm::app {
namespace {

using testing::FakeWindowHost;

// A build without deep links still needs some scheme to form a link with, so that the same tests
// run in both builds.
const std::string scheme(features::deepLinks ? features::linkScheme : std::string_view("quillmere"));
const std::string link = scheme + "://channels/42?x=1#m";

std::string homePage() { return url::Url::parse(build::homeUrl)->href(); }

// In the link, "channels" stands where a URL has its host. On the page it becomes the first path
// segment, and the query and fragment follow unchanged.
std::string linkPage() {
  const auto home = url::Url::parse(build::homeUrl);
  return home->protocol() + "//" + home->host() + "/channels/42?x=1#m";
}

// Leaves the main window uncreated, so each test decides when createMainWindow runs and what the
// host has recorded by then.
shell::ApplicationHandle launchedWith(FakeWindowHost& host, std::vector<std::string> arguments) {
  auto app = std::make_shared<shell::Application>(shell::buildApplicationConfig(),
                                                  std::vector<std::unique_ptr<shell::ShellComponent>>{},
                                                  shell::SetupStep{}, "key", host);
  app->putState(shell::LaunchArguments{std::move(arguments)});
  return app;
}

// Launches that must act as if they held no link. The first four have a good link but the wrong
// arguments around it: no switch, something after it, something before it, or the pair given
// twice. The last three have the right shape but a link with quotes and spaces, with a user name
// and password, or with another scheme.
const std::vector<std::vector<std::string>> hostileLaunches = {
    {"quillmere", link},
    {"quillmere", "--open-url", link, "--flag"},
    {"quillmere", "--flag", "--open-url", link},
    {"quillmere", "--open-url", link, "--open-url", link},
    {"quillmere", "--open-url", scheme + "://x\" --remote-debugging-port=9222 \""},
    {"quillmere", "--open-url", scheme + "://user:secret@channels/42"},
    {"quillmere", "--open-url", "https://example.com/"},
};

TEST(LinkLaunch, AFirstLaunchWithALinkOpensItsPage) {
  FakeWindowHost host;
  ASSERT_TRUE(createMainWindow(launchedWith(host, {"quillmere", "--open-url", link})));
  ASSERT_EQ(host.webViews.size(), 1u);
  // The link's page is the web view's initial address, so the home page is not loaded first.
  EXPECT_EQ(host.webViews[0].initialUrl, features::deepLinks ? linkPage() : homePage());
}

TEST(LinkLaunch, AFirstLaunchWithAnythingElseOpensTheHomePage) {
  for (const auto& arguments : hostileLaunches) {
    FakeWindowHost host;
    ASSERT_TRUE(createMainWindow(launchedWith(host, arguments)));
    EXPECT_EQ(host.webViews.at(0).initialUrl, homePage()) << ::testing::PrintToString(arguments);
  }
}

TEST(LinkLaunch, ASecondLaunchWithALinkHasTheRunningWindowLoadItsPage) {
  FakeWindowHost host;
  const auto app = launchedWith(host, {"quillmere"});
  ASSERT_TRUE(createMainWindow(app));
  host.calls.clear();
  instance::activateMainWindow(app, {"quillmere", "--open-url", link}, "/home/ann");
  std::vector<std::string> expected{"focusWindow 1", "unminimiseWindow 1"};
  // The page load is expected before the window is brought forward, hence the insertion at the
  // front.
  if (features::deepLinks) expected.insert(expected.begin(), "loadUrl 1 " + linkPage());
  EXPECT_EQ(host.calls, expected);
}

// One running window takes all the launches in turn; clearing the calls each round ties a failure
// to its own arguments.
TEST(LinkLaunch, ASecondLaunchWithAnythingElseOnlyBringsTheWindowForward) {
  FakeWindowHost host;
  const auto app = launchedWith(host, {"quillmere"});
  ASSERT_TRUE(createMainWindow(app));
  for (const auto& arguments : hostileLaunches) {
    host.calls.clear();
    instance::activateMainWindow(app, arguments, "/home/ann");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"focusWindow 1", "unminimiseWindow 1"}))
        << ::testing::PrintToString(arguments);
  }
}

// With deep links the switch and the link are both dropped, so the restarted program does not open
// the link again. Without them the arguments come back unchanged.
TEST(LinkLaunch, AnUpdateRestartsTheProgramWithoutTheLink) {
  const std::vector<std::string> launch{"quillmere", "--open-url", link};
  EXPECT_EQ(update::restartArguments(launch), features::deepLinks ? std::vector<std::string>{"quillmere"} : launch);
}

}  // namespace
}  // namespace qm::app
