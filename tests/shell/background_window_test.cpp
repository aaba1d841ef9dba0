#include "shell/background_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::shell {
namespace {

using Arguments = std::vector<std::string>;

TEST(StartsInBackground, OnlyTheSwitchOfItsOwnCounts) {
  const std::pair<Arguments, bool> table[] = {
      {{"Quillmere.exe"}, false},
      {{"Quillmere.exe", "--background"}, true},
      {{"Quillmere.exe", "--open-url", "quillmere://x", "--background"}, true},
      // The program path is never a switch.
      {{"--background"}, false},
      {{}, false},
      // The link after --open-url is a link, whatever it reads.
      {{"Quillmere.exe", "--open-url", "--background"}, false},
      // Only the exact switch.
      {{"Quillmere.exe", "--background=1"}, false},
      {{"Quillmere.exe", "--BACKGROUND"}, false},
      {{"Quillmere.exe", "/background"}, false},
  };
  for (const auto& [arguments, expected] : table) {
    EXPECT_EQ(startsInBackground(arguments), expected) << ::testing::PrintToString(arguments);
  }
}

struct RestartCase {
  Arguments own;
  bool hidden;
  Arguments expected;
};

TEST(RestartArguments, ComeBackHiddenOnlyWhenTheWindowWasHidden) {
  const RestartCase table[] = {
      {{}, false, {}},
      {{}, true, {"--background"}},
      // Started in the background, shown since: the restart shows it.
      {{"--background"}, false, {}},
      // Never more than one switch.
      {{"--background", "--background"}, true, {"--background"}},
      {{"--from-second", "x"}, true, {"--from-second", "x", "--background"}},
      // A link that reads like the switch is kept as the link it is.
      {{"--open-url", "--background"}, false, {"--open-url", "--background"}},
      {{"--open-url", "--background"}, true, {"--open-url", "--background", "--background"}},
      // --open-url with nothing after it is just an argument.
      {{"--background", "--open-url"}, false, {"--open-url"}},
  };
  for (const auto& [own, hidden, expected] : table) {
    EXPECT_EQ(withBackgroundSwitch(own, hidden), expected) << ::testing::PrintToString(own) << " hidden=" << hidden;
  }
}

}  // namespace
}  // namespace qm::shell
