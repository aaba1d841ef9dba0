/*
 * Sends new-window requests through NavigationHandler and checks where each one ends: in the
 * application's window, at the system opener, or nowhere. A recording opener replaces the
 * system's, and a callback passed to the handler stands for the components' veto. The table covers
 * targets, user gestures and foreign frames; two further tests cover a refusing veto and the
 * make-up of the default host list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/navigation_handler.hpp"
#include "app/navigation_policy.hpp"
#include "shell/external_opener.hpp"

namespace qm::app {
namespace {

class RecordingOpener : public shell::UrlOpener {
 public:
  // Read after the handler has run, so the opener must outlive the handler that was built with it.
  std::vector<std::string> opened;
  std::expected<void, shell::OpenError> open(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
};

// One request and its outcome. With loadsInWindow false and opened empty, the request is simply
// dropped.
struct NewWindowCase {
  std::string target;
  bool userGesture;
  bool foreignFrame;
  bool loadsInWindow;
  std::vector<std::string> opened;  // what reaches the system
};

class NewWindow : public ::testing::TestWithParam<NewWindowCase> {};

TEST_P(NewWindow, GoesWhereANavigationWouldOnlyAfterTheUsersInputInThePage) {
  const auto& c = GetParam();
  RecordingOpener opener;
  int vetoesAsked = 0;
  NavigationHandler handler(NavigationPolicy(opener, {"quillmere.com", "www.quillmere.com", "accounts.example"}),
                            [&](const url::Url&) {
                              ++vetoesAsked;
                              return true;
                            });
  EXPECT_EQ(handler.onNewWindowRequested(c.target, c.userGesture, c.foreignFrame), c.loadsInWindow);
  EXPECT_EQ(opener.opened, c.opened);
  // The veto is consulted once for a target that passes the policy and not at all for one that
  // goes to the system or is dropped.
  EXPECT_EQ(vetoesAsked, c.loadsInWindow ? 1 : 0);
}

// The row with "a b" expects "a%20b", so the opener must receive the parsed and re-encoded URL,
// not the page's raw text.
INSTANTIATE_TEST_SUITE_P(
    Table, NewWindow,
    ::testing::Values(NewWindowCase{"https://quillmere.com/inbox", true, false, true, {}},
                      NewWindowCase{"https://accounts.example/sign-in", true, false, true, {}},
                      NewWindowCase{
                          "https://elsewhere.example/a b", true, false, false, {"https://elsewhere.example/a%20b"}},
                      NewWindowCase{"mailto:someone@example.com", true, false, false, {"mailto:someone@example.com"}},
                      NewWindowCase{"about:blank", true, false, false, {}},
                      NewWindowCase{"javascript:alert(1)", true, false, false, {}},
                      NewWindowCase{"not a url", true, false, false, {}},
                      // Without the user's click or key press nothing opens, anywhere.
                      NewWindowCase{"https://quillmere.com/inbox", false, false, false, {}},
                      NewWindowCase{"https://elsewhere.example/", false, false, false, {}},
                      // A frame of another origin opens nothing, with or without a gesture.
                      NewWindowCase{"https://quillmere.com/inbox", true, true, false, {}},
                      NewWindowCase{"https://elsewhere.example/", true, true, false, {}}));

// The host is allowed and the gesture present, so the veto alone decides. A vetoed page must not
// fall through to the system opener either. The table registers as Table/NewWindow, so this plain
// test does not share a suite with its fixture.
TEST(NewWindow, AComponentVetoKeepsTheServicePageOut) {
  RecordingOpener opener;
  NavigationHandler handler(NavigationPolicy(opener, {"quillmere.com"}), [](const url::Url&) { return false; });
  EXPECT_FALSE(handler.onNewWindowRequested("https://quillmere.com/", true, false));
  EXPECT_TRUE(opener.opened.empty());
}

TEST(AllowedHosts, AreTheServicesThenTheExtraHosts) {
  const auto service = serviceHosts();
  // Stops the test here on a wrong size, because the next check indexes both entries.
  ASSERT_EQ(service.size(), 2u);
  EXPECT_EQ(service[1], "www." + service[0]);
  std::vector<std::string> expected = service;
  for (const auto& host : extraHosts()) {
    // A host in both lists would appear twice in the expected list, so overlap is reported by
    // name.
    EXPECT_EQ(std::ranges::count(service, host), 0) << host;
    expected.push_back(host);
  }
  EXPECT_EQ(defaultAllowedHosts(), expected);
}

}  // namespace
}  // namespace qm::app
