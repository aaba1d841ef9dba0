// One subcommand of quillmere-tool: reads its arguments (after the
// subcommand's name), writes to out/err, returns the exit code.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace qm::tools {

struct Command {
  std::string_view name;
  std::string_view usage;    // one line: arguments
  std::string_view summary;  // one line: what it does
  int (*run)(std::span<const std::string> args, std::ostream& out, std::ostream& err);
};

int runConfig(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runBridge(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runVersion(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runManifest(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runCheck(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runDownload(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runInstallerArgs(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runVerify(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runUrl(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runLink(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int runPolicy(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace qm::tools
