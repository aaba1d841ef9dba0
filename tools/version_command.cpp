/*
 * Parses versions with the semver parser and prints either one version's text or how the first of
 * two orders against the second. Exit code 0 means an answer was printed, 1 that an argument did
 * not parse, and 2 a wrong command line. Errors and usage go to err, so out holds nothing but
 * answers.
 */
#include "tools/command.hpp"
#include "semver/version.hpp"

namespace qm::tools {

int runVersion(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  // "check V": V as the client reads a version, or why it refuses it.
  if (args.size() == 2 && args[0] == "check") {
    const auto version = semver::Version::parse(args[1]);
    if (!version) {
      err << "error: " << args[1] << ": " << version.error().message << "\n";
      return 1;
    }
    out << version->text() << "\n";
    return 0;
  }
  if (args.size() != 3 || args[0] != "compare") {
    err << "usage: quillmere-tool version check V | version compare A B\n";
    return 2;
  }
  const auto a = semver::Version::parse(args[1]);
  if (!a) {
    err << "error: " << args[1] << ": " << a.error().message << "\n";
    return 1;
  }
  const auto b = semver::Version::parse(args[2]);
  if (!b) {
    err << "error: " << args[2] << ": " << b.error().message << "\n";
    return 1;
  }
  const auto order = *a <=> *b;
  out << (order < 0 ? "less" : order > 0 ? "greater" : "equal") << "\n";
  return 0;
}

}  // namespace qm::tools
