#include "update/install/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace qm::update {
namespace {

struct Quoting {
  std::string argument;
  std::string expected;
};

TEST(NsisArgument, QuotesAndEscapesLikeTheInstallerParsesIt) {
  const std::vector<Quoting> cases{
      {"plain", "plain"},
      {"--flag", "--flag"},
      {R"(C:\My Files\x.txt)", R"("C:\My Files\x.txt")"},
      {R"(C:\My Dir\)", R"("C:\My Dir\\")"},  // trailing backslash doubled before the closing quote
      {R"(C:\dir\)", R"(C:\dir\)"},           // unquoted: a trailing run stays as it is
      {R"(a"b)", R"(a\"b)"},                  // unquoted, quote still escaped
      {R"(a\"b)", R"(a\\\"b)"},               // k backslashes before a quote: 2k+1
      {R"(a\\"b)", R"(a\\\\\"b)"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"", R"("")"},
      {"x/y", R"("x/y")"},  // a slash alone forces quoting
      {"tab\there", "\"tab\there\""},
      {R"(a\b\c)", R"(a\b\c)"},  // backslashes elsewhere stay single
  };
  for (const auto& [argument, expected] : cases) EXPECT_EQ(nsisArgument(argument), expected) << argument;
}

TEST(MsiProperty, DoublesQuotesForTheQuotedPropertyValue) {
  const std::vector<Quoting> cases{
      {"", R"("""")"},
      {"plain", "plain"},
      {"--flag", "--flag"},
      {R"(C:\dir\x.txt)", R"(C:\dir\x.txt)"},
      {"--name=John Smith", R"(--name=""John Smith"")"},
      {"hello world", R"(""hello world"")"},
      {R"(C:\My Files\x.txt)", R"(""C:\My Files\x.txt"")"},
      {R"(a"b)", R"(""a""""b"")"},
      {R"(-k="v")", R"(-k=""""""v"""""")"},
      {"-a=b=c d", R"(-a=""b=c d"")"},  // split at the first "="
      {"x=y z", R"(""x=y z"")"},        // no leading "-": wrapped whole
  };
  for (const auto& [argument, expected] : cases) EXPECT_EQ(msiProperty(argument), expected) << argument;
}

struct ModeCase {
  InstallMode mode;
  std::string nsis;
  std::string msi;
};

TEST(InstallerParameters, EveryModeWithoutArguments) {
  const std::vector<ModeCase> cases{
      {InstallMode::Passive, "/P /R /UPDATE /ARGS",
       R"(/i "C:\t\Q.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {InstallMode::Quiet, "/S /R /UPDATE /ARGS",
       R"(/i "C:\t\Q.msi" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {InstallMode::BasicUi, "/UPDATE /ARGS",
       R"(/i "C:\t\Q.msi" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
  };
  for (const auto& [mode, nsis, msi] : cases) {
    EXPECT_EQ(joinParameters(nsisParameters(mode, {}, {})), nsis);
    EXPECT_EQ(joinParameters(msiParameters(R"(C:\t\Q.msi)", mode, {}, {})), msi);
  }
}

TEST(InstallerParameters, OwnArgumentsThenInstallerArgumentsInPlace) {
  const std::vector<std::string> own{R"(C:\My Files\x.txt)", "--flag", "", "--name=John Smith"};
  const std::vector<std::string> extra{"/D=C:\\Apps", "ALLUSERS=1"};
  EXPECT_EQ(
      joinParameters(nsisParameters(InstallMode::Passive, own, extra)),
      R"(/P /R /UPDATE /ARGS "%22C:\My Files\x.txt%22 --flag %22%22 %22--name=John Smith%22" /D=C:\Apps ALLUSERS=1)");
  EXPECT_EQ(joinParameters(msiParameters(R"(C:\T\my app.msi)", InstallMode::Quiet, own, extra)),
            R"(/i "C:\T\my app.msi" /quiet /promptrestart /D=C:\Apps ALLUSERS=1 AUTOLAUNCHAPP=True )"
            R"(LAUNCHAPPARGS="""C:\My Files\x.txt"" --flag """" --name=""John Smith""")");
}

// What the NSIS stub itself does with its command line before the script
// runs (NSIS 3, Source/exehead/Main.c): tokens are separated by spaces; one
// that starts with a double quote runs to the next double quote, whatever
// precedes it; at every token start "/S" or "/NCRC" followed by a space or
// the end are acted on, and " /D=" takes the rest of the line as the install
// folder.
struct StubScan {
  bool silent = false;
  bool noCrc = false;
  std::optional<std::string> installFolder;
};

StubScan scanLikeTheNsisStub(const std::string& parameters) {
  const std::string line = R"("C:\T\setup.exe" )" + parameters;
  StubScan scan;
  const auto endOfArgument = [&](std::size_t i) { return i >= line.size() || line[i] == ' '; };
  std::size_t i = line.find('"', 1) + 1;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    char seek = ' ';
    if (i < line.size() && line[i] == '"') {
      ++i;
      seek = '"';
    }
    if (i < line.size() && line[i] == '/') {
      ++i;
      if (line.compare(i, 1, "S") == 0 && endOfArgument(i + 1)) scan.silent = true;
      if (line.compare(i, 4, "NCRC") == 0 && endOfArgument(i + 4)) scan.noCrc = true;
      if (i >= 2 && line.compare(i - 2, 4, " /D=") == 0) {
        scan.installFolder = line.substr(i + 2);
        break;
      }
    }
    while (i < line.size() && line[i] != seek) ++i;
    if (i < line.size() && line[i] == '"') ++i;
  }
  return scan;
}

// The installer's reading of the token: "%22" and "%25" back to their
// characters, outer quotes dropped.
std::string decodedToken(const std::string& token) {
  std::string out;
  for (std::size_t i = 1; i + 1 < token.size(); ++i) {
    if (token.compare(i, 3, "%22") == 0) {
      out += '"';
      i += 2;
    } else if (token.compare(i, 3, "%25") == 0) {
      out += '%';
      i += 2;
    } else {
      out += token[i];
    }
  }
  return out;
}

TEST(NsisArgumentsToken, CraftedArgumentsDoNotReachTheStubsSwitches) {
  const std::vector<std::vector<std::string>> cases{
      {R"(q" /D=C:\evil)"},
      {R"(x" /S)"},
      {R"(x" /S )", "y"},
      {"/S x"},
      {"/NCRC y"},
      {R"(a" /NCRC)"},
      {R"(" /D=C:\evil)"},
      {R"(C:\My Files\x.txt)", R"(a"b)", R"(C:\dir\)", "", "--name=John Smith"},
      {"100%", "%22", R"(%" /S)"},
  };
  for (const auto& own : cases) {
    const std::string parameters = joinParameters(nsisParameters(InstallMode::Passive, own, {}));
    const StubScan scan = scanLikeTheNsisStub(parameters);
    EXPECT_FALSE(scan.silent) << parameters;
    EXPECT_FALSE(scan.noCrc) << parameters;
    EXPECT_FALSE(scan.installFolder) << parameters;
    // The installer hands the decoded text on as the restarted program's
    // command line: the arguments as nsisArgument writes them.
    std::vector<std::string> quoted;
    for (const auto& argument : own) quoted.push_back(nsisArgument(argument));
    EXPECT_EQ(decodedToken(nsisArgumentsToken(own)), joinParameters(quoted)) << parameters;
  }
}

TEST(NsisArgumentsToken, TheFormerArgumentListWasReadByTheStub) {
  // Each argument on its own, as the installer used to receive them: the
  // scan reads a switch out of the crafted argument.
  EXPECT_EQ(scanLikeTheNsisStub("/P /R /UPDATE /ARGS " + nsisArgument(R"(q" /D=C:\evil)")).installFolder,
            std::optional<std::string>(R"(C:\evil")"));
  EXPECT_TRUE(scanLikeTheNsisStub("/P /R /UPDATE /ARGS " + nsisArgument("/S x")).silent);
  // A genuine switch after the token is still seen.
  const std::vector<std::string> own{"a b"};
  const std::vector<std::string> folder{"/D=C:\\Apps"};
  EXPECT_EQ(scanLikeTheNsisStub(joinParameters(nsisParameters(InstallMode::Passive, own, folder))).installFolder,
            std::optional<std::string>(R"(C:\Apps)"));
  EXPECT_TRUE(scanLikeTheNsisStub(joinParameters(nsisParameters(InstallMode::Quiet, own, {}))).silent);
}

TEST(MsiexecProgram, UnderSystemRootOrFoundByTheShell) {
  EXPECT_EQ(msiexecProgram(std::string(R"(C:\Windows)")), R"(C:\Windows\System32\msiexec.exe)");
  EXPECT_EQ(msiexecProgram(std::nullopt), "msiexec.exe");
}

}  // namespace
}  // namespace qm::update
