// The shipped Quillmere.exe with the background feature, under Wine: closing
// hides the window while the process runs on, the notification-area icon's
// click and its menu bring it back, a second launch shows it, Quit ends the
// process with 0, and --background starts it hidden. The icon's owner
// window is driven with the messages the notification area and the menu
// send it, which Wine's notification area cannot be made to click here.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <thread>

#include "platform/win32/notification_icon.hpp"
#include "process.hpp"

namespace qm::testing {
namespace {

// Has to equal the class name the client registers; otherwise the searches below run into their
// time limit and return null.
constexpr const wchar_t* mainWindowClass = L"QuillmereMainWindow";

// Polls every 100 ms, so the default of 200 attempts is about 20 seconds. The predicate is asked
// once more after the last sleep, so a change during that sleep still counts.
template <typename Predicate>
bool waitFor(Predicate predicate, int tenthsOfASecond = 200) {
  for (int attempt = 0; attempt < tenthsOfASecond; ++attempt) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return predicate();
}

// Several windows of the class count as not ready, just like none. The result is null when the
// wait runs out, so callers check it before use.
HWND onlyWindow(DWORD processId, const wchar_t* className) {
  HWND found = nullptr;
  waitFor([&] {
    const auto windows = topLevelWindows(processId, className);
    found = windows.size() == 1 ? windows.front() : nullptr;
    return found != nullptr;
  });
  return found;
}

bool processRunning(DWORD processId) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return false;
  // A wait of zero only asks for the state: a process handle is signalled once the process has
  // ended, so a timeout means it still runs.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

// Gives each test a folder of its own, holding the client and the loader side by side, and removes
// it on destruction. The object has to outlive the run, since the log is written in that folder
// too.
struct Client {
  std::filesystem::path folder = freshTemporaryFolder(L"qm-background");
  Client() {
    std::filesystem::copy_file(testDirectory() / L"client" / L"Quillmere.exe", folder / L"Quillmere.exe");
    std::filesystem::copy_file(testDirectory() / L"WebView2Loader.dll", folder / L"WebView2Loader.dll");
  }
  ~Client() { removeQuietly(folder); }
  // The watcher receives the process ID and drives the client while it runs; the tests read the
  // exit code from the result afterwards.
  ProcessResult run(const std::vector<std::wstring>& arguments, std::function<void(DWORD)> watcher) const {
    ProcessOptions options;
    options.environment = {{L"QM_STAND_IN_LOG", (folder / L"calls.log").wstring()}};
    options.watcher = std::move(watcher);
    options.timeoutMs = 90000;
    return runProcess(folder / L"Quillmere.exe", arguments, options);
  }
};

void clickIcon(HWND owner) {
  // The low word carries the event and the high word the icon's ID, here 1. Posting only queues
  // the message, so callers have to wait for its effect.
  PostMessageW(owner, platform::win32::notificationIconMessage, 0, MAKELPARAM(NIN_SELECT, 1));
}

TEST(BackgroundClient, CloseHidesTheIconAndASecondLaunchShowItAndQuitEndsWithZero) {
  const Client client;
  // Filled in by the watcher and checked after the run. Each flag starts false, so a step that was
  // not reached because of an early return fails its expectation.
  struct Seen {
    bool shownAtStart = false;
    bool iconWindow = false;
    bool hiddenByClose = false;
    bool aliveWhileHidden = false;
    bool shownByClick = false;
    bool hiddenAgain = false;
    ProcessResult second;
    bool shownBySecondLaunch = false;
    bool shownByMenu = false;
  } seen;
  const ProcessResult first = client.run({}, [&](DWORD processId) {
    const HWND main = onlyWindow(processId, mainWindowClass);
    seen.shownAtStart = main != nullptr && waitFor([&] { return IsWindowVisible(main) != FALSE; });
    const HWND owner = onlyWindow(processId, platform::win32::notificationIconWindowClass);
    seen.iconWindow = owner != nullptr;
    if (!seen.shownAtStart || !seen.iconWindow) return;

    // Waits until the window is hidden or the process is gone, then tells the two apart. A
    // destroyed window also reports as not visible, which is why the process and the window handle
    // are checked as well.
    const auto closeAndWait = [&] {
      PostMessageW(main, WM_CLOSE, 0, 0);
      return waitFor([&] { return IsWindowVisible(main) == FALSE || !processRunning(processId); }) &&
             processRunning(processId) && IsWindow(main) != FALSE;
    };
    const auto shows = [&] { return waitFor([&] { return IsWindowVisible(main) != FALSE; }); };

    seen.hiddenByClose = closeAndWait();
    if (!seen.hiddenByClose) return;
    // Hidden, it stays hidden and the process runs on.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    seen.aliveWhileHidden = processRunning(processId) && IsWindowVisible(main) == FALSE;

    clickIcon(owner);
    seen.shownByClick = shows();

    seen.hiddenAgain = closeAndWait();
    ProcessOptions secondOptions;
    secondOptions.timeoutMs = 30000;
    // Launched from inside the watcher, because the first process must still be running and hidden
    // to receive the hand-over.
    seen.second = runProcess(client.folder / L"Quillmere.exe", {}, secondOptions);
    seen.shownBySecondLaunch = shows();

    closeAndWait();
    // A high word of 0 marks the command as coming from a menu, so this is what choosing the item
    // would send.
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(platform::win32::openCommand, 0), 0);
    seen.shownByMenu = shows();

    // Quit from the menu while the window shows: the process ends.
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(platform::win32::quitCommand, 0), 0);
  });

