// The Win32 window host with its WebView2 adapter, run as a real program
// (host_probe.exe) beside a stand-in WebView2Loader.dll that logs every call
// it receives and plays page events.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "process.hpp"

namespace qm::testing {
namespace {

using ::testing::HasSubstr;

// For ASCII text: each UTF-16 unit is cut down to one char, with no conversion to UTF-8.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The process id keeps test programs running at the same time out of each other's profile folder,
// and `what` separates the suites within one program. For "loop" in process 1234 the name is
// test.quillmere.win32-loop-1234.
std::wstring uniqueProfileName(const std::wstring& what) {
  return L"test.quillmere.win32-" + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Finds the first line equal to the whole text, not one that merely contains it. The result is -1
// when there is none, and -1 compares as earlier than every real index, so order checks need a
// separate check that the line was found.
std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
  auto found = std::find(lines.begin(), lines.end(), line);
  return found == lines.end() ? -1 : found - lines.begin();
}

// The page events the stand-in plays after the first navigation.
constexpr const char* pageScript =
    "navigate https://quillmere.example/account\n"
    "navigate https://elsewhere.example/\n"
    "newwindow https://quillmere.example/popup\n"
    "message https://quillmere.example/ {\"cmd\":1}\n"
    "message https://quillmere.example/ silent\n"
    "objects https://quillmere.example/ {\"type\":\"quillmere:file-drop\",\"x\":4,\"y\":5}\tfile:C:\\dropped.txt\n"
    "request POST http://ipc.localhost/plugin%3Aapp%7Cversion {\"a\":1}\n"
    "request OPTIONS http://ipc.localhost/plugin%3Aapp%7Cversion\n"
    "request GET http://ipc.localhost/plugin%3Aapp%7Cversion\n"
    "request GET http://quillmere.localhost/index.html\n"
    "request GET https://quillmere.example/style.css\n"
    "close\n"
    "checkparent\n"
    "quit\n";

class WebViewHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto work = freshTemporaryFolder(L"qm-webview-host");
    const auto logFile = work / L"calls.log";
    const auto scriptFile = work / L"script.txt";
    // Binary mode keeps the line ends as plain \n. The temporary stream closes at the end of this
    // statement, so the script is complete on disk before the program starts.
    std::ofstream(scriptFile, std::ios::binary) << pageScript;
    profile_ = uniqueProfileName(L"loop");
    ProcessOptions options;
    options.environment = {{L"QM_STAND_IN_LOG", logFile.wstring()}, {L"QM_STAND_IN_SCRIPT", scriptFile.wstring()}};
    result_ = runProcess(testDirectory() / L"host_probe.exe", {L"loop", profile_}, options);
    // Has to be read before the work folder is removed below.
    calls_ = readLines(logFile);
    std::istringstream out(result_.out);
    for (std::string line; std::getline(out, line);) {
      // The program's output can end its lines with \r\n. Without the \r removed, the whole-line
      // comparisons of indexOf would fail.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      output_.push_back(line);
    }
    // Looked up before the next line deletes the folder; a test checks later that the run had left
    // one.
    profileExisted_ = std::filesystem::is_directory(std::filesystem::path(localAppData()) / profile_);
    removeQuietly(std::filesystem::path(localAppData()) / profile_);
    removeQuietly(work);
  }

  static bool called(const std::string& line) { return indexOf(calls_, line) >= 0; }

  static inline ProcessResult result_;
  static inline std::vector<std::string> calls_;
  static inline std::vector<std::string> output_;
  static inline std::wstring profile_;
  static inline bool profileExisted_ = false;
};

TEST_F(WebViewHostTest, LoopDeliversReadyFirstAndEndsWithExitCodeZeroAfterTheWindowCloses) {
  // Checked first and fatally, since the output of a run that was stopped says little about the
  // order of events.
  ASSERT_FALSE(result_.timedOut) << result_.out << result_.err;
  EXPECT_EQ(result_.exitCode, 0u) << result_.err;
  // The complete list is compared, so an additional, missing or misplaced event fails the test,
  // not just a wrong first or last one.
  std::vector<std::string> events;
  for (const auto& line : output_) {
    if (line.starts_with("event ")) events.push_back(line);
  }
  // The one window event is the file dropped on the page.
  EXPECT_EQ(events, (std::vector<std::string>{"event Ready", "event WindowEvent", "event ExitRequested", "event Exit"}))
      << result_.out;
}

TEST_F(WebViewHostTest, EventLoopBelongsToTheFirstThreadOnly) {
  // The probe itself makes the attempt on a second thread and prints the outcome; the test looks
  // for that line.
  EXPECT_NE(indexOf(output_, "createEventLoop on another thread: refused"), -1) << result_.out;
}

TEST_F(WebViewHostTest, CallsFromOtherThreadsRunOnTheMainThread) {
  EXPECT_NE(indexOf(output_, "forwarded call on main thread=1"), -1) << result_.out;
}

TEST_F(WebViewHostTest, WindowHasTheLogicalClientSizeAtOneHundredPercentAndIsRegistered) {
  // One line carries several facts: the client size, that the window is visible, that looking it
  // up succeeds while another lookup finds nothing, the icon and the title. The requested size is
  // in logical units, so 1200x800 pixels holds at 100 % scaling.
  EXPECT_NE(indexOf(output_, "window client 1200x800 visible=1 found=1 other=0 icon=1 title=Quillmere"), -1)
      << result_.out;
  // Labels are unique: a second window with the label main is refused with an error instead of
  // replacing the first.
  EXPECT_THAT(result_.out, HasSubstr("second main: a window labelled main exists already"));
  EXPECT_NE(indexOf(output_, "minimised=1 restored=1"), -1) << result_.out;
}

TEST_F(WebViewHostTest, DetectsTheRuntimeOnceWithNoBrowserFolder) {
  // Counting, not just finding, proves that the runtime is looked up a single time during the run.
  // A null browser folder makes the loader search for the installed runtime.
  EXPECT_EQ(
      std::count(calls_.begin(), calls_.end(), "GetAvailableCoreWebView2BrowserVersionString browserFolder=<null>"), 1);
}

TEST_F(WebViewHostTest, CreatesTheEnvironmentInTheProfileFolderWithArgumentsLanguageAndVersion) {
  // Built the same way as the host's folder, the local application data folder followed by the
  // profile name, because the log line must match in full.
  const std::string folder = narrow(localAppData() + L"\\" + profile_);
  EXPECT_TRUE(called("CreateCoreWebView2EnvironmentWithOptions browserFolder=<null> userDataFolder=" + folder));
  // The folder was still on disk after the program had ended, before the fixture removed it.
  EXPECT_TRUE(profileExisted_);
  EXPECT_TRUE(
      called("Options.AdditionalBrowserArguments=--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"));
  EXPECT_TRUE(called("Options.TargetCompatibleBrowserVersion=143.0.3650.58"));
  // The user's UI language, as the system names it.
  wchar_t language[32] = {};
  // Turns the language id into a locale name, for example 0x0409 into en-US. Neutral names are
  // allowed so that an id without a region still yields a name.
  LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), language, 32, LOCALE_ALLOW_NEUTRAL_NAMES);
  // With an empty name the line expected below would be a bare "Options.Language=", which would
  // say nothing about the language.
  ASSERT_NE(language[0], L'\0');
  EXPECT_TRUE(called("Options.Language=" + narrow(language)));
}

