#include <fstream>
#include <optional>
#include <sstream>

#include "tools/command.hpp"
#include "semver/version.hpp"
#include "tools/update_outcome.hpp"
#include "update/release_manifest.hpp"

namespace qm::tools {

int runManifest(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] != "check") {
    err << "usage: quillmere-tool manifest check [--current VERSION] FILE\n";
    return 2;
  }
  args = args.subspan(1);
  // A release is checked as a client of an older version would read it.
  std::optional<semver::Version> current;
  if (args.size() == 3 && args[0] == "--current") {
    auto parsed = semver::Version::parse(args[1]);
    if (!parsed) {
      err << "error: " << args[1] << ": " << parsed.error().message << "\n";
      return 1;
    }
    current = std::move(*parsed);
    args = args.subspan(2);
  }
  if (args.size() != 1) {
    err << "usage: quillmere-tool manifest check [--current VERSION] FILE\n";
    return 2;
  }
  std::ifstream file(args[0], std::ios::binary);
  if (!file) {
    err << "error: cannot read " << args[0] << "\n";
    return 1;
  }
  std::ostringstream body;
  body << file.rdbuf();

  auto checker = buildChecker(current);
  if (!checker) return printCheckOutcome(std::unexpected(checker.error()), out, err);

  // The same two steps as a check: a body that is not JSON, then a document
  // that is not a manifest.
  auto document = update::readManifestDocument(body.str());
  if (!document) return printCheckOutcome(std::unexpected(document.error()), out, err);
  auto manifest = update::interpretManifest(*document);
  if (!manifest) return printCheckOutcome(std::unexpected(manifest.error()), out, err);
  return printCheckOutcome(checker->updateFrom(*manifest, update::takeManifestValue(std::move(*document))), out, err);
}

}  // namespace qm::tools
