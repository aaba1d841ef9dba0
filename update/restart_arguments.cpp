/*
 * Chooses at compile time whether the launch arguments pass through shell::withoutLinks or are
 * returned as they came.
 */
#include "update/restart_arguments.hpp"

#include "shell/deep_link.hpp"
#include "shell/features.hpp"

namespace qm::update {

std::vector<std::string> restartArguments(std::vector<std::string> launchArguments) {
  if constexpr (features::deepLinks) return shell::withoutLinks(launchArguments);
  return launchArguments;
}

}  // namespace qm::update