TEST_F(WebViewHostTest, HostsTheControllerInAChildWindowFillingTheClientArea) {
  EXPECT_TRUE(
      called("Environment.CreateCoreWebView2Controller parent class=QuillmereWebViewWindow client=1200x800 child=1"));
  // The bounds are relative to the child window, so they start at 0 0 and cover the full client
  // area.
  EXPECT_TRUE(called("Controller.put_Bounds 0 0 1200 800"));
  // Reason 0 is the programmatic one: the host gives the page the keyboard focus itself, not as a
  // step of tabbing.
  EXPECT_TRUE(called("Controller.MoveFocus 0"));
  // Files dragged over the page reach the runtime, whose page script hands
  // them to the host.
  EXPECT_TRUE(called("Controller.put_AllowExternalDrop 1"));
  // Dropping must not be switched off at any later point in the run either.
  EXPECT_FALSE(called("Controller.put_AllowExternalDrop 0"));
}

TEST_F(WebViewHostTest, MinimisedTheWebViewIsHiddenNotShrunkAndRestoredItIsShownAndFitted) {
  const auto hidden = indexOf(calls_, "Controller.put_IsVisible 0");
  const auto shown = indexOf(calls_, "Controller.put_IsVisible 1");
  // Both indexes have to be real: shown is used below as an offset into calls_.
  ASSERT_NE(hidden, -1);
  ASSERT_NE(shown, -1);
  EXPECT_LT(hidden, shown);
  // A minimised window has an empty client area. Passing that on would make the page lay itself
  // out at zero size, so the host hides the web view instead.
  EXPECT_FALSE(called("Controller.put_Bounds 0 0 0 0"));
  // The search starts at the line that shows the web view again. The same bounds were set when the
  // controller was created, and that earlier line must not satisfy the check.
  const auto refitted = std::find(calls_.begin() + shown, calls_.end(), "Controller.put_Bounds 0 0 1200 800");
  EXPECT_NE(refitted, calls_.end());
  // The runtime may trim its memory while nothing of the page shows.
  const auto low = indexOf(calls_, "WebView.put_MemoryUsageTargetLevel 1");
  // Level 1 is the low memory target and 0 the normal one.
  const auto normal = indexOf(calls_, "WebView.put_MemoryUsageTargetLevel 0");
  // The order is hide, low, normal, show: memory is trimmed after the page is out of sight and
  // restored before it returns. A missing line is -1 and breaks the chain, as hidden is at least
  // 0.
  EXPECT_LT(hidden, low);
  EXPECT_LT(low, normal);
  EXPECT_LT(normal, shown);
}

TEST_F(WebViewHostTest, TellsTheControllerWhenTheWindowMoves) {
  // The runtime does not notice by itself that a parent window has moved, and it needs the
  // position to place its own dialogs.
  EXPECT_TRUE(called("Controller.NotifyParentWindowPositionChanged"));
}

TEST_F(WebViewHostTest, AppliesEverySetting) {
  // Each entry includes the value, so a setting that is applied with the opposite value fails as
  // well as one that is left out.
  for (const char* line : {"Settings.put_IsStatusBarEnabled 0", "Settings.put_IsZoomControlEnabled 0",
                           "Settings.put_IsPinchZoomEnabled 0", "Settings.put_AreDevToolsEnabled 0",
                           "Settings.put_IsScriptEnabled 1", "Settings.put_AreDefaultContextMenusEnabled 1",
                           "Settings.put_IsSwipeNavigationEnabled 0", "Settings.put_IsGeneralAutofillEnabled 1"}) {
    EXPECT_TRUE(called(line)) << line;
  }
  // Accelerator keys stay at the runtime's default, and nothing unexpected
  // (an unimplemented method) was called.
  for (const auto& line : calls_) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("AreBrowserAcceleratorKeysEnabled")));
    EXPECT_THAT(line, ::testing::Not(HasSubstr("not implemented")));
  }
}

TEST_F(WebViewHostTest, AddsTheDocumentScriptsInOrderBeforeTheFirstNavigation) {
  // Positions in the call log, in ascending order, so that the scripts can be checked both for
  // content and for sequence.
  std::vector<std::ptrdiff_t> added;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].starts_with("WebView.AddScriptToExecuteOnDocumentCreated "))
      added.push_back(static_cast<std::ptrdiff_t>(i));
  }
  // Adding a script is asynchronous and its completion is logged separately. The third completion
  // is the one that counts: a page loaded earlier could start without the last script.
  const auto lastDone = indexOf(calls_, "AddScriptToExecuteOnDocumentCreated completed 3");
  const auto navigate = indexOf(calls_, "WebView.Navigate https://quillmere.example/");
  // Exactly three, which also makes the indexes 0 to 2 used below valid.
  ASSERT_EQ(added.size(), 3u);
  ASSERT_NE(navigate, -1);
  // The host's drop script first, then the window's own in their order.
  EXPECT_THAT(calls_[static_cast<std::size_t>(added[0])], HasSubstr("postMessageWithAdditionalObjects"));
  EXPECT_EQ(calls_[static_cast<std::size_t>(added[1])],
            "WebView.AddScriptToExecuteOnDocumentCreated window.first = 1;");
  // The log writes a line break inside a script as a backslash and an n, so that one call remains
  // one line.
  EXPECT_EQ(calls_[static_cast<std::size_t>(added[2])],
            "WebView.AddScriptToExecuteOnDocumentCreated window.second = 2;\\nwindow.third = 3;");
  // The first navigation has to wait for the last completion, not just for the last call.
  EXPECT_LT(lastDone, navigate);
}

TEST_F(WebViewHostTest, NavigationsPassThePolicyAndForeignOnesAreCancelled) {
  // The policy lets both pages of the service through and cancels the one on another host.
  EXPECT_TRUE(called("Event NavigationStarting https://quillmere.example/ cancel=0"));
  EXPECT_TRUE(called("Event NavigationStarting https://quillmere.example/account cancel=0"));
  EXPECT_TRUE(called("Event NavigationStarting https://elsewhere.example/ cancel=1"));
  // The refusal came from the host's own navigation handler, which prints each address it is asked
  // about.
  EXPECT_NE(indexOf(output_, "policy https://elsewhere.example/"), -1);
}

TEST_F(WebViewHostTest, NewWindowRequestsAreHandledSoNothingOpens) {
  // Marking the request as handled without supplying a window is what keeps the runtime from
  // opening one of its own.
  EXPECT_TRUE(called("Event NewWindowRequested handled=1"));
}

TEST_F(WebViewHostTest, PageMessagesReachTheHostWithTheirSourceAndAnswersRunInThePage) {
  EXPECT_NE(indexOf(output_, "page message {\"cmd\":1} from https://quillmere.example/"), -1);
  EXPECT_NE(indexOf(output_, "page message silent from https://quillmere.example/"), -1);
  // Every script the host ran in the page, in order.
  std::vector<std::string> executed;
  for (const auto& line : calls_) {
    if (line.starts_with("WebView.ExecuteScript ")) executed.push_back(line);
  }
  // Two messages arrived but one script ran: the probe answers the first and leaves "silent"
  // without an answer. Comparing the full list also shows that the host runs no other script in
  // the page.
  EXPECT_EQ(executed, std::vector<std::string>{"WebView.ExecuteScript window.answer({\"cmd\":1});"});
}

