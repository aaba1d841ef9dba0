#include "shell/service_recovery.hpp"

#include <gtest/gtest.h>

namespace qm::shell {
namespace {

using std::chrono::seconds;

ServiceRecovery recovery() {
  return ServiceRecovery({.appName = "Quillmere", .serviceHosts = {"quillmere.test", "www.quillmere.test"}},
                         {"webkit", "messageHandlers", "ipc", "postMessage"});
}

TEST(RetryPause, DoublesFromTwoSecondsUpToAMinute) {
  const std::pair<unsigned, long long> table[] = {{1, 2},  {2, 4},  {3, 8},  {4, 16},
                                                  {5, 32}, {6, 60}, {7, 60}, {1000, 60}};
  for (const auto& [failures, pause] : table) EXPECT_EQ(retryPause(failures), seconds{pause}) << failures;
}

struct FailureCase {
  const char* url;
  std::optional<UnreachableReason> reason;
  const char* target;  // nullptr: the engine keeps the failure
};

TEST(ServiceRecovery, OnlyAServicePageThatFailedForANetworkReasonIsReplaced) {
  const FailureCase cases[] = {
      {"https://quillmere.test/", UnreachableReason::connectionRefused, "https://quillmere.test/"},
      // The page the user was going to, as the parser writes it.
      {"https://quillmere.test/inbox?folder=2#top", UnreachableReason::timedOut,
       "https://quillmere.test/inbox?folder=2#top"},
      {"HTTPS://WWW.Quillmere.TEST:443/a/../b", UnreachableReason::nameNotResolved, "https://www.quillmere.test/b"},
      {"http://quillmere.test:8080/x", UnreachableReason::connectionReset, "http://quillmere.test:8080/x"},
      // A service host on a scheme that is no web page is no service page.
      {"ftp://quillmere.test/file", UnreachableReason::offline, nullptr},
      {"ws://quillmere.test/socket", UnreachableReason::tlsFailure, nullptr},
      // Not the service: another host, a look-alike, no host at all.
      {"https://other.test/", UnreachableReason::connectionRefused, nullptr},
      {"https://quillmere.test.evil.test/", UnreachableReason::connectionRefused, nullptr},
      {"https://quillmere.test./", UnreachableReason::connectionRefused, nullptr},
      {"about:blank", UnreachableReason::offline, nullptr},
      {"mailto:someone@quillmere.test", UnreachableReason::offline, nullptr},
      {"not a url", UnreachableReason::offline, nullptr},
      // Not a network reason: an HTTP error status, a cancelled load.
      {"https://quillmere.test/", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    auto window = recovery();
    const auto page = window.topLevelLoadFailed(c.url, c.reason);
    EXPECT_EQ(page.has_value(), c.target != nullptr) << c.url;
    EXPECT_EQ(window.offline(), c.target != nullptr) << c.url;
    if (c.target != nullptr && window.offline()) {
      EXPECT_EQ(window.retryTarget(), c.target) << c.url;
    }
  }
}

TEST(ServiceRecovery, PauseGrowsWithEveryFailureAndStartsOverOnceAPageLoads) {
  auto window = recovery();
  auto page = window.topLevelLoadFailed("https://quillmere.test/", UnreachableReason::connectionRefused);
  ASSERT_TRUE(page);
  EXPECT_EQ(window.retryPause(), seconds{2});
  EXPECT_NE(page->find("<span class=\"host\">quillmere.test</span>"), std::string::npos);
  EXPECT_NE(page->find("The server refused the connection."), std::string::npos);
  EXPECT_NE(page->find("Trying again in 2 s."), std::string::npos);

  page = window.topLevelLoadFailed("https://quillmere.test/", UnreachableReason::nameNotResolved);
  EXPECT_EQ(window.retryPause(), seconds{4});
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("Trying again in 4 s."), std::string::npos);
  EXPECT_NE(page->find("The name of the server could not be found."), std::string::npos);
  for (int i = 0; i < 10; ++i) (void)window.topLevelLoadFailed("https://quillmere.test/", UnreachableReason::offline);
  EXPECT_EQ(window.retryPause(), seconds{60});

  // A failure that is not the offline page's keeps the window offline, with
  // its target and pause.
  EXPECT_FALSE(window.topLevelLoadFailed("https://quillmere.test/x", std::nullopt));
  EXPECT_TRUE(window.offline());
  EXPECT_EQ(window.retryTarget(), "https://quillmere.test/");

  window.pageCommitted();
  EXPECT_FALSE(window.offline());
  ASSERT_TRUE(window.topLevelLoadFailed("https://www.quillmere.test/later", UnreachableReason::timedOut));
  EXPECT_EQ(window.retryPause(), seconds{2});
  EXPECT_EQ(window.retryTarget(), "https://www.quillmere.test/later");
}

TEST(ServiceRecovery, TryAgainIsTheHostsOnlyWhileOffline) {
  auto window = recovery();
  EXPECT_FALSE(window.isRetryRequest(offlineRetryMessage));
  ASSERT_TRUE(window.topLevelLoadFailed("https://quillmere.test/", UnreachableReason::offline));
  EXPECT_TRUE(window.isRetryRequest(offlineRetryMessage));
  EXPECT_FALSE(window.isRetryRequest(std::string(offlineRetryMessage) + " "));
  EXPECT_FALSE(window.isRetryRequest(R"({"cmd":"plugin:updater|check"})"));
  window.pageCommitted();
  EXPECT_FALSE(window.isRetryRequest(offlineRetryMessage));
}

}  // namespace
}  // namespace qm::shell