  ASSERT_TRUE(seen.shownAtStart) << first.err;
  ASSERT_TRUE(seen.iconWindow) << first.err;
  EXPECT_TRUE(seen.hiddenByClose) << "the close ended the process or left the window shown: " << first.err;
  EXPECT_TRUE(seen.aliveWhileHidden);
  EXPECT_TRUE(seen.shownByClick);
  EXPECT_TRUE(seen.hiddenAgain);
  EXPECT_FALSE(seen.second.timedOut);
  EXPECT_EQ(seen.second.exitCode, 0u) << seen.second.err;
  EXPECT_TRUE(seen.shownBySecondLaunch);
  EXPECT_TRUE(seen.shownByMenu);
  EXPECT_FALSE(first.timedOut);
  EXPECT_EQ(first.exitCode, 0u) << first.err;
}

TEST(BackgroundClient, StartsHiddenWithTheBackgroundSwitchAndQuitsWhileHidden) {
  const Client client;
  bool hiddenAtStart = false;
  bool shownByClick = false;
  const ProcessResult result = client.run({L"--background"}, [&](DWORD processId) {
    const HWND main = onlyWindow(processId, mainWindowClass);
    const HWND owner = onlyWindow(processId, platform::win32::notificationIconWindowClass);
    if (main == nullptr || owner == nullptr) return;
    // The page loads while hidden: the stand-in logs its first navigation.
    const auto log = client.folder / L"calls.log";
    const bool loaded = waitFor([&] {
      // The space at the end of the prefix keeps out `WebView.NavigateToString` lines.
      for (const auto& line : readLines(log)) {
        if (line.starts_with("WebView.Navigate ")) return true;
      }
      return false;
    });
    // Read only after the first navigation, so that a window merely not shown yet is not taken for
    // one that starts hidden.
    hiddenAtStart = loaded && IsWindowVisible(main) == FALSE;
    clickIcon(owner);
    shownByClick = waitFor([&] { return IsWindowVisible(main) != FALSE; });
    PostMessageW(main, WM_CLOSE, 0, 0);
    // Quit is to be tested on a hidden window, so the hiding has to take effect before the command
    // is posted.
    waitFor([&] { return IsWindowVisible(main) == FALSE; });
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(platform::win32::quitCommand, 0), 0);
  });
  EXPECT_TRUE(hiddenAtStart) << result.err;
  EXPECT_TRUE(shownByClick);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u) << result.err;
}

}  // namespace
}  // namespace qm::testing