TEST_F(WebViewHostTest, HostSchemeRequestsAreAnsweredByTheHost) {
  // The trailing 0 is the resource context for all kinds of request, so a fetch from a script is
  // matched as well as a document.
  EXPECT_TRUE(called("WebView.AddWebResourceRequestedFilter http://ipc.localhost/* 0"));
  EXPECT_TRUE(called("WebView.AddWebResourceRequestedFilter http://quillmere.localhost/* 0"));
  // The method, the address with its percent escapes untouched, the headers and the body all reach
  // the host's scheme handler.
  EXPECT_NE(indexOf(output_,
                    "scheme POST http://ipc.localhost/plugin%3Aapp%7Cversion headers "
                    "Origin=https://quillmere.example;X-Stand-In=yes; body {\"a\":1}"),
            -1)
      << result_.out;
  // The handler's answer travels back whole: its status, both of its headers and a body that
  // echoes the request.
  EXPECT_TRUE(
      called("Event WebResourceRequested POST http://ipc.localhost/plugin%3Aapp%7Cversion response 200 OK "
             "headers=Content-Type: text/plain\\r\\nX-Response-Kind: ok body=echo:{\"a\":1}"));
  // An OPTIONS request gets a 200 with neither headers nor a body.
  EXPECT_TRUE(
      called("Event WebResourceRequested OPTIONS http://ipc.localhost/plugin%3Aapp%7Cversion response 200 OK "
             "headers= body="));
  // Any method besides POST and OPTIONS is turned away with a 405; GET is tried here, and the next
  // check repeats it on the second host name.
  EXPECT_TRUE(
      called("Event WebResourceRequested GET http://ipc.localhost/plugin%3Aapp%7Cversion response 405 "
             "Method Not Allowed headers=Content-Type: text/plain body=only POST and OPTIONS are allowed"));
  EXPECT_TRUE(
      called("Event WebResourceRequested GET http://quillmere.localhost/index.html response 405 "
             "Method Not Allowed headers=Content-Type: text/plain body=only POST and OPTIONS are allowed"));
  // The address lies outside both filters, so the host does not see the request and the runtime
  // fetches it as usual.
  EXPECT_TRUE(called("Event WebResourceRequested GET https://quillmere.example/style.css not intercepted"));
}

TEST_F(WebViewHostTest, APageCloseRequestDestroysOnlyTheWebViewsChildWindow) {
  // The expected order is request, controller closed, child window gone, and only then the end of
  // the script.
  const auto request = indexOf(calls_, "Event WindowCloseRequested");
  const auto close = indexOf(calls_, "Controller.Close");
  const auto gone = indexOf(calls_, "Parent window exists=0");
  const auto quit = indexOf(calls_, "Quit");
  // The comparisons below form a chain from this index, so it has to be real: -1 would pass as
  // earlier than anything.
  ASSERT_NE(request, -1);
  EXPECT_LT(request, close);
  EXPECT_LT(close, gone);
  // The top-level window stayed until the user closed it.
  EXPECT_LT(gone, quit);
  // The window's own close later in the run must not close the controller a second time.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "Controller.Close"), 1);
}

// Files dropped on the page: the page's drop script posts the drop message
// with the dropped File objects; the stand-in plays such messages, and
// messages that only look like them, at a rasterization scale of 150 %.
constexpr const char* dropScript =
    "objects https://quillmere.example/ {\"type\":\"quillmere:file-drop\",\"x\":10.5,\"y\":20}"
    "\tfile:C:\\docs\\a b.txt\tfile:C:\\\u00fcber\\\u6587.pdf\n"
    "objects https://quillmere.example/ {\"type\":\"quillmere:file-drop\",\"x\":1,\"y\":2}\n"
    "objects https://quillmere.example/ {\"type\":\"quillmere:file-drop\",\"x\":3,\"y\":4}\tother\tnull\n"
    "objects https://quillmere.example/ {\"type\":\"something-else\",\"x\":5,\"y\":6}\tfile:C:\\not-a-drop.txt\n"
    "objects https://quillmere.example/ \"text with objects\"\tfile:C:\\text.txt\n"
    "message https://quillmere.example/ {\"type\":\"quillmere:file-drop\",\"x\":7,\"y\":8}\n"
    "message https://quillmere.example/ after the drops\n"
    "quit\n";

// Like WebViewHostTest, a single run of the probe serves all tests of the suite, here in its
// "drops" mode and with dropScript as the page's events.
class FileDropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto work = freshTemporaryFolder(L"qm-file-drops");
    const auto logFile = work / L"calls.log";
    const auto scriptFile = work / L"script.txt";
    std::ofstream(scriptFile, std::ios::binary) << dropScript;
    const std::wstring profile = uniqueProfileName(L"drops");
    ProcessOptions options;
    // The scale makes page coordinates differ from client pixels. At 100 % a host that forgot to
    // convert would pass unnoticed.
    options.environment = {{L"QM_STAND_IN_LOG", logFile.wstring()},
                           {L"QM_STAND_IN_SCRIPT", scriptFile.wstring()},
                           {L"QM_STAND_IN_RASTERIZATION_SCALE", L"1.5"}};
    result_ = runProcess(testDirectory() / L"host_probe.exe", {L"drops", profile}, options);
    calls_ = readLines(logFile);
    std::istringstream out(result_.out);
    for (std::string line; std::getline(out, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      output_.push_back(line);
    }
    removeQuietly(std::filesystem::path(localAppData()) / profile);
    removeQuietly(work);
  }

  // Returns whole lines in the order they were printed, so a test can compare the complete list
  // and notice surplus lines.
  static std::vector<std::string> linesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : output_) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }

  static inline ProcessResult result_;
  static inline std::vector<std::string> calls_;
  static inline std::vector<std::string> output_;
};

TEST_F(FileDropTest, TheDroppedFilesReachTheHostOnceWithTheirPathsAndTheClientPosition) {
  ASSERT_FALSE(result_.timedOut) << result_.out << result_.err;
  // The script ran to its end. Without this, a drop missing from the output could simply be one
  // that was not played.
  ASSERT_NE(indexOf(calls_, "Quit"), -1) << result_.out;
  // 10.5 x 20 CSS pixels at 150 %.
  EXPECT_EQ(linesStartingWith("drop "), std::vector<std::string>{"drop C:\\docs\\a b.txt | C:\\\xc3\xbc"
                                                                 "ber\\\xe6\x96\x87.pdf at 16,30"})
      << result_.out;
}

TEST_F(FileDropTest, DropMessagesNeverReachThePageButOtherMessagesDo) {
  // The drop message without objects, or with no File among them, raises
  // nothing; a message of another shape goes on as before: text to the
  // page's intake, anything else nowhere.
  EXPECT_EQ(linesStartingWith("page message "),
            (std::vector<std::string>{"page message text with objects from https://quillmere.example/",
                                      "page message {\"type\":\"quillmere:file-drop\",\"x\":7,\"y\":8} from "
                                      "https://quillmere.example/",
                                      "page message after the drops from https://quillmere.example/"}))
      << result_.out;
  for (const auto& line : calls_) EXPECT_THAT(line, ::testing::Not(HasSubstr("not implemented")));
}

// The offline page: the stand-in fails the first two navigations to the
// home page as if the name could not be resolved, and the first offline page
// sends its "Try again" message once it has loaded. A watcher stamps each log
// line as it appears and closes the window once the home page has loaded.
struct StampedLine {
  std::string text;
  // The moment the watcher read the line, which is slightly later than the moment it was written.
  // Only differences between two stamps are meaningful.
  std::chrono::steady_clock::time_point at;
};

