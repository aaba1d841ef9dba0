// Quillmere.exe built with zoom and remember-window, under Wine with the
// stand-in runtime: the zoom the user sets and the window's size, position
// and maximised state are there again at the next launch, and a window saved
// off every monitor opens on the primary one.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/win32/notification_icon.hpp"
#include "process.hpp"
#include "shell/build_settings.hpp"

namespace qm::testing {
namespace {

// Has to equal the class name the client registers, since topLevelWindows finds the window of
// another process by it.
constexpr const wchar_t* mainWindowClass = L"QuillmereMainWindow";

// Both launches of a test share this folder: the state files live under local app data, not in the
// temporary folder of a Launch.
std::filesystem::path profileFolder() { return std::filesystem::path(localAppData()) / std::string(build::identifier); }

// Polls every 100 ms for about 30 s at most, and gives null if no visible window turned up, so
// each watcher checks for that before it uses the handle.
HWND waitForMainWindow(DWORD processId) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (auto windows = topLevelWindows(processId, mainWindowClass); !windows.empty() && IsWindowVisible(windows[0])) {
      return windows[0];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// Reads the whole log again at each try and compares whole lines, so the text has to match to the
// last character. Gives up after about 30 s.
bool waitForLine(const std::filesystem::path& log, const std::string& line) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    const auto lines = readLines(log);
    if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Closes the window as its close button does; a client that only hides it
// (the background feature) ends through its icon's Quit, as its user does.
void endClient(DWORD processId, HWND window) {
  // Posted, not sent, so the test does not block on the client's handling of the message.
  PostMessageW(window, WM_CLOSE, 0, 0);
  // The waits need SYNCHRONIZE and the last resort needs PROCESS_TERMINATE. If the process cannot
  // be opened there is nothing to wait for.
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
  if (process == nullptr) return;
  // A client that ends on WM_CLOSE does so within these 2 s; one still running is taken to have
  // hidden its window.
  if (WaitForSingleObject(process, 2000) == WAIT_TIMEOUT) {
    for (HWND icon : topLevelWindows(processId, qm::platform::win32::notificationIconWindowClass)) {
      PostMessageW(icon, WM_COMMAND, MAKEWPARAM(qm::platform::win32::quitCommand, 0), 0);
    }
  }
  // Returns at once if the process has already ended. A forced end also reports exit code 0.
  if (WaitForSingleObject(process, 15000) == WAIT_TIMEOUT) TerminateProcess(process, 0);
  CloseHandle(process);
}

// A client folder with its stand-in runtime and a script of page events.
struct Launch {
  std::filesystem::path folder;
  std::filesystem::path log;
  ProcessOptions options;

  explicit Launch(const std::string& script) {
    folder = freshTemporaryFolder(L"qm-window-memory");
    std::filesystem::copy_file(testDirectory() / L"client" / L"Quillmere.exe", folder / L"Quillmere.exe");
    std::filesystem::copy_file(testDirectory() / L"WebView2Loader.dll", folder / L"WebView2Loader.dll");
    log = folder / L"calls.log";
    std::ofstream(folder / L"script.txt") << script;
    // The process gets both paths through its environment, so each Launch keeps its own log and
    // script.
    options.environment = {{L"QM_STAND_IN_LOG", log.wstring()},
                           {L"QM_STAND_IN_SCRIPT", (folder / L"script.txt").wstring()}};
    // Longer than the slowest watcher: 30 s for the window, 30 s for a log line and 2 + 15 s in
    // endClient make 77 s.
    options.timeoutMs = 90000;
  }
  ProcessResult run() { return runProcess(folder / L"Quillmere.exe", {}, options); }
  // Keeps the calls in log order with their arguments, so a test can compare the exact sequence
  // and notice an extra call.
  [[nodiscard]] std::vector<std::string> zoomCalls() const {
    std::vector<std::string> calls;
    for (const auto& line : readLines(log)) {
      if (line.starts_with("Controller.put_ZoomFactor") || line.starts_with("Settings.put_IsZoomControlEnabled"))
        calls.push_back(line);
    }
    return calls;
  }
};

class RememberedWindow : public ::testing::Test {
 protected:
  // Forgetting beforehand keeps state left by an earlier run out of the first launch; forgetting
  // afterwards leaves none for the next test.
  void SetUp() override { forget(); }
  void TearDown() override { forget(); }
  static void forget() {
    removeQuietly(profileFolder() / L"zoom-level");
    removeQuietly(profileFolder() / L"window-placement");
  }
};

TEST_F(RememberedWindow, ZoomSizePositionAndMaximisedStateComeBackAtTheNextLaunch) {
  // The user zooms in twice with the runtime's control, moves and resizes
  // the window, maximises it, and quits.
  Launch first("zoom 1.25\nzoom 1.5\n");
  bool zoomed = false;
  // The watcher works on the running client and writes to locals by reference, so these have to
  // outlive run().
  first.options.watcher = [&](DWORD processId) {
    HWND main = waitForMainWindow(processId);
    if (main == nullptr) return;
    // Done before maximising, so this becomes the rectangle the window restores to.
    SetWindowPos(main, nullptr, 130, 110, 900, 700, SWP_NOZORDER);
    // The last event of the script: once it is logged, both zoom steps have happened and the
    // client may be closed.
    zoomed = waitForLine(first.log, "Event ZoomFactorChanged 1.5");
    ShowWindow(main, SW_MAXIMIZE);
    endClient(processId, main);
  };
  const ProcessResult firstRun = first.run();
  ASSERT_TRUE(zoomed) << firstRun.err;
  // With no zoom-level file the client starts at 1; each scripted step then adds one call.
  EXPECT_EQ(first.zoomCalls(),
            (std::vector<std::string>{"Settings.put_IsZoomControlEnabled 1", "Controller.put_ZoomFactor 1",
                                      "Controller.put_ZoomFactor 1.25", "Controller.put_ZoomFactor 1.5"}));
  EXPECT_EQ(readFile(profileFolder() / L"zoom-level"), "150\n");
  // The first four numbers are the rectangle set above, not the maximised one; the last is 1 for a
  // maximised window.
  EXPECT_EQ(readFile(profileFolder() / L"window-placement"), "130 110 900 700 96 1\n");

  // Next launch: maximised, at 150 %; restored, where it was. Ctrl+0 (48)
  // goes back to 100 %, the 0 key alone does nothing.
  Launch second("key 48\nkey 48 ctrl\n");
  bool wasMaximised = false;
  RECT normal{};
  bool reset = false;
  second.options.watcher = [&](DWORD processId) {
    HWND main = waitForMainWindow(processId);
    if (main == nullptr) return;
    // Read before SW_RESTORE below, which ends the maximised state.
    wasMaximised = IsZoomed(main) != FALSE;
    reset = waitForLine(second.log, "Event AcceleratorKeyPressed 48 ctrl handled=1");
    ShowWindow(main, SW_RESTORE);
    GetWindowRect(main, &normal);
    endClient(processId, main);
  };
  const ProcessResult secondRun = second.run();
  EXPECT_TRUE(wasMaximised) << secondRun.err;
  EXPECT_TRUE(reset) << secondRun.err;
  // Right and bottom are sums of the saved values: 130 + 900 = 1030 and 110 + 700 = 810.
  EXPECT_EQ((std::vector<LONG>{normal.left, normal.top, normal.right, normal.bottom}),
            (std::vector<LONG>{130, 110, 1030, 810}));
  const auto lines = readLines(second.log);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Event AcceleratorKeyPressed 48 handled=0"), lines.end());
  // The saved 150 comes back as 1.5, and only Ctrl+0 adds a call; the bare key would show here as
  // a third one.
  EXPECT_EQ(second.zoomCalls(),
            (std::vector<std::string>{"Settings.put_IsZoomControlEnabled 1", "Controller.put_ZoomFactor 1.5",
                                      "Controller.put_ZoomFactor 1"}));
  EXPECT_EQ(readFile(profileFolder() / L"zoom-level"), "100\n");
  removeQuietly(first.folder);
  removeQuietly(second.folder);
}

TEST_F(RememberedWindow, AWindowSavedOffEveryMonitorOpensInTheMiddleOfThePrimaryOne) {
  // An ofstream creates no folders, and forget() removes only the files, so the folder may not
  // exist yet.
  std::filesystem::create_directories(profileFolder());
  // Binary mode keeps the line end a single byte. The temporary stream is closed at the end of the
  // statement, before the client starts.
  std::ofstream(profileFolder() / L"window-placement", std::ios::binary) << "6000 5000 800 600 96 0\n";
  Launch launch("");
  RECT frame{};
  bool onPrimary = false;
  launch.options.watcher = [&](DWORD processId) {
    HWND main = waitForMainWindow(processId);
    if (main == nullptr) return;
    GetWindowRect(main, &frame);
    // DEFAULTTONULL gives null for a window off every monitor; a nearest-monitor default would
    // hide exactly the failure tested for.
    HMONITOR monitor = MonitorFromRect(&frame, MONITOR_DEFAULTTONULL);
    onPrimary = monitor != nullptr && monitor == MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    endClient(processId, main);
  };
  const ProcessResult run = launch.run();
  EXPECT_TRUE(onPrimary) << run.err;
  MONITORINFO primary{};
  primary.cbSize = sizeof primary;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
  // The work area leaves out the taskbar, so the middle is that of the usable space.
  const RECT& area = primary.rcWork;
  EXPECT_EQ(frame.right - frame.left, 800);
  EXPECT_EQ(frame.bottom - frame.top, 600);
  // In a work area from 0 to 1280, for example, the left edge is (1280 - 800) / 2 = 240.
  EXPECT_EQ(frame.left, area.left + (area.right - area.left - 800) / 2);
  EXPECT_EQ(frame.top, area.top + (area.bottom - area.top - 600) / 2);
  removeQuietly(launch.folder);
}

}  // namespace
}  // namespace qm::testing
