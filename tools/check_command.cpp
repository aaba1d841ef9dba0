/*
 * Runs one update check and turns its result, or the failure to build a checker, into printed text
 * and an exit code.
 */
#include "tools/command.hpp"
#include "tools/update_outcome.hpp"

namespace qm::tools {

int runCheck(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    err << "error: check takes no arguments\n";
    return 2;
  }
  auto checker = buildChecker();
  if (!checker) return printCheckOutcome(std::unexpected(checker.error()), out, err);
  return printCheckOutcome(checker->checkForUpdate(), out, err);
}

}  // namespace qm::tools