// Reads a log that another process may still be writing to.
std::vector<std::string> completeLines(const std::filesystem::path& file) {
  std::string text = readFile(file);
  // For "a\nb" the last line break is at 1, so two characters are kept and the unfinished b is
  // left for the next read. With no line break at all, rfind gives npos, and npos + 1 wraps around
  // to 0, which empties the text.
  text.resize(text.empty() ? 0 : text.rfind('\n') + 1);  // a line being written waits
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Serves twice: as the watcher's cue to close the window and as the line the back-off test looks
// for.
constexpr const char* homeLoaded = "Event NavigationCompleted https://quillmere.example/ success=1 status=0";

// Runs beside the program until it exits. `seen` grows in step with the log, so the stamp at index
// i belongs to log line i; seenAt depends on that.
void stampLines(DWORD processId, const std::filesystem::path& log, std::vector<StampedLine>& seen) {
  // The right to wait on the process is all that is needed here.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  bool closed = false;
  // The wait doubles as the polling pause: 10 ms between two looks at the log. Any result besides
  // a timeout, such as the process having ended, leaves the loop.
  while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
    const auto lines = completeLines(log);
    // Starts behind the lines already stamped, so each line keeps the time at which it was first
    // seen.
    for (std::size_t i = seen.size(); i < lines.size(); ++i)
      seen.push_back({lines[i], std::chrono::steady_clock::now()});
    // The success line stays in the log, so without the flag every later round would post another
    // close.
    if (!closed && indexOf(lines, homeLoaded) >= 0) {
      for (HWND window : topLevelWindows(processId, L"QuillmereMainWindow")) PostMessageW(window, WM_CLOSE, 0, 0);
      closed = true;
    }
  }
  CloseHandle(process);
}

class OfflinePageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto work = freshTemporaryFolder(L"qm-offline-page");
    const auto logFile = work / L"calls.log";
    const std::wstring profile = uniqueProfileName(L"offline");
    ProcessOptions options;
    options.environment = {{L"QM_STAND_IN_LOG", logFile.wstring()},
                           {L"QM_STAND_IN_UNREACHABLE", L"https://quillmere.example/ 13 2"},
                           {L"QM_STAND_IN_DOCUMENT_MESSAGE", L"quillmere:offline-page:try-again"}};
    // The log has to be watched live: once the program has ended, the lines show their order but
    // not the time between them.
    options.watcher = [&logFile](DWORD id) { stampLines(id, logFile, stamped_); };
    // No script is set for this run. The page's message comes from the environment setting above,
    // and the watcher closes the window.
    result_ = runProcess(testDirectory() / L"host_probe.exe", {L"offline", profile}, options);
    calls_ = readLines(logFile);
    removeQuietly(std::filesystem::path(localAppData()) / profile);
    removeQuietly(work);
  }

  // Indexes into calls_ of the lines that start with prefix, in order.
  static std::vector<std::size_t> linesStartingWith(const std::string& prefix) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].starts_with(prefix)) found.push_back(i);
    }
    return found;
  }
  // When the watcher saw line `index` of the log.
  static std::chrono::steady_clock::time_point seenAt(std::size_t index) {
    // Lines written between the watcher's last look and the program's exit have no stamp; they get
    // the clock's zero point instead of an access past the end.
    return index < stamped_.size() ? stamped_[index].at : std::chrono::steady_clock::time_point{};
  }

  static inline ProcessResult result_;
  static inline std::vector<std::string> calls_;
  static inline std::vector<StampedLine> stamped_;
};

TEST_F(OfflinePageTest, AnUnresolvedNameShowsTheOfflinePageWithTheHostAndTheReason) {
  ASSERT_FALSE(result_.timedOut) << result_.out << result_.err;
  EXPECT_EQ(result_.exitCode, 0u) << result_.err;
  const auto failed = indexOf(calls_, "Event NavigationCompleted https://quillmere.example/ success=0 status=13");
  const auto pages = linesStartingWith("WebView.NavigateToString ");
  // One page for each of the two failed navigations; the fatal check also covers the two indexes
  // used below.
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_NE(failed, -1);
  // The page is a reaction to the failure, so it must come after it in the log.
  EXPECT_LT(failed, static_cast<std::ptrdiff_t>(pages[0]));
  const std::string& page = calls_[pages[0]];
  EXPECT_THAT(page, HasSubstr("<span class=\"host\">quillmere.example</span> cannot be reached"));
  EXPECT_THAT(page, HasSubstr("The name of the server could not be found."));
  // The first pause is 2 s, and the second page, checked at the end, announces twice that.
  EXPECT_THAT(page, HasSubstr("Trying again in 2 s."));
  EXPECT_THAT(page,
              HasSubstr("window[\"chrome\"][\"webview\"][\"postMessage\"](\"quillmere:offline-page:try-again\")"));
  // Nothing in it reaches for another resource.
  EXPECT_THAT(page, ::testing::Not(HasSubstr("src=")));
  EXPECT_THAT(page, ::testing::Not(HasSubstr("href=")));
  EXPECT_THAT(calls_[pages[1]], HasSubstr("Trying again in 4 s."));
}

TEST_F(OfflinePageTest, ThePagesOwnNavigationNeverReachesTheNavigationHandler) {
  // Showing a page from a string raises a navigation to about:blank, once for each of the two
  // offline pages. It must not be cancelled, or the page would not appear.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "Event NavigationStarting about:blank cancel=0"), 2);
  // The host's handler decides about addresses of the service; it is not asked about the window's
  // own page.
  EXPECT_THAT(result_.out, ::testing::Not(HasSubstr("policy about:blank")));
  for (const auto& line : calls_) EXPECT_THAT(line, ::testing::Not(HasSubstr("not implemented")));
}

TEST_F(OfflinePageTest, TryAgainNavigatesAtOnceAndGoesNoFurtherThanTheHost) {
  const auto message = indexOf(calls_, "Event WebMessageReceived about:blank");
  ASSERT_NE(message, -1) << result_.out;
  // The next line of the log is read below, so it has to exist.
  ASSERT_LT(static_cast<std::size_t>(message) + 1, calls_.size());
  // The navigation is the very next call after the message, with nothing in between.
  EXPECT_EQ(calls_[static_cast<std::size_t>(message) + 1], "WebView.Navigate https://quillmere.example/");
  // At once, not after the page's 2 s pause.
  const auto pause = seenAt(static_cast<std::size_t>(message) + 1) - seenAt(static_cast<std::size_t>(message));
  // The limit lies well under the 2 s of the page's own timer, so a navigation started by that
  // timer would fail here, while a slow machine still has some room.
  EXPECT_LT(pause, std::chrono::milliseconds(1000));
  // The message is meant for the window host itself and is not passed on to the program's message
  // handler.
  EXPECT_THAT(result_.out, ::testing::Not(HasSubstr("page message quillmere:offline-page:try-again")));
}

TEST_F(OfflinePageTest, TheTimerBacksOffThenASuccessLoadsTheFailedPage) {
  const auto navigations = linesStartingWith("WebView.Navigate ");
  const auto pages = linesStartingWith("WebView.NavigateToString ");
  // The first load, the one asked for by "Try again", and the one started by the timer of the
  // second page.
  ASSERT_EQ(navigations.size(), 3u);
  ASSERT_EQ(pages.size(), 2u);
  for (std::size_t index : navigations) EXPECT_EQ(calls_[index], "WebView.Navigate https://quillmere.example/");
  // The second page asked for 4 s, and the timer kept to it.
  EXPECT_LT(pages[1], navigations[2]);
  // Less than the announced 4 s is accepted because both stamps are taken by polling and can each
  // be late by a different amount. 3.5 s is still far from the first page's 2 s.
  EXPECT_GE(seenAt(navigations[2]) - seenAt(pages[1]), std::chrono::milliseconds(3500));
  const auto loaded = indexOf(calls_, homeLoaded);
  // Absent, the index would be -1; the check gives a clearer failure than the comparison that
  // follows.
  ASSERT_NE(loaded, -1);
  // The load that succeeded is the one the timer started.
  EXPECT_GT(loaded, static_cast<std::ptrdiff_t>(navigations[2]));
}

