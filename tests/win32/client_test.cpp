// The shipped Quillmere.exe under Wine, beside the stand-in WebView2Loader.dll:
// one instance per user session, the second launch handing over to the first.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "process.hpp"

namespace qm::testing {
namespace {

constexpr const wchar_t* mainWindowClass = L"QuillmereMainWindow";

std::vector<HWND> mainWindowsOf(DWORD processId) { return topLevelWindows(processId, mainWindowClass); }

HWND waitForMainWindow(DWORD processId) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (auto windows = mainWindowsOf(processId); !windows.empty() && IsWindowVisible(windows.front())) {
      return windows.front();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

bool processRunning(DWORD processId) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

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
    ShowWindow(main, SW_MINIMIZE);
    ProcessOptions secondOptions;
    secondOptions.timeoutMs = 30000;
    seen.second = runProcess(folder / L"Quillmere.exe", {L"--from-second", L"https://example.com/x"}, secondOptions);
    // The hand-over is a sent message: done by the time the second exits.
    seen.firstStillRunning = processRunning(firstId);
    seen.firstWindows = mainWindowsOf(firstId).size();
    seen.restored = IsIconic(main) == FALSE;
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

}  // namespace
}  // namespace qm::testing
