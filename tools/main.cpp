// quillmere-tool: the maintainer's command line.
#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "tools/command.hpp"

namespace qm::tools {
namespace {

// One line per subcommand.
constexpr std::array commands{
    Command{"config", "", "print the build settings and the values derived from them", runConfig},
    Command{"bridge", "scripts|gate --key K",
            "print the page bridge scripts, or run page messages (JSON lines) through the permission gate", runBridge},
    Command{"version", "check V | compare A B",
            "print V as this build reads it (or why it refuses it); order two versions: less, equal or greater",
            runVersion},
    Command{"manifest", "check [--current VERSION] [--bucket N] FILE",
            "interpret a release manifest as this build (or one of VERSION) would; with staged rollouts, as an "
            "installation in bucket N (0-99, default 0) would",
            runManifest},
    Command{"check", "", "run an update check against the configured endpoints", runCheck},
    Command{"download", "",
            "run an update check, then download and verify the package it offers as the update task does "
            "(nothing is installed)",
            runDownload},
    Command{"installer-args", "--kind nsis|msi --mode basicUi|quiet|passive [--installer-arg X]... -- ARG...",
            "print the program and parameter text an update installation would start", runInstallerArgs},
    Command{"verify", "--pubkey KEY --signature SIG [--version V] FILE",
            "check FILE's minisign signature (KEY, SIG: Base64 as in the manifest, or .pub/.minisig files) and, "
            "with V, that it was made for version V",
            runVerify},
    Command{"url", "[--base BASE] INPUT", "parse INPUT as a URL and print its components as JSON", runUrl},
    Command{"policy", "URL", "say whether the main window allows a navigation to URL and what it would open",
            runPolicy},
    Command{"link", "LINK",
            "print the service page the client would open for LINK (exit 0), or refuse: REASON (exit 1)", runLink},
};

void printHelp(std::ostream& out) {
  out << "usage: quillmere-tool <command> [arguments]\n\ncommands:\n";
  for (const auto& command : commands) {
    // The space after the name is left out when a command has no arguments, so "config" and
    // "check" print without a trailing blank.
    out << "  " << command.name << (command.usage.empty() ? "" : " ") << command.usage << "\n      " << command.summary
        << "\n";
  }
}

}  // namespace
}  // namespace qm::tools

int main(int argc, char** argv) {
  using namespace qm::tools;
  // Drops the program's name, so args[0] is the subcommand. The vector lives until main returns,
  // which the span handed to the subcommand relies on.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    // Help that was asked for is a normal result: standard output, exit code 0. A call without
    // arguments is a usage error, so the same text goes to standard error with exit code 2.
    printHelp(args.empty() ? std::cerr : std::cout);
    return args.empty() ? 2 : 0;
  }
  for (const auto& command : commands) {
    // The subcommand sees only what follows its name: "version compare A B" calls runVersion with
    // "compare", "A" and "B". Its return value becomes the exit code of the process.
    if (args[0] == command.name) return command.run(std::span(args).subspan(1), std::cout, std::cerr);
  }
  std::cerr << "error: unknown command '" << args[0] << "' (see quillmere-tool --help)\n";
  // The same code 2 that the subcommands return for arguments they cannot use, apart from the 1 of
  // a run that failed.
  return 2;
}
