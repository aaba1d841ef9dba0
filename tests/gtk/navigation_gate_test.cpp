#include "platform/gtk/navigation_gate.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qm::platform::gtk {
namespace {

// A handler that allows the service's host and records every question.
struct Recorder {
  std::vector<std::string> asked;
  std::set<std::string> allowed{"http://site.test/", "http://site.test/next"};

  NavigationGate gate() {
    return NavigationGate(
        [this](std::string_view target) {
          asked.emplace_back(target);
          return allowed.contains(std::string(target));
        },
        {"site.test"});
  }
};

TEST(NavigationGate, NavigationStartsAreLeftToTheResponseWhateverTheirFrame) {
  Recorder recorder;
  auto gate = recorder.gate();
  EXPECT_EQ(gate.navigationAction("http://foreign.test/", false, std::nullopt), Verdict::Proceed);
  EXPECT_EQ(gate.navigationAction("http://foreign.test/frame", false, "iframe"), Verdict::Proceed);
  EXPECT_TRUE(recorder.asked.empty());
}

TEST(NavigationGate, RedirectStepsOfTheTopLevelDocumentAreDecidedAndFramesAreNot) {
  struct Case {
    const char* name;
    std::optional<std::string_view> destination;
    const char* target;
    Verdict verdict;
    bool asked;
  };
  const Case cases[] = {
      {"document to foreign", "document", "http://foreign.test/", Verdict::Cancel, true},
      {"document in site", "document", "http://site.test/next", Verdict::Proceed, true},
      {"no destination header, leaving the window: cancelled unasked", std::nullopt, "http://foreign.test/",
       Verdict::Cancel, false},
      {"no destination header, in site: left to the response", std::nullopt, "http://site.test/next", Verdict::Proceed,
       false},
      {"iframe to foreign", "iframe", "http://foreign.test/", Verdict::Proceed, false},
      {"embed", "embed", "http://foreign.test/", Verdict::Proceed, false},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto gate = recorder.gate();
    EXPECT_EQ(gate.navigationAction(c.target, true, c.destination), c.verdict) << c.name;
    EXPECT_EQ(recorder.asked.size(), c.asked ? 1u : 0u) << c.name;
  }
}

// Thirty frames redirecting to plain http elsewhere: each step is cancelled
// and nothing reaches the handler, which would open the system's browser.
// Only a failed load of the main frame at one of those targets shows that
// the step was the document's, and hands that target over once.
TEST(NavigationGate, RedirectStepOfAnUnknownFrameIsHandedOverOnlyWhenTheMainFrameFailsThere) {
  Recorder recorder;
  auto gate = recorder.gate();
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(gate.navigationAction("http://foreign.test/" + std::to_string(i), true, std::nullopt), Verdict::Cancel);
  }
  EXPECT_TRUE(recorder.asked.empty());
  EXPECT_TRUE(gate.mainFrameLoadFailed("http://foreign.test/29", true));
  EXPECT_EQ(recorder.asked, std::vector<std::string>{"http://foreign.test/29"});
  // That failure ended what the frames left behind: a later cancelled load
  // of another of their targets is not the document's step.
  EXPECT_FALSE(gate.mainFrameLoadFailed("http://foreign.test/28", true));
  EXPECT_EQ(recorder.asked.size(), 1u);
}

TEST(NavigationGate, TopLevelRequestStoppedBeforeSendingIsHandedToTheHandler) {
  Recorder recorder;
  auto gate = recorder.gate();
  ASSERT_EQ(gate.navigationAction("http://site.test/next", true, "document"), Verdict::Proceed);
  // A new navigation replaced the redirected one and was stopped: the
  // earlier allowance no longer stands for the next response.
  gate.requestStopped("http://foreign.test/");
  EXPECT_EQ(gate.mainFrameResponse("http://site.test/next"), Verdict::Proceed);
  EXPECT_EQ(recorder.asked,
            (std::vector<std::string>{"http://site.test/next", "http://foreign.test/", "http://site.test/next"}));
}

