#include "shell/application_config.hpp"
#include "tools/command.hpp"
#include "tools/update_outcome.hpp"
#include "update/update_checker.hpp"
#include "update/update_settings.hpp"

namespace qm::tools {

int runCheck(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    err << "error: check takes no arguments\n";
    return 2;
  }
  const shell::ApplicationConfig config = shell::buildApplicationConfig();
  auto settings = update::parseUpdateSettings(config.plugins.at("updater"));
  if (!settings) return printCheckOutcome(std::unexpected(settings.error()), out, err);
  auto checker = update::UpdateChecker::build(std::move(*settings), update::checkerFactsFrom(config, {}, {}),
                                              update::systemHttpClientFactory());
  if (!checker) return printCheckOutcome(std::unexpected(checker.error()), out, err);
  return printCheckOutcome(checker->checkForUpdate(), out, err);
}

}  // namespace qm::tools
