// The checker quillmere-tool runs, built from this build's settings, and how
// it prints the outcome of a check.
#pragma once

#include <expected>
#include <optional>
#include <ostream>

#include "shell/application_config.hpp"
#include "update/update.hpp"
#include "update/update_checker.hpp"
#include "update/update_error.hpp"
#include "update/update_settings.hpp"

namespace qm::tools {

// The checker the client itself would build, on the system HTTP client;
// `current` stands in for this build's own version, `rolloutBucket` for the
// installation's bucket of a release (none: rollouts are not applied).
[[nodiscard]] inline std::expected<update::UpdateChecker, update::UpdateError> buildChecker(
    std::optional<semver::Version> current = std::nullopt, std::optional<unsigned> rolloutBucket = std::nullopt) {
  shell::ApplicationConfig config = shell::buildApplicationConfig();
  if (current) config.version = std::move(*current);
  auto settings = update::parseUpdateSettings(config.plugins.at("updater"));
  if (!settings) return std::unexpected(settings.error());
  update::CheckerFacts facts = update::checkerFactsFrom(config, {}, {});
  if (rolloutBucket) facts.rolloutBucket = [bucket = *rolloutBucket](const semver::Version&) { return bucket; };
  return update::UpdateChecker::build(std::move(*settings), std::move(facts), update::systemHttpClientFactory());
}

// "update <version> <url>" or "no update" (exit 0), "error: <message>" (1).
inline int printCheckOutcome(const std::expected<std::optional<update::Update>, update::UpdateError>& outcome,
                             std::ostream& out, std::ostream& err) {
  if (!outcome) {
    err << "error: " << outcome.error().message << "\n";
    return 1;
  }
  if (!*outcome) {
    out << "no update\n";
  } else {
    out << "update " << (*outcome)->version << " " << (*outcome)->downloadUrl.href() << "\n";
  }
  return 0;
}

}  // namespace qm::tools
