/*
 * Finds and rewrites the background switch in the program's arguments; both functions step over
 * the argument after the link switch, so a link is not mistaken for it.
 */
#include "shell/background_window.hpp"

#include "shell/deep_link.hpp"

namespace qm::shell {

bool startsInBackground(std::span<const std::string> arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == linkSwitch) {
      ++i;  // the link, whatever it reads
      continue;
    }
    if (arguments[i] == backgroundSwitch) return true;
  }
  return false;
}

std::vector<std::string> withBackgroundSwitch(std::span<const std::string> ownArguments, bool windowHidden) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < ownArguments.size(); ++i) {
    // With nothing after it, the link switch falls through to the ordinary test below, so ++i
    // stays in range.
    if (ownArguments[i] == linkSwitch && i + 1 < ownArguments.size()) {
      kept.push_back(ownArguments[i]);
      kept.push_back(ownArguments[++i]);
      continue;
    }
    if (ownArguments[i] != backgroundSwitch) kept.push_back(ownArguments[i]);
  }
  if (windowHidden) kept.emplace_back(backgroundSwitch);
  return kept;
}

}  // namespace qm::shell
