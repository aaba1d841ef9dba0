// The arguments an installer hands the program it restarts after an update.
#pragma once

#include <string>
#include <vector>

namespace qm::update {

// The launch's own arguments (program path first), less every link switch
// and its link in a build that opens links: an update must not open an old
// link again. Unchanged in a build without links.
[[nodiscard]] std::vector<std::string> restartArguments(std::vector<std::string> launchArguments);

}  // namespace qm::update
