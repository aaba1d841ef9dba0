#include "shell/crash_recovery.hpp"

#include <gtest/gtest.h>

#include "shell/offline_page.hpp"

namespace qm::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = CrashRecovery::Clock;

const std::vector<std::string> channel = {"chrome", "webview", "postMessage"};

CrashRecovery recovery() {
  return CrashRecovery({.appName = "Quillmere", .serviceHosts = {"quillmere.test", "www.quillmere.test"}},
                       "https://quillmere.test/", channel);
}

TEST(CrashRecovery, LoadsTheServicePageTheWindowWasOnElseTheHomePage) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://quillmere.test/inbox?folder=2#top", "https://quillmere.test/inbox?folder=2#top"},
      {"HTTPS://WWW.Quillmere.TEST:443/a/../b", "https://www.quillmere.test/b"},
      // Nothing the navigation rule keeps out of the window is ever loaded.
      {"https://other.test/page", "https://quillmere.test/"},
      {"https://quillmere.test.evil.test/", "https://quillmere.test/"},
      {"ftp://quillmere.test/file", "https://quillmere.test/"},
      {"file:///C:/Windows/win.ini", "https://quillmere.test/"},
      // The engine's own error page, a built-in document, nothing at all.
      {"about:blank", "https://quillmere.test/"},
      {"data:text/html,<p>x</p>", "https://quillmere.test/"},
      {"", "https://quillmere.test/"},
  };
  for (const auto& [page, expected] : cases) {
    auto window = recovery();
    const auto step = window.processFailed(page, Clock::now());
    EXPECT_EQ(step.url, expected) << page;
    EXPECT_FALSE(step.stoppedPage) << page;
  }
}

TEST(CrashRecovery, TheThirdFailureWithinAMinuteShowsTheStoppedPage) {
  auto window = recovery();
  const auto start = Clock::now();
  EXPECT_FALSE(window.processFailed("https://quillmere.test/a", start).stoppedPage);
  EXPECT_FALSE(window.processFailed("https://quillmere.test/a", start + seconds{30}).stoppedPage);
  const auto third = window.processFailed("https://quillmere.test/a", start + seconds{59});
  ASSERT_TRUE(third.stoppedPage);
  EXPECT_EQ(third.url, "https://quillmere.test/a");
  EXPECT_NE(third.stoppedPage->find("<h1>Quillmere stopped unexpectedly</h1>"), std::string::npos);
  EXPECT_NE(third.stoppedPage->find(">Try again</button>"), std::string::npos);
  // It never tries again by itself.
  EXPECT_EQ(third.stoppedPage->find("setInterval"), std::string::npos);
  EXPECT_EQ(third.stoppedPage->find("Trying again in"), std::string::npos);
  EXPECT_NE(
      third.stoppedPage->find(R"(window["chrome"]["webview"]["postMessage"]("quillmere:stopped-page:try-again"))"),
      std::string::npos);
}

TEST(CrashRecovery, FailuresOlderThanAMinuteNoLongerCount) {
  auto window = recovery();
  const auto start = Clock::now();
  // Two failures a minute apart from the third never stop the reloading,
  // however many there are.
  for (int i = 0; i < 10; ++i) {
    const auto at = start + seconds{30 * i};
    EXPECT_FALSE(window.processFailed("https://quillmere.test/", at).stoppedPage) << i;
  }
  // Exactly a minute after the first is no longer within it.
  auto other = recovery();
  (void)other.processFailed("https://quillmere.test/", start);
  (void)other.processFailed("https://quillmere.test/", start + seconds{1});
  EXPECT_FALSE(other.processFailed("https://quillmere.test/", start + seconds{60}).stoppedPage);
  EXPECT_TRUE(other.processFailed("https://quillmere.test/", start + seconds{60} + milliseconds{1}).stoppedPage);
}

