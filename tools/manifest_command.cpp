#include <fstream>
#include <sstream>

#include "tools/command.hpp"
#include "tools/update_outcome.hpp"
#include "update/release_manifest.hpp"

namespace qm::tools {

int runManifest(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2 || args[0] != "check") {
    err << "usage: quillmere-tool manifest check FILE\n";
    return 2;
  }
  std::ifstream file(args[1], std::ios::binary);
  if (!file) {
    err << "error: cannot read " << args[1] << "\n";
    return 1;
  }
  std::ostringstream body;
  body << file.rdbuf();

  auto checker = buildChecker();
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
