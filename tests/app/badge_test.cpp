// The main window takes a badge only from the service's own pages.
#include <gtest/gtest.h>

#include <string>

#include "app/main_window.hpp"
#include "app/navigation_policy.hpp"
#include "support/fake_window_host.hpp"
#include "url/url.hpp"

namespace qm::app {
namespace {

const webhost::Badge three{.kind = webhost::Badge::Kind::count, .count = 3};

// The path and query of the sender play no part. The expected call carries the window id 7, the
// count 3 and the description "unread".
TEST(PageBadge, AServicePageSetsItOnTheMainWindow) {
  const std::vector<std::string> hosts = defaultAllowedHosts();
  for (const auto& host : hosts) {
    // "www." before an address (a loopback build's service) is no host.
    if (!url::Url::parse("https://" + host + "/")) continue;
    testing::FakeWindowHost windowHost;
    windowHost.windows["main"] = 7;
    showPageBadge(windowHost, three, "https://" + host + "/inbox?folder=1");
    EXPECT_EQ(windowHost.calls, std::vector<std::string>{"showBadge 7 3 unread"}) << host;
  }
}

// Two of the senders contain the service's host name, once as the front of a longer name and once
// as its tail, so a prefix or suffix comparison would wrongly accept one of them. The rest have no
// web address or do not parse.
TEST(PageBadge, AnyOtherSenderChangesNothing) {
  const std::string service = defaultAllowedHosts().front();
  const std::string senders[] = {
      "https://foreign.example/",
      "https://" + service + ".foreign.example/",
      "https://evil" + service + "/",
      "file:///home/user/page.html",
      "about:blank",
      "data:text/html,<p>",
      "",
      "not a url",
  };
  for (const auto& sender : senders) {
    testing::FakeWindowHost windowHost;
    windowHost.windows["main"] = 7;
    showPageBadge(windowHost, three, sender);
    EXPECT_EQ(windowHost.calls, std::vector<std::string>{}) << sender;
  }
}

// The sender is one that would be accepted, so the missing window alone is why no call is made.
TEST(PageBadge, NothingWhenTheWindowIsGone) {
  testing::FakeWindowHost windowHost;
  showPageBadge(windowHost, three, "https://" + defaultAllowedHosts().front() + "/");
  EXPECT_EQ(windowHost.calls, std::vector<std::string>{});
}

}  // namespace
}  // namespace qm::app
