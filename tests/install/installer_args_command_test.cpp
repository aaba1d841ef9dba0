/*
 * Runs the installer-arguments command in-process with string streams and checks its exit code and
 * both outputs. Valid options print the program on one line and its parameters on the next, with
 * placeholders where the package path would go. Refused options give exit code 2, a message on the
 * error stream and no normal output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "shell/system.hpp"
#include "tools/command.hpp"

namespace qm::tools {
namespace {

using ::testing::HasSubstr;

struct Run {
  int code;
  std::string out;
  std::string err;
};

Run run(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = runInstallerArgs(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(InstallerArgsCommand, PrintsProgramAndParameters) {
  // Everything after "--" belongs to the restarted program. The path with a space arrives between
  // %22 marks in place of quotes, since the whole /ARGS value is itself quoted, while --flag needs
  // none.
  auto nsis = run({"--kind", "nsis", "--mode", "quiet", "--installer-arg", "/D=C:\\Apps", "--", "C:\\My Files\\x.txt",
                   "--flag", ""});
  EXPECT_EQ(nsis.code, 0) << nsis.err;
  EXPECT_EQ(nsis.out, "<installer>\n/S /R /UPDATE /ARGS \"%22C:\\My Files\\x.txt%22 --flag %22%22\" /D=C:\\Apps\n");

  // The options come in the opposite order here, so their order must not matter. The argument
  // becomes --name="John Smith", and its quotes are then doubled because the property value is
  // quoted too.
  auto msi = run({"--mode", "basicUi", "--kind", "msi", "--", "--name=John Smith"});
  EXPECT_EQ(msi.code, 0) << msi.err;
  // The command's output depends on the real environment, so the expected program is worked out
  // from the same variable, with the bare name when it is unset.
  const auto root = sys::environmentVariable("SYSTEMROOT");
  const std::string program = root ? *root + "\\System32\\msiexec.exe" : "msiexec.exe";
  EXPECT_EQ(msi.out, program +
                         "\n/i \"<package>\" /qb+ /promptrestart AUTOLAUNCHAPP=True "
                         "LAUNCHAPPARGS=\"--name=\"\"John Smith\"\"\"\n");

  // Without program arguments the /ARGS switch still appears, but no quoted value follows it.
  EXPECT_EQ(run({"--kind", "nsis", "--mode", "passive"}).out, "<installer>\n/P /R /UPDATE /ARGS\n");
}

TEST(InstallerArgsCommand, RefusesIncompleteOrUnknownOptions) {
  // The last row gives an option without its value: it is reported as an unexpected argument, not
  // as a missing option.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, "--kind and --mode are required"},
      {{"--kind", "nsis"}, "--kind and --mode are required"},
      {{"--kind", "exe", "--mode", "quiet"}, "--kind must be nsis or msi"},
      {{"--kind", "msi", "--mode", "silent"}, "--mode must be basicUi, quiet or passive"},
      {{"--kind", "msi", "--mode", "quiet", "--verbose"}, "unexpected argument '--verbose'"},
      {{"--kind"}, "unexpected argument '--kind'"},
  };
  for (const auto& [args, message] : cases) {
    auto result = run(args);
    EXPECT_EQ(result.code, 2) << message;
    EXPECT_THAT(result.err, HasSubstr(message));
    EXPECT_TRUE(result.out.empty()) << message;
  }
}

}  // namespace
}  // namespace qm::tools