TEST(CrashRecovery, TryAgainLoadsTheStoppedPagesTargetOnce) {
  auto window = recovery();
  const auto start = Clock::now();
  // No stopped page yet: the message is nobody's.
  EXPECT_FALSE(window.retryRequested(stoppedRetryMessage));
  (void)window.processFailed("https://quillmere.test/", start);
  (void)window.processFailed("https://quillmere.test/", start);
  ASSERT_TRUE(window.processFailed("https://www.quillmere.test/doc/7", start).stoppedPage);
  EXPECT_FALSE(window.retryRequested(offlineRetryMessage));
  EXPECT_FALSE(window.retryRequested("anything else"));
  EXPECT_EQ(window.retryRequested(stoppedRetryMessage), "https://www.quillmere.test/doc/7");
  EXPECT_FALSE(window.retryRequested(stoppedRetryMessage));
  // Failing again at once after the user's try stops again: no loop.
  EXPECT_TRUE(window.processFailed("https://www.quillmere.test/doc/7", start + seconds{1}).stoppedPage);
}

// Reports of an unresponsive page at these seconds from the first: the
// report (by its index) at which the page is loaded again, if any.
struct UnresponsiveCase {
  const char* name;
  std::vector<double> reports;
  std::vector<std::size_t> reloads;
};

TEST(PageUnresponsive, ReloadsOnlyOnceThePageHasStayedUnresponsiveForTheThreshold) {
  const UnresponsiveCase cases[] = {
      // Microsoft's pace: a report every few seconds.
      {"EveryFiveSeconds", {0, 5, 10, 15, 20, 25, 30, 35}, {6}},
      {"OneReportIsNoReason", {0}, {}},
      {"JustBeforeTheThreshold", {0, 29.999}, {}},
      {"ExactlyAtTheThreshold", {0, 30}, {1}},
      // However fast the reports come, only the time counts.
      {"AHundredQuickReports",
       [] {
         std::vector<double> quick;
         for (int i = 0; i < 100; ++i) quick.push_back(i * 0.1);
         return quick;
       }(),
       {}},
      // A slow system reports seldom: still reloaded at 30 s.
      {"SeldomReports", {0, 20, 40}, {2}},
      // A pause longer than the threshold: the page answered in between.
      {"APauseStartsANewRun", {0, 20, 50.5, 60, 81}, {4}},
      {"APauseOfExactlyTheThresholdKeepsTheRun", {0, 30}, {1}},
      // After a reload a still-hung page needs another full run.
      {"AfterAReloadTheRunStartsAgain", {0, 30, 35, 60, 65}, {1, 4}},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    std::optional<UnresponsiveStretch> stretch;
    std::vector<std::size_t> reloads;
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      const auto at = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.reports[i]));
      const auto verdict = pageUnresponsive(stretch, at);
      if (verdict.reload) reloads.push_back(i);
      stretch = verdict.stretch;
    }
    EXPECT_EQ(reloads, c.reloads) << c.name;
  }
}

TEST(CrashRecovery, UnresponsiveReportsReloadTheServicePageAndNeverCountTowardTheLimit) {
  auto window = recovery();
  const auto start = Clock::now();
  // Two ends of the page's process: one more would stop.
  (void)window.processFailed("https://quillmere.test/a", start);
  (void)window.processFailed("https://quillmere.test/a", start + seconds{1});
  for (int s = 2; s < 32; s += 5) {
    EXPECT_FALSE(window.processUnresponsive("https://quillmere.test/draft", start + seconds{s})) << s;
  }
  const auto reload = window.processUnresponsive("https://other.test/", start + seconds{32});
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->url, "https://quillmere.test/");
  EXPECT_FALSE(reload->stoppedPage);
  // A page process that ends meanwhile ends the unresponsive run too.
  (void)window.processUnresponsive("https://quillmere.test/b", start + seconds{40});
  (void)window.processFailed("https://quillmere.test/b", start + seconds{61});
  EXPECT_FALSE(window.processUnresponsive("https://quillmere.test/b", start + seconds{71}));
  EXPECT_FALSE(window.processUnresponsive("https://quillmere.test/b", start + seconds{100}));
  EXPECT_TRUE(window.processUnresponsive("https://quillmere.test/b", start + seconds{101}));
}

TEST(CrashRecovery, AStoppedPageInsteadOfALoadThatFailedRetriesThatLoad) {
  auto window = recovery();
  const auto page = window.stoppedInsteadOf("https://quillmere.test/doc");
  EXPECT_NE(page.find("<h1>Quillmere stopped unexpectedly</h1>"), std::string::npos);
  EXPECT_EQ(window.retryRequested(stoppedRetryMessage), "https://quillmere.test/doc");
  EXPECT_FALSE(window.retryRequested(stoppedRetryMessage));
}

}  // namespace
}  // namespace qm::shell
