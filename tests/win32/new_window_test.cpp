// Quillmere.exe built with new-window links and the extra host
// accounts.quillmere.com, under Wine beside the stand-in WebView2 runtime:
// which new-window requests load in the window.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>

#include "process.hpp"

namespace qm::testing {
namespace {

TEST(NewWindowLinks, OnlyAClickInThePageLoadsAnAllowedPageInTheWindow) {
  const auto folder = freshTemporaryFolder(L"qm-new-window");
  std::filesystem::copy_file(testDirectory() / L"client" / L"Quillmere.exe", folder / L"Quillmere.exe");
  std::filesystem::copy_file(testDirectory() / L"WebView2Loader.dll", folder / L"WebView2Loader.dll");
  const auto log = folder / L"calls.log";
  const auto script = folder / L"script.txt";
  {
    std::ofstream out(script);
    // Requests that must open nothing come before each one that loads, whose
    // navigation the next line waits for.
    out << "newwindow https://quillmere.com/without-a-click\n"
           "clicknewwindowin https://ads.example/frame https://quillmere.com/from-a-foreign-frame\n"
           "clicknewwindowin about:blank https://quillmere.com/from-a-blank-frame\n"
           "clicknewwindow https://quillmere.com/inbox\n"
           "awaitnavigation\n"
           "clicknewwindowin https://quillmere.com/embedded https://quillmere.com/from-a-service-frame\n"
           "awaitnavigation\n"
           "clicknewwindow https://accounts.quillmere.com/sign-in\n"
           "awaitnavigation\n"
           "quit\n";
  }
  ProcessOptions options;
  options.environment = {{L"QM_STAND_IN_LOG", log.wstring()}, {L"QM_STAND_IN_SCRIPT", script.wstring()}};
  options.timeoutMs = 60000;
  const ProcessResult result = runProcess(folder / L"Quillmere.exe", {}, options);
  const auto calls = readLines(log);
  removeQuietly(folder);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u) << result.err;
  std::vector<std::string> navigations;
  for (const auto& line : calls) {
    if (line.starts_with("WebView.Navigate ")) navigations.push_back(line.substr(17));
  }
  EXPECT_EQ(navigations, (std::vector<std::string>{"https://quillmere.com/", "https://quillmere.com/inbox",
                                                   "https://quillmere.com/from-a-service-frame",
                                                   "https://accounts.quillmere.com/sign-in"}));
  // No request opens a window of the runtime's own.
  EXPECT_EQ(std::ranges::count(calls, std::string("Event NewWindowRequested handled=1")), 6);
}

}  // namespace
}  // namespace qm::testing
