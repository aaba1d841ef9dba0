#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "shell/features.hpp"
#include "tools/command.hpp"
#include "semver/version.hpp"
#include "tools/update_outcome.hpp"
#include "update/release_manifest.hpp"
#include "update/rollout.hpp"

namespace qm::tools {
namespace {

constexpr std::string_view usage = features::stagedRollout
                                       ? "usage: quillmere-tool manifest check [--current VERSION] [--bucket N] FILE\n"
                                       : "usage: quillmere-tool manifest check [--current VERSION] FILE\n";

}  // namespace

int runManifest(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] != "check") {
    err << usage;
    return 2;
  }
  args = args.subspan(1);
  // A release is checked as a client of an older version would read it.
  std::optional<semver::Version> current;
  // A build with staged rollouts decides as an installation in this bucket
  // would; without --bucket, as one in bucket 0, which takes every release
  // whose rollout is above 0.
  std::optional<unsigned> bucket;
  if constexpr (features::stagedRollout) bucket = 0;
  while (args.size() > 1 && args[0].starts_with("--")) {
    if (args[0] == "--current" && args.size() >= 3) {
      auto parsed = semver::Version::parse(args[1]);
      if (!parsed) {
        err << "error: " << args[1] << ": " << parsed.error().message << "\n";
        return 1;
      }
      current = std::move(*parsed);
    } else if (args[0] == "--bucket" && args.size() >= 3) {
      if constexpr (!features::stagedRollout) {
        err << "error: --bucket: this build does not take staged rollouts (the staged-rollout feature is off)\n";
        return 2;
      }
      unsigned number = 0;
      const std::string& text = args[1];
      const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (failure != std::errc() || end != text.data() + text.size() || number >= update::rolloutBuckets) {
        err << "error: --bucket must be a whole number from 0 to " << update::rolloutBuckets - 1 << ", got '" << text
            << "'\n";
        return 2;
      }
      bucket = number;
    } else {
      break;
    }
    args = args.subspan(2);
  }
  if (args.size() != 1) {
    err << usage;
    return 2;
  }
  std::ifstream file(args[0], std::ios::binary);
  if (!file) {
    err << "error: cannot read " << args[0] << "\n";
    return 1;
  }
  std::ostringstream body;
  body << file.rdbuf();

  auto checker = buildChecker(current, bucket);
  if (!checker) return printCheckOutcome(std::unexpected(checker.error()), out, err);

  // The same two steps as a check: a body that is not JSON, then a document
  // that is not a manifest.
  auto document = update::readManifestDocument(body.str());
  if (!document) return printCheckOutcome(std::unexpected(document.error()), out, err);
  auto manifest = update::interpretManifest(*document, checker->manifestFields());
  if (!manifest) return printCheckOutcome(std::unexpected(manifest.error()), out, err);
  return printCheckOutcome(checker->updateFrom(*manifest, update::takeManifestValue(std::move(*document))), out, err);
}

}  // namespace qm::tools