TEST(NavigationGate, TopLevelResponseIsDecidedOnce) {
  Recorder recorder;
  auto gate = recorder.gate();
  EXPECT_EQ(gate.mainFrameResponse("http://site.test/"), Verdict::Proceed);
  EXPECT_EQ(gate.mainFrameResponse("http://foreign.test/"), Verdict::Cancel);
  EXPECT_EQ(recorder.asked, (std::vector<std::string>{"http://site.test/", "http://foreign.test/"}));
}

TEST(NavigationGate, AllowedRedirectTargetIsNotAskedAgainAtItsResponse) {
  Recorder recorder;
  auto gate = recorder.gate();
  ASSERT_EQ(gate.navigationAction("http://site.test/next", true, "document"), Verdict::Proceed);
  EXPECT_EQ(gate.mainFrameResponse("http://site.test/next"), Verdict::Proceed);
  EXPECT_EQ(recorder.asked, std::vector<std::string>{"http://site.test/next"});
}

TEST(NavigationGate, RefusalIsNotAskedAgainWhenTheEngineReportsTheCancelledLoad) {
  Recorder recorder;
  auto gate = recorder.gate();
  ASSERT_EQ(gate.mainFrameResponse("http://foreign.test/"), Verdict::Cancel);
  EXPECT_TRUE(gate.mainFrameLoadFailed("http://foreign.test/", true));
  ASSERT_EQ(gate.navigationAction("http://foreign.test/r", true, "document"), Verdict::Cancel);
  EXPECT_TRUE(gate.mainFrameLoadFailed("http://foreign.test/r", true));
  EXPECT_EQ(recorder.asked, (std::vector<std::string>{"http://foreign.test/", "http://foreign.test/r"}));
}

TEST(NavigationGate, LoadThatFailsBeforeAnyResponseIsDecidedThere) {
  Recorder recorder;
  auto gate = recorder.gate();
  // mailto: cannot be shown: refused, so no error page; asked every time.
  EXPECT_TRUE(gate.mainFrameLoadFailed("mailto:a@b.test", false));
  EXPECT_TRUE(gate.mainFrameLoadFailed("mailto:a@b.test", false));
  // The service unreachable: allowed, so the engine shows its error page.
  EXPECT_FALSE(gate.mainFrameLoadFailed("http://site.test/", false));
  EXPECT_EQ(recorder.asked, (std::vector<std::string>{"mailto:a@b.test", "mailto:a@b.test", "http://site.test/"}));
}

TEST(NavigationGate, CancelledLoadsAreNeverDecided) {
  Recorder recorder;
  auto gate = recorder.gate();
  EXPECT_FALSE(gate.mainFrameLoadFailed("http://foreign.test/", true));
  EXPECT_TRUE(recorder.asked.empty());
}

TEST(NavigationGate, FailureEndsWhatWasDecidedForTheNavigation) {
  Recorder recorder;
  auto gate = recorder.gate();
  ASSERT_EQ(gate.mainFrameResponse("http://foreign.test/"), Verdict::Cancel);
  EXPECT_TRUE(gate.mainFrameLoadFailed("http://foreign.test/", true));
  // The same foreign target later fails on its own (host unreachable): it
  // is a new navigation and is asked again, so it is opened again.
  EXPECT_TRUE(gate.mainFrameLoadFailed("http://foreign.test/", false));
  EXPECT_EQ(recorder.asked.size(), 2u);
}

TEST(NavigationGate, AllowedRedirectThatThenFailsShowsTheEngineErrorWithoutAsking) {
  Recorder recorder;
  auto gate = recorder.gate();
  ASSERT_EQ(gate.navigationAction("http://site.test/next", true, "document"), Verdict::Proceed);
  EXPECT_FALSE(gate.mainFrameLoadFailed("http://site.test/next", false));
  EXPECT_EQ(recorder.asked.size(), 1u);
}

}  // namespace
}  // namespace qm::platform::gtk