// The runtime's processes fail under the page: the browser process first
// (kind 0), then the page reports itself unresponsive (2) a few times, then
// its render process ends (1) twice, the second time being the third failure
// within a minute; then every kind the runtime recovers from by itself.
constexpr const char* failureScript =
    "navigate https://quillmere.example/account\n"
    "navigate https://elsewhere.example/\n"
    "processfailed 0\n"
    "awaitnavigation\n"
    "processfailed 2\nprocessfailed 2\nprocessfailed 2\n"
    "processfailed 1\n"
    "awaitnavigation\n"
    "processfailed 1\n"
    "awaitnavigation\n"
    "message about:blank quillmere:stopped-page:try-again\n"
    "awaitnavigation\n"
    "processfailed 3\nprocessfailed 4\nprocessfailed 5\nprocessfailed 6\n"
    "processfailed 7\nprocessfailed 8\nprocessfailed 9\n"
    "quit\n";

// One run with failureScript serves all tests here. Each "awaitnavigation" in that script
// separates a failure from the next, so that the host's reaction to the first is in the log before
// the second is played.
class ProcessFailureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto work = freshTemporaryFolder(L"qm-process-failure");
    const auto logFile = work / L"calls.log";
    const auto scriptFile = work / L"script.txt";
    std::ofstream(scriptFile, std::ios::binary) << failureScript;
    profile_ = uniqueProfileName(L"process-failure");
    ProcessOptions options;
    options.environment = {{L"QM_STAND_IN_LOG", logFile.wstring()}, {L"QM_STAND_IN_SCRIPT", scriptFile.wstring()}};
    result_ = runProcess(testDirectory() / L"host_probe.exe", {L"offline", profile_}, options);
    calls_ = readLines(logFile);
    removeQuietly(std::filesystem::path(localAppData()) / profile_);
    removeQuietly(work);
  }

  // Finds the first line from index `from` on that starts with the prefix. `from` itself is
  // included, so a caller looking for the next occurrence passes the index plus one. A negative
  // `from` searches from the beginning.
  static std::ptrdiff_t after(std::ptrdiff_t from, const std::string& prefix) {
    for (auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(from, 0)); i < calls_.size(); ++i) {
      if (calls_[i].starts_with(prefix)) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  // What the host did to the page between two log lines.
  static std::vector<std::string> loadsBetween(std::ptrdiff_t from, std::ptrdiff_t to) {
    std::vector<std::string> loads;
    // Both end lines are left out. If either was not found, its -1 makes the loop end at once:
    // from = -1 starts i at 0, which fails i >= 1. The result is then an empty list.
    for (auto i = from + 1; i >= 1 && i < to; ++i) {
      const auto& line = calls_[static_cast<std::size_t>(i)];
      // The two calls share a beginning, and the space after the name tells them apart. A page
      // given as a string is listed without its HTML, while a navigation keeps its address so that
      // tests can check the target.
      if (line.starts_with("WebView.NavigateToString ")) {
        loads.push_back("WebView.NavigateToString");
      } else if (line.starts_with("WebView.Navigate ")) {
        loads.push_back(line);
      }
    }
    return loads;
  }

  static inline ProcessResult result_;
  static inline std::vector<std::string> calls_;
  static inline std::wstring profile_;
};

TEST_F(ProcessFailureTest, ABrowserProcessExitRecreatesTheWebViewOnTheSameProfileAndLoadsTheLastServicePage) {
  ASSERT_FALSE(result_.timedOut) << result_.out << result_.err;
  EXPECT_EQ(result_.exitCode, 0u) << result_.err;
  const auto exited = indexOf(calls_, "Event ProcessFailed 0");
  ASSERT_NE(exited, -1);
  const std::string environment = "CreateCoreWebView2EnvironmentWithOptions browserFolder=<null> userDataFolder=" +
                                  narrow(localAppData() + L"\\" + profile_);
  // The same line twice, user data folder included: once at the start and once after the browser
  // process had gone.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), environment), 2);
  // The old controller is closed before a new environment is requested.
  const auto closed = after(exited, "Controller.Close");
  const auto recreated = after(exited, environment);
  const auto controller =
      after(recreated, "Environment.CreateCoreWebView2Controller parent class=QuillmereWebViewWindow");
  // Searched for from the new controller on, so completions belonging to the first web view are
  // not counted.
  const auto scripts = after(controller, "AddScriptToExecuteOnDocumentCreated completed");
  // Without a space after the name the prefix also matches NavigateToString, so this finds the
  // first page of either sort. An error page shown in between would be noticed.
  const auto loaded = after(exited, "WebView.Navigate");
  EXPECT_NE(closed, -1);
  EXPECT_LT(closed, recreated);
  EXPECT_LT(recreated, controller);
  // The new web view has the page scripts before its first page, and that
  // page is the service page the user was on, not the foreign one refused.
  EXPECT_LT(controller, scripts);
  EXPECT_LT(scripts, loaded);
  ASSERT_NE(loaded, -1);
  EXPECT_EQ(calls_[static_cast<std::size_t>(loaded)], "WebView.Navigate https://quillmere.example/account");
  for (const auto& line : calls_) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("(closed)")));
    EXPECT_THAT(line, ::testing::Not(HasSubstr("not implemented")));
    // The script's waits all ended with a navigation, which means that each failure it waited on
    // was followed by a page load.
    EXPECT_NE(line, "Await ended without a navigation");
  }
}

// The failures that count toward the stop are the browser process's exit and the two exits of the
// render process, three in all. The three reports of kind 2 in between are not counted; if they
// were, the first render process exit would already bring up the stopped page.
TEST_F(ProcessFailureTest, ABusyPageIsLeftAloneAndARenderProcessThatExitedIsLoadedAgainUntilTheThirdFailure) {
  const auto busy = indexOf(calls_, "Event ProcessFailed 2");
  const auto exited = indexOf(calls_, "Event ProcessFailed 1");
  // Plus one, because the search includes its starting line and would otherwise find the first
  // exit again.
  const auto again = after(exited + 1, "Event ProcessFailed 1");
  // The "Try again" message comes from the stopped page, whose address is about:blank since it was
  // loaded from a string.
  const auto retried = indexOf(calls_, "Event WebMessageReceived about:blank");
  ASSERT_NE(busy, -1);
  ASSERT_NE(exited, -1);
  ASSERT_NE(again, -1);
  ASSERT_NE(retried, -1);
  // Reports of an unresponsive page, however many, neither reload it nor
  // count toward the stop.
  EXPECT_EQ(loadsBetween(busy, exited), std::vector<std::string>{});
  EXPECT_EQ(loadsBetween(exited, again),
            std::vector<std::string>{"WebView.Navigate https://quillmere.example/account"});
  // The third within a minute: the stopped page, not another load.
  EXPECT_EQ(loadsBetween(again, retried), std::vector<std::string>{"WebView.NavigateToString"});
  // The same page as in the check before, fetched again because loadsBetween leaves out its HTML.
  const auto page = after(again, "WebView.NavigateToString ");
  EXPECT_THAT(calls_[static_cast<std::size_t>(page)], HasSubstr("<h1>Quillmere stopped unexpectedly</h1>"));
  EXPECT_THAT(calls_[static_cast<std::size_t>(page)], HasSubstr(">Try again</button>"));
  // Its "Try again" loads the page, and goes no further than the host.
  EXPECT_EQ(loadsBetween(retried, indexOf(calls_, "Event ProcessFailed 3")),
            std::vector<std::string>{"WebView.Navigate https://quillmere.example/account"});
  // As with the offline page, the host handles this message itself.
  EXPECT_THAT(result_.out, ::testing::Not(HasSubstr("page message quillmere:stopped-page:try-again")));
}

