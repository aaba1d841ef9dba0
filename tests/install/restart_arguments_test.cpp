// The arguments an update's installer hands the restarted program: a window
// hidden in the background comes back hidden, a shown one shown.
#include <gtest/gtest.h>

#include "tests/install/fake_install_system.hpp"
#include "update/install/windows_installer.hpp"

namespace qm::update {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

const std::vector<std::uint8_t> nsisPackage = bytesOf("MZ\x90\x00 nsis installer");
const std::vector<std::uint8_t> msiPackage = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00, 0x3E};

struct Case {
  std::vector<std::string> arguments;
  // Three states: when unset, the test installs no windowHidden callback, and the arguments pass
  // through unchanged.
  std::optional<bool> hidden;  // unset: no background feature
  std::string nsis;            // the NSIS installer's parameters
  std::string msiArguments;    // the MSI's LAUNCHAPPARGS
};

// With a callback, its answer decides whether --background is passed on, whatever the program was
// started with. Without one, the original arguments decide.
TEST(RestartArguments, FollowTheWindowWhenItCanBeHidden) {
  // The first argument is the program path and is not handed on. In the last row --background
  // stands before --flag but comes out after it: an existing one is not kept in place and one is
  // placed at the end, without a duplicate.
  const Case table[] = {
      {{"Quillmere.exe"}, std::nullopt, "/P /R /UPDATE /ARGS", R"(LAUNCHAPPARGS="")"},
      {{"Quillmere.exe", "--background"},
       std::nullopt,
       R"(/P /R /UPDATE /ARGS "--background")",
       R"(LAUNCHAPPARGS="--background")"},
      {{"Quillmere.exe"}, true, R"(/P /R /UPDATE /ARGS "--background")", R"(LAUNCHAPPARGS="--background")"},
      {{"Quillmere.exe"}, false, "/P /R /UPDATE /ARGS", R"(LAUNCHAPPARGS="")"},
      {{"Quillmere.exe", "--background"}, false, "/P /R /UPDATE /ARGS", R"(LAUNCHAPPARGS="")"},
      {{"Quillmere.exe", "--background", "--flag"},
       true,
       R"(/P /R /UPDATE /ARGS "--flag --background")",
       R"(LAUNCHAPPARGS="--flag --background")"},
  };
  for (const auto& [arguments, hidden, nsis, msiArguments] : table) {
    for (const bool msi : {false, true}) {
      // A new system for each combination keeps the parameters of an earlier launch from
      // satisfying a later check.
      test::FakeInstallSystem system;
      Update update;
      update.version = "1.0.1";
      update.applicationName = "Quillmere";
      update.arguments = arguments;
      int asked = 0;
      if (hidden) {
        update.windowHidden = [&asked, value = *hidden] {
          ++asked;
          return value;
        };
      }
      // The fake's endProcess only logs, so install() returns here and the launched parameters can
      // be read.
      ASSERT_TRUE(WindowsInstaller(system).install(msi ? msiPackage : nsisPackage, update));
      const std::string where = ::testing::PrintToString(arguments) +
                                " hidden=" + (hidden ? std::to_string(*hidden) : "unset") + (msi ? " msi" : " nsis");
      if (msi) {
        // The MSI parameters begin with the package path and mode switches, so only their end is
        // compared; the NSIS text is compared whole.
        EXPECT_TRUE(system.launchedParameters.ends_with(msiArguments)) << system.launchedParameters << " " << where;
      } else {
        EXPECT_EQ(system.launchedParameters, nsis) << where;
      }
      // The window state must be read exactly once per installation, so that a single answer
      // governs the arguments.
      EXPECT_EQ(asked, hidden ? 1 : 0) << where;
    }
  }
}

}  // namespace
}  // namespace qm::update
