/*
 * Feeds DownloadGestures user inputs, navigation starts and take calls with made-up times, so no
 * test has to sleep. An input soon followed by a navigation that the engine marks as a gesture
 * leaves one grant for that address, and a take for the same address spends it. Times are offsets
 * from one clock reading, so results don't depend on how fast the test runs.
 */
#include "platform/gtk/download_gestures.hpp"

#include <gtest/gtest.h>

namespace qm::platform::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = DownloadGestures::Clock;

constexpr std::string_view attachment = "http://foreign.test/files/a.bin";
constexpr std::string_view other = "http://foreign.test/files/b.bin";

TEST(DownloadGestures, OneInputGrantsOneGesturesNavigationOneHandOver) {
  DownloadGestures gestures;
  const auto t = Clock::now();
  gestures.userInput(t);
  gestures.navigationStarted(attachment, true, t + 10ms);
  gestures.navigationStarted(other, true, t + 20ms);  // the same gesture's second navigation
  EXPECT_FALSE(gestures.take(other, t + 1s));
  EXPECT_TRUE(gestures.take(attachment, t + 1s));
  EXPECT_FALSE(gestures.take(attachment, t + 1s));  // spent
}

TEST(DownloadGestures, NothingIsGrantedWithoutAFreshInputAndTheEnginesGesture) {
  struct Case {
    const char* what;
    bool input;
    Clock::duration inputAge;  // when the navigation starts
    bool gesture;
    Clock::duration takenAfter;
    bool granted;
  };
  const Case cases[] = {
      {"gesture after a click", true, 50ms, true, 3s, true},
      {"a timer the click set up", true, 1500ms, true, 3s, true},
      {"no input at all", false, 0ms, true, 3s, false},
      {"the engine saw no gesture", true, 50ms, false, 3s, false},
      {"an input long before", true, 5s, true, 3s, false},
      {"a download long after", true, 50ms, true, 2min, false},
  };
  for (const auto& c : cases) {
    DownloadGestures gestures;
    const auto t = Clock::now();
    if (c.input) gestures.userInput(t);
    // The input's age counts from t, but the wait before the take counts from the navigation: the
    // last row takes at t + 50 ms + 2 min.
    gestures.navigationStarted(attachment, c.gesture, t + c.inputAge);
    EXPECT_EQ(gestures.take(attachment, t + c.inputAge + c.takenAfter), c.granted) << c.what;
  }
}

TEST(DownloadGestures, EachInputGrantsAgain) {
  DownloadGestures gestures;
  const auto t = Clock::now();
  for (int i = 0; i < 3; ++i) {
    gestures.userInput(t + i * 1s);
    // Grants for one address add up instead of replacing each other: inputs at 0, 1 and 2 s leave
    // three, so three takes succeed and a fourth fails.
    gestures.navigationStarted(attachment, true, t + i * 1s + 10ms);
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(gestures.take(attachment, t + 5s)) << i;
  EXPECT_FALSE(gestures.take(attachment, t + 5s));
}

}  // namespace
}  // namespace qm::platform::gtk