TEST_F(ProcessFailureTest, FailuresTheRuntimeRecoversFromByItselfLeaveThePageAlone) {
  const auto first = indexOf(calls_, "Event ProcessFailed 3");
  const auto quit = indexOf(calls_, "Quit");
  ASSERT_NE(first, -1);
  ASSERT_NE(quit, -1);
  // Each kind was really played; otherwise finding no loads afterwards would prove nothing.
  for (int kind = 4; kind <= 9; ++kind) EXPECT_NE(indexOf(calls_, "Event ProcessFailed " + std::to_string(kind)), -1);
  // From the first of these failures to the end of the script, no page was loaded and no page was
  // replaced.
  EXPECT_EQ(loadsBetween(first, quit), std::vector<std::string>{});
  // One close belongs to the recreation after the browser process exit and one to the end of the
  // window. A third would mean that one of these kinds had torn down the web view.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "Controller.Close"), 2);
}

// The browser process exits under the service page, and the stand-in refuses
// a new environment until that process has gone (and, on request, a few
// more), as a runtime holding the profile or being updated does.
constexpr const char* browserExitScript =
    "navigate https://quillmere.example/account\n"
    "processfailed 0\n"
    "awaitnavigation\n"
    "quit\n";

struct BrowserExitRun {
  ProcessResult result;
  std::vector<std::string> calls;
  std::vector<std::string> stoppedPage;  // the texts of the window's own stopped page, when one was shown
};

// The text of each child of `window`, in order.
std::vector<std::string> childTexts(HWND window) {
  std::vector<std::string> texts;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    // Texts longer than 255 characters are cut. For a window of another process GetWindowText
    // reads the stored caption and sends no message, so a busy program cannot hold up the watcher.
    wchar_t text[256] = {};
    GetWindowTextW(child, text, 256);
    texts.push_back(narrow(text));
  }
  return texts;
}

// Looks for the stopped page that is a native window inside the web view's host window, as opposed
// to the HTML page shown in a working web view. Returns null until it exists.
HWND findStoppedPage(DWORD processId) {
  for (HWND top : topLevelWindows(processId, L"QuillmereMainWindow")) {
    // Tested before the next search because FindWindowEx with a null parent searches the desktop's
    // children instead.
    HWND web = FindWindowExW(top, nullptr, L"QuillmereWebViewWindow", nullptr);
    if (HWND page = web != nullptr ? FindWindowExW(web, nullptr, L"QuillmereStoppedPage", nullptr) : nullptr) {
      return page;
    }
  }
  return nullptr;
}

// With pressTryAgain, a watcher waits for the window's own stopped page,
// reads it, presses its "Try again" and closes the window once the service
// page has been asked for.
BrowserExitRun runBrowserExit(const std::wstring& name, std::vector<std::pair<std::wstring, std::wstring>> environment,
                              bool pressTryAgain = false) {
  const auto work = freshTemporaryFolder(L"qm-browser-exit-" + name);
  const auto logFile = work / L"calls.log";
  const auto scriptFile = work / L"script.txt";
  // With the button to press, the script stops after the failure: no navigation will come until
  // the watcher clicks, and it is also the watcher that closes the window. Otherwise the script
  // waits for the navigation and quits by itself.
  std::ofstream(scriptFile, std::ios::binary) << (pressTryAgain ? "navigate https://quillmere.example/account\n"
                                                                  "processfailed 0\n"
                                                                : browserExitScript);
  const std::wstring profile = uniqueProfileName(L"browser-exit-" + name);
  BrowserExitRun run;
  ProcessOptions options;
  // The caller's settings come first, and the log and script paths, which each run needs, are
  // added to them.
  options.environment = std::move(environment);
  options.environment.emplace_back(L"QM_STAND_IN_LOG", logFile.wstring());
  options.environment.emplace_back(L"QM_STAND_IN_SCRIPT", scriptFile.wstring());
  if (pressTryAgain) {
    // Writes its findings straight into run, which outlives the call to runProcess below.
    options.watcher = [&run, &logFile](DWORD id) {
      HWND page = nullptr;
      // At most 600 rounds of 50 ms, about 30 s, and ended early as soon as the page is found. The
      // attempts to recreate the web view happen during this time.
      for (int i = 0; i < 600 && page == nullptr; ++i) {
        Sleep(50);
        page = findStoppedPage(id);
      }
      if (page == nullptr) return;
      // The page exists before its heading and button do: read it whole.
      for (int i = 0; i < 600 && childTexts(page).size() < 2; ++i) Sleep(50);
      // Read before the click, since a successful "Try again" replaces the page.
      run.stoppedPage = childTexts(page);
      // Posted, not sent, so the watcher does not wait while the program works on the click.
      if (HWND button = FindWindowExW(page, nullptr, L"BUTTON", nullptr)) PostMessageW(button, BM_CLICK, 0, 0);
      for (int i = 0; i < 600; ++i) {
        // Waits until the log shows the service page being requested, so that closing the window
        // does not cut the new attempt short. After about 30 s it is closed regardless, and the
        // test then reports the missing line.
        if (indexOf(completeLines(logFile), "WebView.Navigate https://quillmere.example/account") >= 0) break;
        Sleep(50);
      }
      for (HWND window : topLevelWindows(id, L"QuillmereMainWindow")) PostMessageW(window, WM_CLOSE, 0, 0);
    };
  }
  run.result = runProcess(testDirectory() / L"host_probe.exe", {L"offline", profile}, options);
  run.calls = readLines(logFile);
  removeQuietly(std::filesystem::path(localAppData()) / profile);
  removeQuietly(work);
  return run;
}

