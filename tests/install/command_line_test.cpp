#include "update/install/command_line.hpp"

#include <gtest/gtest.h>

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
      {R"(C:\My Dir\)", R"("C:\My Dir\\")"},          // trailing backslash doubled before the closing quote
      {R"(C:\dir\)", R"(C:\dir\)"},                   // unquoted: a trailing run stays as it is
      {R"(a"b)", R"(a\"b)"},                          // unquoted, quote still escaped
      {R"(a\"b)", R"(a\\\"b)"},                       // k backslashes before a quote: 2k+1
      {R"(a\\"b)", R"(a\\\\\"b)"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"", R"("")"},
      {"x/y", R"("x/y")"},                            // a slash alone forces quoting
      {"tab\there", "\"tab\there\""},
      {R"(a\b\c)", R"(a\b\c)"},                       // backslashes elsewhere stay single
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
  EXPECT_EQ(joinParameters(nsisParameters(InstallMode::Passive, own, extra)),
            R"(/P /R /UPDATE /ARGS "C:\My Files\x.txt" --flag "" "--name=John Smith" /D=C:\Apps ALLUSERS=1)");
  EXPECT_EQ(joinParameters(msiParameters(R"(C:\T\my app.msi)", InstallMode::Quiet, own, extra)),
            R"(/i "C:\T\my app.msi" /quiet /promptrestart /D=C:\Apps ALLUSERS=1 AUTOLAUNCHAPP=True )"
            R"(LAUNCHAPPARGS="""C:\My Files\x.txt"" --flag """" --name=""John Smith""")");
}

TEST(MsiexecProgram, UnderSystemRootOrFoundByTheShell) {
  EXPECT_EQ(msiexecProgram(std::string(R"(C:\Windows)")), R"(C:\Windows\System32\msiexec.exe)");
  EXPECT_EQ(msiexecProgram(std::nullopt), "msiexec.exe");
}

}  // namespace
}  // namespace qm::update
