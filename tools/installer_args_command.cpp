// quillmere-tool installer-args: the program and parameter text an update
// installation would start, for a given package kind, mode and arguments.
#include <optional>
#include <string>
#include <vector>

#include "shell/system.hpp"
#include "tools/command.hpp"
#include "update/install/command_line.hpp"

namespace qm::tools {
namespace {

// Names match exactly, case included; anything else gives nothing, which the caller reports.
std::optional<update::InstallMode> parseMode(std::string_view name) {
  if (name == "basicUi") return update::InstallMode::BasicUi;
  if (name == "quiet") return update::InstallMode::Quiet;
  if (name == "passive") return update::InstallMode::Passive;
  return std::nullopt;
}

}  // namespace

int runInstallerArgs(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> kind;
  std::optional<update::InstallMode> mode;
  std::vector<std::string> installerArguments;
  std::vector<std::string> ownArguments;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Tested before the check for a following value, because "--" takes none and may come last.
    // Everything after it is copied unread, so in "-- --kind x" both words are arguments, not
    // options.
    if (option == "--") {
      ownArguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // An unknown option and a known one without its value get the same error.
    if (i + 1 >= args.size() || (option != "--kind" && option != "--mode" && option != "--installer-arg")) {
      err << "error: unexpected argument '" << option << "'\n";
      return 2;
    }
    const std::string& value = args[++i];
    if (option == "--kind") {
      if (value != "nsis" && value != "msi") {
        err << "error: --kind must be nsis or msi, not '" << value << "'\n";
        return 2;
      }
      // A second --kind or --mode replaces the first, whereas each --installer-arg adds to the
      // list in the order given.
      kind = value;
    } else if (option == "--mode") {
      mode = parseMode(value);
      if (!mode) {
        err << "error: --mode must be basicUi, quiet or passive, not '" << value << "'\n";
        return 2;
      }
    } else {
      installerArguments.push_back(value);
    }
  }
  if (!kind || !mode) {
    err << "error: --kind and --mode are required\n";
    return 2;
  }
  // The loop let only "nsis" and "msi" through, so the else branch is msi.
  if (*kind == "nsis") {
    out << "<installer>\n" << update::joinParameters(update::nsisParameters(*mode, ownArguments, installerArguments));
  } else {
    // The program's path depends on SYSTEMROOT in the environment of this process, so the first
    // line can differ between machines.
    out << update::msiexecProgram(sys::environmentVariable("SYSTEMROOT")) << "\n"
        << update::joinParameters(update::msiParameters("<package>", *mode, ownArguments, installerArguments));
  }
  out << "\n";
  return 0;
}

}  // namespace qm::tools
