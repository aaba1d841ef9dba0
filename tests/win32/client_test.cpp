// The shipped Quillmere.exe under Wine: beside the stand-in WebView2Loader.dll,
// one instance per user session, the second launch handing over to the first;
// alone in its folder, the installed runtime the registry names, or the
// missing-runtime dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

#include "process.hpp"

namespace qm::testing {
namespace {

// The tests find the client only by this class name, so it must match the one the client
// registers.
constexpr const wchar_t* mainWindowClass = L"QuillmereMainWindow";

std::vector<HWND> mainWindowsOf(DWORD processId) { return topLevelWindows(processId, mainWindowClass); }

// Polls for about 30 seconds, 300 times 100 ms, and returns null after that. A window that exists
// but is not yet visible does not count.
HWND waitForMainWindow(DWORD processId) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (auto windows = mainWindowsOf(processId); !windows.empty() && IsWindowVisible(windows.front())) {
      return windows.front();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// A process that cannot be opened counts as ended. Otherwise the zero-length wait returns at once,
// and only a timeout means that the process has not finished.
bool processRunning(DWORD processId) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

// The watcher runs the second launch while the first process is alive, and records what it sees.
// The expectations follow once both have ended, so a failure can show the error output of either.
TEST(ShippedClient, SecondLaunchRestoresTheFirstWindowAndExitsWithZero) {
  const auto folder = freshTemporaryFolder(L"qm-client");
  std::filesystem::copy_file(testDirectory() / L"client" / L"Quillmere.exe", folder / L"Quillmere.exe");
  std::filesystem::copy_file(testDirectory() / L"WebView2Loader.dll", folder / L"WebView2Loader.dll");

  struct Seen {
    bool firstWindow = false;
    ProcessResult second;
    bool firstStillRunning = false;
    std::size_t firstWindows = 0;
    bool restored = false;
  } seen;
  ProcessOptions options;
  options.environment = {{L"QM_STAND_IN_LOG", (folder / L"calls.log").wstring()}};
  options.watcher = [&](DWORD firstId) {
    HWND main = waitForMainWindow(firstId);
    seen.firstWindow = main != nullptr;
    if (main == nullptr) return;
    // Minimised first, so that a hand-over which does nothing is noticed: the window would still
    // be iconic afterwards.
    ShowWindow(main, SW_MINIMIZE);
    ProcessOptions secondOptions;
    secondOptions.timeoutMs = 30000;
    // Its limit of 30 seconds lies well inside the 90 seconds of the first run. A second launch
    // that stayed open as an instance of its own would show up as timed out.
    seen.second = runProcess(folder / L"Quillmere.exe", {L"--from-second", L"https://example.com/x"}, secondOptions);
    // The hand-over is a sent message: done by the time the second exits.
    seen.firstStillRunning = processRunning(firstId);
    // Must still be 1: the hand-over reuses the existing window and does not open another in the
    // first process.
    seen.firstWindows = mainWindowsOf(firstId).size();
    seen.restored = IsIconic(main) == FALSE;
    // Closing the window lets the first process end by itself, which its expected exit code of 0
    // depends on.
    PostMessageW(main, WM_CLOSE, 0, 0);
  };
  options.timeoutMs = 90000;
  const ProcessResult first = runProcess(folder / L"Quillmere.exe", {}, options);

  ASSERT_TRUE(seen.firstWindow) << first.err;
  EXPECT_FALSE(seen.second.timedOut);
  EXPECT_EQ(seen.second.exitCode, 0u) << seen.second.err;
  EXPECT_TRUE(seen.firstStillRunning);
  EXPECT_EQ(seen.firstWindows, 1u);
  EXPECT_TRUE(seen.restored);
  EXPECT_FALSE(first.timedOut);
  EXPECT_EQ(first.exitCode, 0u) << first.err;
  removeQuietly(folder);
}

// The home page refuses the first connection: the client shows its offline
// page in place of it, and loads the home page when the timer's attempt
// succeeds.
TEST(ShippedClient, AnUnreachableHomePageShowsTheOfflinePageUntilTheServiceAnswers) {
  const auto folder = freshTemporaryFolder(L"qm-client-offline");
  std::filesystem::copy_file(testDirectory() / L"client" / L"Quillmere.exe", folder / L"Quillmere.exe");
  std::filesystem::copy_file(testDirectory() / L"WebView2Loader.dll", folder / L"WebView2Loader.dll");
  const auto log = folder / L"calls.log";
  // Compared with whole log lines, so the refused first attempt, which does not report
  // `success=1`, cannot match.
  const std::string loaded = "Event NavigationCompleted https://quillmere.com/ success=1 status=0";
  bool sawLoad = false;
  ProcessOptions options;
  // 12: COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT.
  options.environment = {{L"QM_STAND_IN_LOG", log.wstring()},
                         {L"QM_STAND_IN_UNREACHABLE", L"https://quillmere.com/ 12 1"}};
  options.watcher = [&](DWORD processId) {
    // Stops at the first sight of the line, or after about 30 seconds without it.
    for (int attempt = 0; attempt < 300 && !sawLoad; ++attempt) {
      const auto lines = readLines(log);
      sawLoad = std::find(lines.begin(), lines.end(), loaded) != lines.end();
      if (!sawLoad) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Done whether or not the load was seen, so that the client is asked to close in both cases
    // and the assertion after the run reports the failure.
    for (HWND window : mainWindowsOf(processId)) PostMessageW(window, WM_CLOSE, 0, 0);
  };
  options.timeoutMs = 90000;
  const ProcessResult result = runProcess(folder / L"Quillmere.exe", {}, options);
  // The log lies in the test's folder, so it has to be read before that folder is removed.
  const auto calls = readLines(log);
  removeQuietly(folder);

  ASSERT_TRUE(sawLoad) << result.err;
  EXPECT_EQ(result.exitCode, 0u) << result.err;
  std::vector<std::string> navigations;
  std::vector<std::string> pages;
  for (const auto& line : calls) {
    // The trailing space separates the two kinds of call; without it each `NavigateToString` line
    // would count as a navigation as well.
    if (line.starts_with("WebView.Navigate ")) navigations.push_back(line);
    if (line.starts_with("WebView.NavigateToString ")) pages.push_back(line);
  }
  // Exactly two: the refused first attempt and the one that succeeds. The offline page is handed
  // over as a string and so is counted in `pages`.
  EXPECT_EQ(navigations, std::vector<std::string>(2, "WebView.Navigate https://quillmere.com/"));
  // Has to be an assertion that stops the test, because the checks after it read `pages[0]`.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("<span class=\"host\">quillmere.com</span> cannot be reached"), std::string::npos);
  EXPECT_NE(pages[0].find("The server refused the connection."), std::string::npos);
}

// What is left of a run after its folder and registration are gone: the log lines and dialog texts
// are copied out before the clean-up.
struct AloneRun {
  ProcessResult result;
  std::vector<std::string> calls;
  int dialogs = 0;
  std::vector<std::string> dialogTexts;
};

// Quillmere.exe alone in a folder, with a stand-in runtime that refuses to
// create the environment registered for the machine, or nothing registered.
AloneRun runAlone(bool registerRuntime) {
  const auto folder = freshTemporaryFolder(L"qm-client-alone");
  // Only the executable is copied. With no loader beside it, the client depends on what the
  // registry names.
  std::filesystem::copy_file(testDirectory() / L"client" / L"Quillmere.exe", folder / L"Quillmere.exe");
  // Optional, so that one function serves both cases. When set, it holds the registration for the
  // length of the run and names a runtime inside the test's folder.
  std::optional<RuntimeRegistration> registration;
  if (registerRuntime) registration.emplace(HKEY_LOCAL_MACHINE, makeRuntimeFolder(folder, L"143.0.3650.58"));
  DialogSeen seen;
  ProcessOptions options;
  options.environment = {{L"QM_STAND_IN_LOG", (folder / L"calls.log").wstring()},
                         {L"QM_STAND_IN_FAIL", L"environment"}};
  // The watcher writes into `seen` by reference, so `seen` is declared before the run and read
  // only after it has returned.
  options.watcher = [&seen](DWORD id) { watchForDialog(id, seen); };
  AloneRun run;
  run.result = runProcess(folder / L"Quillmere.exe", {}, options);
  run.calls = readLines(folder / L"calls.log");
  run.dialogs = seen.count.load();
  run.dialogTexts = seen.texts;
  // The registration is released before the folder it points to is removed, so the registry does
  // not name a deleted runtime in between.
  registration.reset();
  removeQuietly(folder);
  return run;
}

// A runtime that is found but fails is a different case from a missing one: the client must not
// show the dialog, and reports the failed creation with its HRESULT on the error output.
TEST(ShippedClientAlone, AsksTheRegisteredRuntimeForTheProfileAndEndsOnTheFatalPathWhenItFails) {
  const AloneRun run = runAlone(true);
  ASSERT_FALSE(run.result.timedOut) << run.result.err;
  ASSERT_FALSE(run.calls.empty()) << run.result.err;
  const std::wstring profile = localAppData() + L"\\com.quillmere.desktop";
  // Only the start of the line is fixed, up to `library=`, since the path after it lies in a
  // folder made afresh for each run. The first call must already carry the profile folder under
  // the local application data.
  EXPECT_THAT(run.calls.front(),
              ::testing::StartsWith("CreateWebViewEnvironmentWithOptionsInternal checkRunningInstance=1 runtimeType=0 "
                                    "userDataFolder=" +
                                    std::string(profile.begin(), profile.end()) + " library="));
  EXPECT_EQ(run.dialogs, 0);
  EXPECT_EQ(run.result.exitCode, 0xC0000409u);
  EXPECT_THAT(run.result.err, ::testing::HasSubstr("cannot create the WebView2 environment: HRESULT 0x80070005"));
}

TEST(ShippedClientAlone, WithNothingRegisteredShowsTheMissingRuntimeDialog) {
  const AloneRun run = runAlone(false);
  ASSERT_FALSE(run.result.timedOut) << run.result.err;
  EXPECT_EQ(run.calls, std::vector<std::string>{});
  EXPECT_EQ(run.dialogs, 1);
  EXPECT_THAT(run.dialogTexts, ::testing::Contains(std::string(missingRuntimeDialogText)));
  EXPECT_EQ(run.result.exitCode, 0xC0000409u);
}

}  // namespace
}  // namespace qm::testing