// Works like ProcessFailureTest::after, but on the lines of a given run: the start is included,
// and a negative start means the beginning.
std::ptrdiff_t firstAfter(const std::vector<std::string>& lines, std::ptrdiff_t from, const std::string& prefix) {
  for (auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(from, 0)); i < lines.size(); ++i) {
    if (lines[i].starts_with(prefix)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Counts lines by prefix from `from` on, that line included, so calls made for the first web view
// can be left out.
std::size_t countAfter(const std::vector<std::string>& lines, std::ptrdiff_t from, const std::string& prefix) {
  std::size_t count = 0;
  for (auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(from, 0)); i < lines.size(); ++i) {
    if (lines[i].starts_with(prefix)) ++count;
  }
  return count;
}

// One way in which the runtime refuses to be started again. The name goes into the profile and
// folder names as well as the test's name.
struct RefusedRecreation {
  const wchar_t* name;
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  bool exitEvent;  // the environment reports BrowserProcessExited
};

// GoogleTest finds this function by its name and parameter type and uses it to print the case in
// messages, in place of the bytes of the struct.
void PrintTo(const RefusedRecreation& c, std::ostream* out) { *out << narrow(c.name); }

class BrowserExitRecovery : public ::testing::TestWithParam<RefusedRecreation> {};

TEST_P(BrowserExitRecovery, ARecreationRefusedAtFirstEndsOnTheServicePage) {
  const auto& c = GetParam();
  const auto run = runBrowserExit(c.name, c.environment);
  ASSERT_FALSE(run.result.timedOut) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.exitCode, 0u) << run.result.err;
  EXPECT_THAT(run.result.err, ::testing::Not(HasSubstr("failed at")));
  const auto exited = indexOf(run.calls, "Event ProcessFailed 0");
  ASSERT_NE(exited, -1);
  // The space after the name leaves out pages loaded from a string, so this is the first real
  // address after the exit.
  const auto loaded = firstAfter(run.calls, exited, "WebView.Navigate ");
  ASSERT_NE(loaded, -1) << "no page after the exit";
  // The page the user was on, not the home page with which the program started.
  EXPECT_EQ(run.calls[static_cast<std::size_t>(loaded)], "WebView.Navigate https://quillmere.example/account");
  const std::string create = "CreateCoreWebView2EnvironmentWithOptions ";
  const auto refused = countAfter(run.calls, exited, "Environment refused");
  // Each refused attempt is followed by exactly one more, and the last one succeeds: with one
  // refusal there are two attempts. More would mean that the host went on creating after it had
  // succeeded.
  EXPECT_EQ(countAfter(run.calls, exited, create), refused + 1);
  if (c.exitEvent) {
    // Waited for the exit: never refused for a browser process still there.
    const auto event = indexOf(run.calls, "Event BrowserProcessExited");
    ASSERT_NE(event, -1);
    // No attempt is made before the exit is reported.
    EXPECT_LT(event, firstAfter(run.calls, exited, create));
    EXPECT_EQ(indexOf(run.calls, "Environment refused: the browser process has not exited"), -1);
  } else {
    // Makes sure that the case really went through a retry; had the first attempt succeeded, the
    // pause between attempts would be untested.
    EXPECT_GE(refused, 1u);
  }
  for (const auto& line : run.calls) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("(closed)")));
    EXPECT_THAT(line, ::testing::Not(HasSubstr("not implemented")));
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, BrowserExitRecovery,
                         ::testing::Values(
                             // The exit takes its time; the runtime reports it.
                             RefusedRecreation{L"reported", {{L"QM_STAND_IN_BROWSER_EXIT_MS", L"1500"}}, true},
                             // Reported, and the runtime is updated after it: retried.
                             RefusedRecreation{
                                 L"reported-then-updating",
                                 {{L"QM_STAND_IN_BROWSER_EXIT_MS", L"300"}, {L"QM_STAND_IN_REFUSE_RECREATION", L"1"}},
                                 true},
                             // A runtime without the event: retried with a pause until it works.
                             RefusedRecreation{L"unreported",
                                               {{L"QM_STAND_IN_NO_BROWSER_EXIT_EVENT", L"1"},
                                                {L"QM_STAND_IN_BROWSER_EXIT_MS", L"200"},
                                                {L"QM_STAND_IN_REFUSE_RECREATION", L"2"}},
                                               false}),
                         [](const ::testing::TestParamInfo<RefusedRecreation>& param) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // reported-then-updating becomes reported_then_updating.
                           std::string name = narrow(param.param.name);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(BrowserExitOutcome, RecreationsThatKeepFailingEndOnTheStoppedPageWhoseTryAgainLoadsThePage) {
  // Every attempt of the first round is refused.
  const auto run = runBrowserExit(L"stopped",
                                  {{L"QM_STAND_IN_NO_BROWSER_EXIT_EVENT", L"1"},
                                   {L"QM_STAND_IN_BROWSER_EXIT_MS", L"0"},
                                   {L"QM_STAND_IN_REFUSE_RECREATION", L"5"}},
                                  true);
  ASSERT_FALSE(run.result.timedOut) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.exitCode, 0u) << run.result.err;
  EXPECT_THAT(run.result.err, ::testing::Not(HasSubstr("failed at")));
  // The heading and the button, in that order, are all that the page contains.
  EXPECT_EQ(run.stoppedPage, (std::vector<std::string>{"Quillmere stopped unexpectedly", "Try again"}));
  const auto exited = indexOf(run.calls, "Event ProcessFailed 0");
  ASSERT_NE(exited, -1);
  // Five attempts before the stopped page, then the user's.
  EXPECT_GE(countAfter(run.calls, exited, "Environment refused"), 5u);
  // After the refusals the user's "Try again" leads to the page that was open before the failure.
  const auto loaded = firstAfter(run.calls, exited, "WebView.Navigate ");
  ASSERT_NE(loaded, -1);
  EXPECT_EQ(run.calls[static_cast<std::size_t>(loaded)], "WebView.Navigate https://quillmere.example/account");
}

TEST(BrowserExitOutcome, APageTheNewWebViewRefusesShowsTheStoppedPage) {
  const auto run =
      runBrowserExit(L"refused-page", {{L"QM_STAND_IN_REFUSE_NAVIGATION", L"https://quillmere.example/account"}});
  ASSERT_FALSE(run.result.timedOut) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.exitCode, 0u) << run.result.err;
  const auto refused = indexOf(run.calls, "WebView.Navigate https://quillmere.example/account (refused)");
  ASSERT_NE(refused, -1);
  // Since there is a working web view this time, the stopped page is shown in it as HTML, not as
  // the native window of the test before.
  const auto page = firstAfter(run.calls, refused, "WebView.NavigateToString ");
  ASSERT_NE(page, -1) << "a blank window";
  EXPECT_THAT(run.calls[static_cast<std::size_t>(page)], HasSubstr("<h1>Quillmere stopped unexpectedly</h1>"));
}

TEST(BrowserExitOutcome, ClosingTheWindowWhileTheWebViewIsCreatedAgainEndsWithZero) {
  // The second controller is the one after the exit.
  const auto run = runBrowserExit(L"closed", {{L"QM_STAND_IN_CLOSE_WHILE_CREATING", L"2"}});
  ASSERT_FALSE(run.result.timedOut) << run.result.out << run.result.err;
  const auto exited = indexOf(run.calls, "Event ProcessFailed 0");
  // The searches below start at this index, and from -1 they would also cover the first,
  // successful load.
  ASSERT_NE(exited, -1);
  // Confirms that the close did happen during the second creation; a run without it would end with
  // zero too.
  EXPECT_NE(firstAfter(run.calls, exited, "Closing the top-level window"), -1);
  EXPECT_EQ(run.result.exitCode, 0u) << run.result.err;
  EXPECT_THAT(run.result.err, ::testing::Not(HasSubstr("failed at")));
  // The user's close is no failed attempt: the web view was let go of, not
  // destroyed under the creation, so nothing carries on with it.
  EXPECT_THAT(run.result.err, ::testing::Not(HasSubstr("cannot create the web view again")));
  // Nothing loaded in a window that is gone.
  EXPECT_EQ(firstAfter(run.calls, exited, "WebView.Navigate "), -1);
  // The program ended through the closed window before the script reached its last step.
  EXPECT_EQ(indexOf(run.calls, "Quit"), -1);
}

// The system's app theme changes while the window is open: the test sets
// the user's value as the Settings app does and tells every top-level window
// with WM_SETTINGCHANGE "ImmersiveColorSet". The probe prints each frame
// attribute the host sets (Wine's DWM accepts and forgets them).
constexpr const wchar_t* personalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// No value is a state of its own, apart from 0 and 1, so that the test can put back exactly what
// it found. A value that is not a DWORD reads as none.
std::optional<DWORD> appsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

// Without a value the entry is deleted, which restores a system where it had not been set.
void setAppsUseLightTheme(std::optional<DWORD> value) {
  if (!value) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
    return;
  }
  RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof *value);
}

// The message is sent, not posted, so `area` stays valid until the receivers have handled it, and
// the theme can be changed again right after the call. A window that hangs is given up on instead
// of blocking the test.
void broadcastSettingChange(const wchar_t* area) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area), SMTO_ABORTIFHUNG, 5000,
                      &result);
}

