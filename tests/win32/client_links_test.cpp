// The shipped Quillmere.exe with deep links under Wine, on the stand-in
// WebView2 runtime: a first launch with a link navigates to its page, a
// second launch hands its link to the first, whose web view navigates to it,
// and a launch whose link tries to break out of its quotes navigates to the
// home page, hands the web view no arguments and makes the first instance
// navigate nowhere.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/win32/notification_icon.hpp"
#include "process.hpp"

namespace qm::testing {
namespace {

constexpr const wchar_t* mainWindowClass = L"QuillmereMainWindow";
const std::string home = "https://quillmere.com/";

struct Client {
  std::filesystem::path folder;
  std::filesystem::path log;
};

Client freshClient() {
  Client client{freshTemporaryFolder(L"qm-client-links"), {}};
  client.log = client.folder / L"calls.log";
  std::filesystem::copy_file(testDirectory() / L"client" / L"Quillmere.exe", client.folder / L"Quillmere.exe");
  std::filesystem::copy_file(testDirectory() / L"WebView2Loader.dll", client.folder / L"WebView2Loader.dll");
  return client;
}

std::vector<std::string> linesStartingWith(const std::filesystem::path& log, std::string_view prefix) {
  std::vector<std::string> found;
  for (auto& line : readLines(log)) {
    if (line.starts_with(prefix)) found.push_back(std::move(line));
  }
  return found;
}

// Waits for the log to hold `count` lines starting with the prefix.
bool waitForLines(const std::filesystem::path& log, std::string_view prefix, std::size_t count) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (linesStartingWith(log, prefix).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Ends the client as its user does: the window's close, and where that only
// hides it (the background feature), the notification-area icon's Quit.
void closeMainWindows(DWORD processId) {
  for (HWND window : topLevelWindows(processId, mainWindowClass)) PostMessageW(window, WM_CLOSE, 0, 0);
  for (HWND icon : topLevelWindows(processId, qm::platform::win32::notificationIconWindowClass)) {
    PostMessageW(icon, WM_COMMAND, MAKEWPARAM(qm::platform::win32::quitCommand, 0), 0);
  }
}

struct FirstRun {
  ProcessResult result;
  std::vector<std::string> navigations;
  std::vector<std::string> browserArguments;
};

// One launch with the arguments, closed once its first navigation completes.
FirstRun launchAlone(const std::vector<std::wstring>& arguments) {
  const Client client = freshClient();
  ProcessOptions options;
  options.environment = {{L"QM_STAND_IN_LOG", client.log.wstring()}};
  options.watcher = [&](DWORD processId) {
    (void)waitForLines(client.log, "Event NavigationCompleted ", 1);
    closeMainWindows(processId);
  };
  options.timeoutMs = 90000;
  FirstRun run;
  run.result = runProcess(client.folder / L"Quillmere.exe", arguments, options);
  run.navigations = linesStartingWith(client.log, "WebView.Navigate ");
  run.browserArguments = linesStartingWith(client.log, "Options.AdditionalBrowserArguments=");
  removeQuietly(client.folder);
  return run;
}

TEST(ShippedClientLinks, AFirstLaunchWithALinkOpensItsPageAndAHostileOneTheHomePage) {
  const FirstRun plain = launchAlone({});
  const FirstRun linked = launchAlone({L"--open-url", L"quillmere://channels/42?x=1#m"});
  // runProcess quotes each argument without escaping: the link's own quotes
  // end it early, as a quoted "%1" in the registered open command would.
  const FirstRun hostile = launchAlone({L"--open-url", L"quillmere://x\" --remote-debugging-port=9222 \""});

  EXPECT_EQ(plain.result.exitCode, 0u) << plain.result.err;
  EXPECT_EQ(plain.navigations, std::vector<std::string>{"WebView.Navigate " + home});
  EXPECT_EQ(linked.result.exitCode, 0u) << linked.result.err;
  EXPECT_EQ(linked.navigations, std::vector<std::string>{"WebView.Navigate https://quillmere.com/channels/42?x=1#m"});
  EXPECT_EQ(hostile.result.exitCode, 0u) << hostile.result.err;
  EXPECT_EQ(hostile.navigations, std::vector<std::string>{"WebView.Navigate " + home});
  // The web view gets the same arguments, whatever the launch carried.
  ASSERT_FALSE(plain.browserArguments.empty());
  EXPECT_EQ(linked.browserArguments, plain.browserArguments);
  EXPECT_EQ(hostile.browserArguments, plain.browserArguments);
}

TEST(ShippedClientLinks, ASecondLaunchHandsItsLinkToTheFirstWhichNavigates) {
  const Client client = freshClient();
  struct Seen {
    bool started = false;
    ProcessResult link;
    ProcessResult hostile;
    std::vector<std::string> navigations;
  } seen;
  ProcessOptions options;
  options.environment = {{L"QM_STAND_IN_LOG", client.log.wstring()}};
  options.watcher = [&](DWORD firstId) {
    seen.started = waitForLines(client.log, "Event NavigationCompleted ", 1);
    if (!seen.started) return closeMainWindows(firstId);
    ProcessOptions second;
    second.timeoutMs = 30000;
    // The hand-over is a sent message: handled by the time the second exits.
    seen.link = runProcess(client.folder / L"Quillmere.exe", {L"--open-url", L"quillmere://threads/7?y=2"}, second);
    seen.hostile = runProcess(client.folder / L"Quillmere.exe",
                              {L"--open-url", L"quillmere://threads/8\" --flag \"", L"quillmere://threads/9"}, second);
    (void)runProcess(client.folder / L"Quillmere.exe", {L"--open-url", L"https://example.com/"}, second);
    seen.navigations = linesStartingWith(client.log, "WebView.Navigate ");
    closeMainWindows(firstId);
  };
  options.timeoutMs = 120000;
  const ProcessResult first = runProcess(client.folder / L"Quillmere.exe", {}, options);
  removeQuietly(client.folder);

  ASSERT_TRUE(seen.started) << first.err;
  EXPECT_EQ(seen.link.exitCode, 0u) << seen.link.err;
  EXPECT_EQ(seen.hostile.exitCode, 0u) << seen.hostile.err;
  EXPECT_EQ(seen.navigations, (std::vector<std::string>{"WebView.Navigate " + home,
                                                        "WebView.Navigate https://quillmere.com/threads/7?y=2"}));
  EXPECT_EQ(first.exitCode, 0u) << first.err;
}

}  // namespace
}  // namespace qm::testing
