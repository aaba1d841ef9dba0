// quillmere-tool download: the update task's road up to the installation,
// on any platform: the check against the configured endpoints, then the
// package's download and verification, with the build's own settings (key,
// package cap, transport). Nothing is written or started; the package is
// dropped once verified.
#include "tools/command.hpp"
#include "tools/update_outcome.hpp"
#include "update/package_download.hpp"

namespace qm::tools {

int runDownload(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    err << "error: download takes no arguments\n";
    return 2;
  }
  auto checker = buildChecker();
  if (!checker) return printCheckOutcome(std::unexpected(checker.error()), out, err);
  const auto found = checker->checkForUpdate();
  if (!found || !*found) return printCheckOutcome(found, out, err);
  const auto package = update::downloadPackage(**found, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!package) {
    err << "error: " << package.error().message << "\n";
    return 1;
  }
  out << "verified " << (*found)->version << " " << package->bytes.size() << " bytes\n";
  return 0;
}

}  // namespace qm::tools