TEST(FrameTheme, TheDarkFrameFollowsTheSystemThemeWhileTheWindowIsOpen) {
  // Remembered first, because the test changes a setting of the real user account.
  const auto original = appsUseLightTheme();
  // A known start: the frame begins light, and the later change to dark is then a real change.
  setAppsUseLightTheme(1);
  const std::wstring profile = uniqueProfileName(L"theme");
  ProcessOptions options;
  options.watcher = [](DWORD id) {
    // Shown once the host has read the theme it starts with.
    std::vector<HWND> windows;
    // Up to 200 rounds of 50 ms, about 10 s, until the main window exists and is visible.
    for (int i = 0; i < 200 && (windows.empty() || !IsWindowVisible(windows.front())); ++i) {
      Sleep(50);
      windows = topLevelWindows(id, L"QuillmereMainWindow");
    }
    if (windows.empty()) return;
    // SendMessageTimeout returns once every window has handled the message.
    setAppsUseLightTheme(0);
    broadcastSettingChange(L"ImmersiveColorSet");
    broadcastSettingChange(L"Environment");  // another change: nothing to do
    // The value is written before the broadcast, since the host reads it when the message arrives.
    setAppsUseLightTheme(1);
    broadcastSettingChange(L"ImmersiveColorSet");
    PostMessageW(windows.front(), WM_CLOSE, 0, 0);
  };
  const auto result = runProcess(testDirectory() / L"host_probe.exe", {L"theme", profile}, options);
  // Restored before the first check, so that a failing one cannot leave the user's theme changed.
  setAppsUseLightTheme(original);
  removeQuietly(std::filesystem::path(localAppData()) / profile);
  ASSERT_FALSE(result.timedOut) << result.out << result.err;
  std::vector<std::string> calls;
  std::istringstream out(result.out);
  for (std::string line; std::getline(out, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Keeps the frame attribute calls and drops the rest of the output, so the comparison below
    // covers all of them and nothing else.
    if (line.starts_with("dwm ")) calls.push_back(line);
  }
  // Light at the start: the frame is left as it is. Then dark, then light
  // again, each through DWMWA_USE_IMMERSIVE_DARK_MODE (20); the other
  // setting change asks for nothing.
  EXPECT_THAT(result.out, HasSubstr("window created"));
  EXPECT_EQ(calls, (std::vector<std::string>{"dwm 20 1", "dwm 20 0"})) << result.out << result.err;
}

// No runtime: no loader beside the program, or a loader that finds none.
class WebViewRuntimeMissing : public ::testing::TestWithParam<bool> {};

TEST_P(WebViewRuntimeMissing, ShowsTheErrorDialogThenFailsSetupOnTheFatalPath) {
  const bool loaderPresent = GetParam();
  const auto folder = freshTemporaryFolder(L"qm-no-runtime");
  // The program is copied into a folder of its own, because beside the original there is a loader
  // that would be found.
  std::filesystem::copy_file(testDirectory() / L"host_probe.exe", folder / L"host_probe.exe");
  if (loaderPresent)
    std::filesystem::copy_file(testDirectory() / L"WebView2Loader.dll", folder / L"WebView2Loader.dll");
  const auto log = folder / L"calls.log";
  const std::wstring profile = uniqueProfileName(L"no-runtime");
  const auto profileFolder = std::filesystem::path(localAppData()) / profile;
  DialogSeen seen;
  ProcessOptions options;
  // Makes the loader's version query fail, as it does when no runtime is installed. Without a
  // loader the setting has no reader.
  options.environment = {{L"QM_STAND_IN_FAIL", L"version"}, {L"QM_STAND_IN_LOG", log.wstring()}};
  // The watcher looks for the dialog while the program runs and fills seen for the checks below.
  options.watcher = [&seen](DWORD id) { watchForDialog(id, seen); };
  const auto result = runProcess(folder / L"host_probe.exe", {L"app", profile}, options);
  // WebView2 itself was never tried.
  const auto calls = readLines(log);
  // With the loader present, the version query is the single call it receives; with none, nothing
  // writes a log and the list is empty.
  EXPECT_EQ(calls, loaderPresent
                       ? std::vector<std::string>{"GetAvailableCoreWebView2BrowserVersionString browserFolder=<null>"}
                       : std::vector<std::string>{});
  // Read before the clean-up, which in turn comes before the fatal check so that it is done in
  // either case.
  const bool profileExisted = std::filesystem::is_directory(profileFolder);
  removeQuietly(profileFolder);
  removeQuietly(folder);

  ASSERT_FALSE(result.timedOut) << result.err;
  // One dialog, not a second one from the fatal path that follows.
  EXPECT_EQ(seen.count.load(), 1);
  EXPECT_EQ(seen.title, "Error");
  // The content is a SysLink control whose text keeps the link markup.
  EXPECT_THAT(seen.texts, ::testing::Contains(std::string(missingRuntimeDialogText)));
  EXPECT_THAT(seen.texts, ::testing::Contains("OK"));
  // 0xC0000409: the process ended through the fail-fast service.
  EXPECT_EQ(result.exitCode, 0xC0000409u);
  EXPECT_THAT(result.err, HasSubstr("Failed to setup app: the WebView2 runtime is not installed"));
  // The program stopped before reporting anything as created.
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("created")));
  // The profile folder is already made by the time the missing runtime is noticed.
  EXPECT_TRUE(profileExisted);
}

INSTANTIATE_TEST_SUITE_P(LoaderAbsentOrFindingNone, WebViewRuntimeMissing, ::testing::Bool());

TEST(WebViewCreation, ClosingTheWindowMeanwhileIsTheUsersCloseAndEndsWithZero) {
  const std::wstring profile = uniqueProfileName(L"closed-while-creating");
  const auto log = freshTemporaryFolder(L"qm-closed-while-creating") / L"calls.log";
  ProcessOptions options;
  // The 1 means the first controller: the window is closed while the web view is created for the
  // first time, during setup.
  options.environment = {{L"QM_STAND_IN_CLOSE_WHILE_CREATING", L"1"}, {L"QM_STAND_IN_LOG", log.wstring()}};
  const auto result = runProcess(testDirectory() / L"host_probe.exe", {L"app", profile}, options);
  const auto calls = readLines(log);
  removeQuietly(std::filesystem::path(localAppData()) / profile);
  removeQuietly(log.parent_path());
  ASSERT_FALSE(result.timedOut) << result.err;
  // Without this line the close did not take place, and an exit code of zero would prove nothing.
  EXPECT_NE(indexOf(calls, "Closing the top-level window"), -1);
  EXPECT_EQ(result.exitCode, 0u) << result.err;
  // Closing the window is a normal end of the program and must not be reported as a failed setup.
  EXPECT_THAT(result.err, ::testing::Not(HasSubstr("Failed to setup")));
  // No navigation in a window that is gone.
  EXPECT_EQ(indexOf(calls, "WebView.Navigate https://quillmere.example/"), -1);
}

// A runtime that is found but fails to create the environment or the
// controller: the fatal path, without the missing-runtime dialog.
struct CreationFailure {
  const wchar_t* step;
  // The host's message, with the result code in it, as it follows "Failed to setup app: " on the
  // error output.
  const char* error;
};

class WebViewCreationFailure : public ::testing::TestWithParam<CreationFailure> {};

TEST_P(WebViewCreationFailure, FailsSetupWithoutADialog) {
  const std::wstring profile = uniqueProfileName(std::wstring(L"failure-") + GetParam().step);
  DialogSeen seen;
  ProcessOptions options;
  options.environment = {{L"QM_STAND_IN_FAIL", GetParam().step}};
  options.watcher = [&seen](DWORD id) { watchForDialog(id, seen); };
  const auto result = runProcess(testDirectory() / L"host_probe.exe", {L"app", profile}, options);
  removeQuietly(std::filesystem::path(localAppData()) / profile);
  ASSERT_FALSE(result.timedOut) << result.err;
  // The dialog tells the user that the runtime is missing, which would be wrong here: it was found
  // and then failed.
  EXPECT_EQ(seen.count.load(), 0);
  // The same fail-fast exit code as in the case of a missing runtime.
  EXPECT_EQ(result.exitCode, 0xC0000409u);
  EXPECT_THAT(result.err, HasSubstr(std::string("Failed to setup app: ") + GetParam().error));
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("created")));
}

INSTANTIATE_TEST_SUITE_P(
    EnvironmentOrController, WebViewCreationFailure,
    ::testing::Values(CreationFailure{L"environment", "cannot create the WebView2 environment: HRESULT 0x80070005"},
                      CreationFailure{L"controller", "cannot create the WebView2 controller: HRESULT 0x80004004"}));

}  // namespace
}  // namespace qm::testing
