// The zoom steps and the window's placement: what the two small profile
// files hold and where a remembered window opens.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/window_placement.hpp"
#include "shell/zoom_steps.hpp"

namespace qm::shell {
namespace {

TEST(ZoomSteps, InAndOutWalkTheLadderAndStopAtItsEnds) {
  struct Case {
    int from;
    int in;
    int out;
  };
  for (const Case c : {Case{100, 110, 90}, Case{25, 33, 25}, Case{500, 500, 400}, Case{33, 50, 25}, Case{105, 110, 100},
                       Case{10, 25, 25}, Case{900, 500, 500}, Case{67, 75, 50}}) {
    EXPECT_EQ(zoomedIn(c.from), c.in) << c.from;
    EXPECT_EQ(zoomedOut(c.from), c.out) << c.from;
  }
  // Every step is reached from the default by steps of one, both ways.
  std::vector<int> down;
  for (int p = defaultZoomPercent; p != zoomSteps.front();) down.push_back(p = zoomedOut(p));
  std::vector<int> walked(down.rbegin(), down.rend());
  walked.push_back(defaultZoomPercent);
  for (int p = defaultZoomPercent; p != zoomSteps.back();) walked.push_back(p = zoomedIn(p));
  EXPECT_EQ(walked, std::vector<int>(zoomSteps.begin(), zoomSteps.end()));
}

TEST(ZoomSteps, FactorsBecomeTheNearestPercentWithinTheRange) {
  EXPECT_EQ(zoomPercentOfFactor(1.0), 100);
  EXPECT_EQ(zoomPercentOfFactor(1.1), 110);
  EXPECT_EQ(zoomPercentOfFactor(0.333333), 33);
  EXPECT_EQ(zoomPercentOfFactor(0.666667), 67);
  EXPECT_EQ(zoomPercentOfFactor(0.1), 25);
  EXPECT_EQ(zoomPercentOfFactor(7.0), 500);
  EXPECT_EQ(zoomPercentOfFactor(0.0), 25);
  EXPECT_EQ(zoomPercentOfFactor(-2.0), 25);
}

TEST(ZoomSteps, TheFileHoldsOnePercentWithinTheRange) {
  EXPECT_EQ(zoomFileText(125), "125\n");
  for (int percent : zoomSteps) EXPECT_EQ(parseZoomFile(zoomFileText(percent)), percent);
  EXPECT_EQ(parseZoomFile("150"), 150);
  EXPECT_EQ(parseZoomFile("105\n"), 105);  // a level between steps stays as it is
  for (std::string_view bad : {"", "\n", "abc", "1.5", "150 ", " 150", "+150", "-150", "24", "501", "150\n\n",
                               "99999999999999999999", "150x"}) {
    EXPECT_EQ(parseZoomFile(bad), std::nullopt) << '"' << bad << '"';
  }
}

TEST(WindowPlacementFile, RoundTripsAndRefusesWhatNoWindowHad) {
  const WindowPlacement placed{.normal = {-1200, 40, 900, 700}, .dpi = 144, .maximised = true};
  EXPECT_EQ(placementFileText(placed), "-1200 40 900 700 144 1\n");
  EXPECT_EQ(parsePlacementFile(placementFileText(placed)), placed);
  EXPECT_EQ(parsePlacementFile("10 20 800 600 96 0"),
            (WindowPlacement{.normal = {10, 20, 800, 600}, .dpi = 96, .maximised = false}));
  for (std::string_view bad :
       {"", "10 20 800 600 96", "10 20 800 600 96 0 7", "10  20 800 600 96 0", "10 20 800 600 96 2", "10 20 0 600 96 0",
        "10 20 800 -600 96 0", "10 20 100001 600 96 0", "10 20 800 600 23 0", "10 20 800 600 2401 0",
        "2000000 20 800 600 96 0", "10 -2000000 800 600 96 0", "10 20 800 600 96 0 ", "10,20,800,600,96,0",
        "a 20 800 600 96 0", "10 20 800 600 96 +1", "10 20 800 600 96 0\n\n", "99999999999 20 800 600 96 0"}) {
    EXPECT_EQ(parsePlacementFile(bad), std::nullopt) << '"' << bad << '"';
  }
}

// Two monitors side by side: a 1920 x 1040 primary at 96 dpi and a
// 2560 x 1400 one on its right at 144 dpi.
const std::vector<Monitor> twoMonitors = {
    {.workArea = {0, 0, 1920, 1040}, .dpi = 96, .primary = true},
    {.workArea = {1920, 0, 2560, 1400}, .dpi = 144, .primary = false},
};

TEST(WindowPlacementOnMonitors, WhereTheSavedWindowOpens) {
  struct Case {
    const char* what;
    WindowPlacement saved;
    std::vector<Monitor> monitors;
    ScreenRect expected;
  };
  const Case cases[] = {
      {"on the primary, unchanged", {{100, 120, 900, 700}, 96, false}, twoMonitors, {100, 120, 900, 700}},
      {"on the second, at its own dpi, unchanged",
       {{2000, 50, 1350, 1050}, 144, true},
       twoMonitors,
       {2000, 50, 1350, 1050}},
      {"saved at 96 dpi, now on a 144 dpi monitor: the same size in inches",
       {{2000, 50, 900, 700}, 96, false},
       twoMonitors,
       {2000, 50, 1350, 1050}},
      {"saved at 144 dpi, now on the 96 dpi primary",
       {{100, 100, 1350, 1050}, 144, false},
       twoMonitors,
       {100, 100, 900, 700}},
      {"mostly on the second monitor: its dpi counts",
       {{1800, 100, 600, 400}, 96, false},
       twoMonitors,
       {1800, 100, 900, 600}},
      {"partly off the primary's edge, still on it",
       {{-300, -20, 900, 700}, 96, false},
       twoMonitors,
       {-300, -20, 900, 700}},
      {"the second monitor is gone: back onto the primary, centred",
       {{2000, 50, 1350, 1050}, 144, false},
       {twoMonitors[0]},
       {510, 170, 900, 700}},
      {"far off every monitor: centred on the primary, whichever comes first",
       {{-5000, -5000, 800, 600}, 96, false},
       {twoMonitors[1], twoMonitors[0]},
       {560, 220, 800, 600}},
      {"larger than the monitor it goes to: no larger than its work area",
       {{-9000, 0, 3000, 2000}, 96, false},
       {twoMonitors[0]},
       {0, 0, 1920, 1040}},
      {"no monitor marked primary: the first",
       {{9000, 9000, 400, 300}, 96, false},
       {{.workArea = {100, 0, 1000, 800}, .dpi = 96, .primary = false}},
       {400, 250, 400, 300}},
      {"touching a work area's edge is not lying on it",
       {{1920 + 2560, 0, 400, 300}, 144, false},
       {twoMonitors[1]},
       {1920 + 1080, 550, 400, 300}},
      {"no monitors known: as saved", {{7, 8, 9, 10}, 96, true}, {}, {7, 8, 9, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(placeOnMonitors(c.saved, c.monitors), c.expected) << c.what;
}

}  // namespace
}  // namespace qm::shell
