/*
 * Prints the settings this executable was built with as one indented JSON object, gathered from
 * the build constants, the application configuration and the feature switches.
 */
#include <nlohmann/json.hpp>

#include "shell/application_config.hpp"
#include "shell/build_settings.hpp"
#include "shell/features.hpp"
#include "tools/command.hpp"

namespace qm::tools {

int runConfig(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    err << "error: config takes no arguments\n";
    return 2;
  }
  const shell::ApplicationConfig config = shell::buildApplicationConfig();
  // ordered_json prints keys in the order they are assigned below; plain json would sort them.
  nlohmann::ordered_json settings;
  settings["serviceDomain"] = build::serviceDomain;
  settings["displayName"] = config.displayName;
  settings["version"] = config.version.text();
  settings["identifier"] = config.identifier;
  settings["companyName"] = build::companyName;
  settings["homeUrl"] = build::homeUrl;
  settings["allowedHosts"] = {build::allowedHosts[0], build::allowedHosts[1]};
  settings["updater"] = config.plugins.at("updater");
  // What QM_FEATURES turned on, and the settings only those features read.
  settings["features"] = nlohmann::json::array();
  // The array is created first so that a build without features prints [] and not null.
  for (const std::string_view name : features::enabled) settings["features"].push_back(name);
  // With the feature off the key is left out altogether, not printed empty.
  if constexpr (features::deepLinks) settings["linkScheme"] = features::linkScheme;
  if constexpr (features::extraHosts) {
    settings["extraHosts"] = nlohmann::json::array();
    for (const std::string_view host : features::extraHostNames) settings["extraHosts"].push_back(host);
  }
  out << settings.dump(2) << "\n";
  return 0;
}

}  // namespace qm::tools
