// The installation held for the program's end on the fake system: placed and
// held like the one at once, but nothing starts until start(), nothing ends
// the process, the installer runs silently and restarts nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/install/fake_install_system.hpp"
#include "tests/install/zip_fixtures.hpp"
#include "text/file_path.hpp"
#include "update/install/command_line.hpp"
#include "update/install/windows_installer.hpp"

namespace qm::update {
namespace {

using test::FakeInstallSystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies each character into one byte, so a string literal can serve as package data.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

const std::vector<std::uint8_t> nsisPackage = bytesOf("MZ\x90\x00 nsis installer");
const std::vector<std::uint8_t> msiPackage = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00, 0x3E};

// GoogleTest builds a new fixture for each test, so every test starts with an empty event log and
// a random byte of zero. The hook captures the fixture, not the fake system's contents, so it
// stays valid when a test assigns a new system to the member.
class ExitInstallerTest : public ::testing::Test {
 protected:
  ExitInstallerTest() {
    update.version = "1.0.1";
    update.applicationName = "Quillmere";
    // Own arguments and a mode that would restart and show progress: the
    // installation at the end takes neither.
    update.arguments = {"C:\\Apps\\Quillmere.exe", "C:\\My Files\\x.txt", "--flag"};
    // Of these two settings only the installer's own argument is expected to survive: the NSIS
    // cases below want "/S /UPDATE /D=C:\Apps", with neither the /P of passive mode nor the /R of
    // a restart.
    update.windows = WindowsInstallSettings{InstallMode::Passive, {"/D=C:\\Apps"}};
    // The hook writes to the same log as the fake's hold and launch. The tests compare that log
    // exactly, so a hook call at any point they check would fail them.
    update.preExitHook = [this] { system.events.emplace_back("hook"); };
    system.environment["SYSTEMROOT"] = "C:\\Windows";
  }

  // The suffix is six times "A" because a fresh fake fills its first random draw with zero bytes.
  // A second draw on the same system gives another name, so this holds only for the first folder.
  std::string firstFolder() const { return text::joinPath(system.temp, "Quillmere-1.0.1-updater-AAAAAA"); }

  FakeInstallSystem system;
  Update update;
};

TEST_F(ExitInstallerTest, HoldsTheInstallerAndStartsItSilentlyWhenAsked) {
  struct Case {
    std::string what;
    std::vector<std::uint8_t> package;
    std::string installer;  // relative to the working folder
    std::string program;    // empty: the installer itself
    std::string parameters;
  };
  const std::vector<Case> cases{
      {"nsis", nsisPackage, "Quillmere-1.0.1-installer.exe", "", R"(/S /UPDATE /D=C:\Apps)"},
      {"zip", test::zipFixtures().at("stored_installer"), "Setup.exe", "", R"(/S /UPDATE /D=C:\Apps)"},
      {"msi", msiPackage, "Quillmere-1.0.1-installer.msi", R"(C:\Windows\System32\msiexec.exe)",
       R"(/i "{path}" /quiet /norestart /D=C:\Apps)"},
  };
  for (const auto& [what, package, installer, program, parameters] : cases) {
    // A new system puts the random byte back to zero, which firstFolder() relies on, and empties
    // the log. It also drops the environment, so SYSTEMROOT has to be set again for the msiexec
    // path.
    system = FakeInstallSystem{};
    system.environment["SYSTEMROOT"] = "C:\\Windows";
    WindowsInstaller windowsInstaller(system);
    auto pending = windowsInstaller.prepareForExit(package, update);
    ASSERT_TRUE(pending) << what;
    const std::string path = text::joinPath(firstFolder(), installer);
    EXPECT_TRUE(system.files.contains(path)) << what;
    // The package is already on disk and held, yet nothing has been launched.
    EXPECT_THAT(system.events, ElementsAre("hold")) << what;

    ASSERT_TRUE((*pending)->start()) << what;
    EXPECT_EQ(system.launchedProgram, program.empty() ? path : program) << what;
    std::string expected = parameters;
    // Only the MSI row carries the placeholder, since its parameters name the package; 6 is the
    // length of "{path}".
    if (const auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
    EXPECT_EQ(system.launchedParameters, expected) << what;
    // Held until the object goes, with the process left running.
    EXPECT_THAT(system.events, ElementsAre("hold", "launch")) << what;
    // Destroying the pending installation destroys the held file, whose destructor logs "release".
    // That it appears only now shows that start() did not let go of the file.
    pending->reset();
    EXPECT_THAT(system.events, ElementsAre("hold", "launch", "release")) << what;
  }
}

// Both refusals must come before the file is held. The log has no entry for file writes, so an
// empty log shows that nothing was held or launched, not that nothing was written.
TEST_F(ExitInstallerTest, RefusesWhatTheInstallationAtOnceRefuses) {
  auto unknown = WindowsInstaller(system).prepareForExit(bytesOf("not a package"), update);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, UpdateErrorKind::PackageFormat);
  EXPECT_THAT(system.events, IsEmpty());

  // A signature naming the MSI may not pass the NSIS setup.
  update.signedFile = "Quillmere-1.0.1.msi";
  auto mismatched = WindowsInstaller(system).prepareForExit(nsisPackage, update);
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().kind, UpdateErrorKind::SignedFile);
  EXPECT_THAT(system.events, IsEmpty());
}

TEST_F(ExitInstallerTest, AnInstallerThatCannotStartIsReported) {
  system.launchError = "The system cannot find the file specified.";
  // The WindowsInstaller is a temporary that is gone before start() runs, so the pending
  // installation must not refer back to it.
  auto pending = WindowsInstaller(system).prepareForExit(nsisPackage, update);
  ASSERT_TRUE(pending);
  auto started = (*pending)->start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, UpdateErrorKind::Launch);
  // The fake logs a launch before it reports the error, so the failed attempt is listed. There is
  // no "release" because the pending object still exists.
  EXPECT_THAT(system.events, ElementsAre("hold", "launch"));
}

// Installer arguments follow the fixed switches in their given order and without added quotes,
// even where they contain a space, as in "/D=C:\Program Files\Q". The MSI path, in contrast, is
// one element with its quotes included.
TEST(ExitCommandLineTest, NoRestartNoOwnArgumentsSilent) {
  const std::vector<std::string> installerArguments{"/D=C:\\Program Files\\Q", "X=1"};
  EXPECT_THAT(nsisExitParameters({}), ElementsAre("/S", "/UPDATE"));
  EXPECT_THAT(nsisExitParameters(installerArguments), ElementsAre("/S", "/UPDATE", "/D=C:\\Program Files\\Q", "X=1"));
  EXPECT_THAT(msiExitParameters("C:\\T\\a b.msi", {}), ElementsAre("/i", "\"C:\\T\\a b.msi\"", "/quiet", "/norestart"));
}

}  // namespace
}  // namespace qm::update
