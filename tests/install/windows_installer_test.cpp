/*
 * Runs WindowsInstaller against a fake system that records created files and folders, the launched
 * command line and an ordered list of events. The fixture holds that system and the Update to
 * install; tests change either one and then call install. A successful run writes the package
 * below a freshly named temporary folder, holds the installer file, runs the pre-exit hook,
 * launches, exits and releases. The refusal tests check how far a run got: an empty event list
 * means that nothing was held or started, an empty creation order that nothing was written.
 */
#include "update/install/windows_installer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/install/fake_install_system.hpp"
#include "tests/install/zip_fixtures.hpp"
#include "text/file_path.hpp"
#include "update/install/package_kind.hpp"

namespace qm::update {
namespace {

using test::FakeInstallSystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Carries the MZ start of a Windows executable, which is enough for it to be taken as an NSIS
// installer.
const std::vector<std::uint8_t> nsisPackage = bytesOf("MZ\x90\x00 nsis installer");
// Its first seven bytes alone form one of the refused packages further down, so a signature cut
// short must not pass as an MSI.
const std::vector<std::uint8_t> msiPackage = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00, 0x3E};

// Each test gets a fresh fixture. Tests that loop over cases replace system themselves when they
// need the first folder name or an empty event list again.
class WindowsInstallerTest : public ::testing::Test {
 protected:
  // The first argument is the program's own path, which the installer must not hand on. The hook
  // logs into the same list as the system, so its place between "hold" and "launch" can be
  // checked. It captures the fixture, not the fake, and stays valid when a test assigns a new
  // FakeInstallSystem to system.
  WindowsInstallerTest() {
    update.version = "1.0.1";
    update.applicationName = "Quillmere";
    update.arguments = {"C:\\Apps\\Quillmere.exe"};
    update.preExitHook = [this] { system.events.emplace_back("hook"); };
  }

  // Builds a new WindowsInstaller for every call, so anything carried from one call to the next
  // lives in system or update.
  std::expected<void, UpdateError> install(std::span<const std::uint8_t> package) {
    return WindowsInstaller(system).install(package, update);
  }

  // The folder a fresh fake creates first: randomByte 0 gives "AAAAAA".
  std::string firstFolder() const { return text::joinPath(system.temp, "Quillmere-1.0.1-updater-AAAAAA"); }

  // Both lists keep growing until system is replaced, so one call after a loop covers every pass
  // of it.
  void expectNothingHappened() const {
    EXPECT_THAT(system.creationOrder, IsEmpty());
    EXPECT_THAT(system.events, IsEmpty());
  }

  FakeInstallSystem system;
  Update update;
};

TEST_F(WindowsInstallerTest, WritesAndStartsAnNsisInstallerInEveryMode) {
  // The case without a mode has to come first: the loop only ever sets update.windows and does not
  // clear it, so later in the list it would run with the previous case's settings.
  const std::vector<std::pair<std::optional<InstallMode>, std::string>> cases{
      {std::nullopt, "/P /R /UPDATE /ARGS"},  // no windows section: passive
      {InstallMode::Passive, "/P /R /UPDATE /ARGS"},
      {InstallMode::Quiet, "/S /R /UPDATE /ARGS"},
      {InstallMode::BasicUi, "/UPDATE /ARGS"},
  };
  for (const auto& [mode, parameters] : cases) {
    // Restarts the random bytes and the event list, so each mode gets the AAAAAA folder and its
    // own five events.
    system = FakeInstallSystem{};
    if (mode) update.windows = WindowsInstallSettings{*mode, {}};
    ASSERT_TRUE(install(nsisPackage));
    const auto installer = text::joinPath(firstFolder(), "Quillmere-1.0.1-installer.exe");
    EXPECT_EQ(system.files.at(installer), nsisPackage);
    EXPECT_EQ(system.launchedProgram, installer);
    EXPECT_EQ(system.launchedParameters, parameters);
    // The file is held before the hook runs and released after the launch, so it stays held while
    // the installer is being started. The exit event comes only after a successful launch.
    EXPECT_THAT(system.events, ElementsAre("hold", "hook", "launch", "exit 0", "release"));
  }
}

TEST_F(WindowsInstallerTest, PassesOwnArgumentsWithoutTheProgramPath) {
  update.arguments = {"C:\\Apps\\Quillmere.exe", "C:\\My Files\\x.txt", "--flag"};
  update.windows = WindowsInstallSettings{InstallMode::Passive, {"/D=C:\\Apps"}};
  ASSERT_TRUE(install(nsisPackage));
  // The path with a space gets quotes of its own, written as %22 because the whole list already
  // stands in quotes after /ARGS. "--flag" needs none. The configured installer arguments follow
  // last, outside those quotes.
  EXPECT_EQ(system.launchedParameters, R"(/P /R /UPDATE /ARGS "%22C:\My Files\x.txt%22 --flag" /D=C:\Apps)");
}

TEST_F(WindowsInstallerTest, StartsAnMsiPackageThroughMsiexec) {
  // With this variable set, msiexec is started by its full path under System32 and not by its bare
  // name.
  system.environment["SYSTEMROOT"] = "C:\\Windows";
  ASSERT_TRUE(install(msiPackage));
  const auto package = text::joinPath(firstFolder(), "Quillmere-1.0.1-installer.msi");
  EXPECT_EQ(system.files.at(package), msiPackage);
  EXPECT_EQ(system.launchedProgram, R"(C:\Windows\System32\msiexec.exe)");
  // The program path is the only argument, so nothing is left to pass on and LAUNCHAPPARGS is an
  // empty quoted value. The package path is quoted as well, since a temporary folder may contain
  // spaces.
  EXPECT_EQ(system.launchedParameters,
            "/i \"" + package + R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
  EXPECT_THAT(system.events, ElementsAre("hold", "hook", "launch", "exit 0", "release"));
}

TEST_F(WindowsInstallerTest, FallsBackToTheBareMsiexecWithoutSystemRoot) {
  update.arguments = {"Quillmere.exe", "hello world"};
  ASSERT_TRUE(install(msiPackage));
  EXPECT_EQ(system.launchedProgram, "msiexec.exe");
  // The argument has a space and is first quoted as "hello world". Inside the quoted property
  // value each of these quotes is doubled, and the property's own quote makes three at either end.
  EXPECT_THAT(system.launchedParameters, HasSubstr(R"(LAUNCHAPPARGS="""hello world""")"));
}

TEST_F(WindowsInstallerTest, RefusesUnknownPackagesBeforeTouchingAnything) {
  // Near misses of the accepted signatures: no bytes at all, half of MZ, a ZIP central header
  // where a local header belongs, the spanned-archive marker followed by 03 05 and not 03 04, the
  // MSI signature without its eighth byte, and a shell script.
  const std::vector<std::vector<std::uint8_t>> packages{{},
                                                        bytesOf("M"),
                                                        bytesOf("PK\x01\x02 central header first"),
                                                        bytesOf("PK00PK\x03\x05"),
                                                        {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A},
                                                        bytesOf("#!/bin/sh\n")};
  for (const auto& package : packages) {
    auto installed = install(package);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, UpdateErrorKind::PackageFormat);
    EXPECT_EQ(installed.error().message, "invalid updater binary format");
  }
  expectNothingHappened();
}

// A failed launch must not end the application, so "exit 0" is absent, yet the held file is still
// released. The hook has already run by then, so it must tolerate the application living on.
TEST_F(WindowsInstallerTest, KeepsRunningWhenTheInstallerCannotBeStarted) {
  system.launchError = "The system cannot find the file specified.";
  auto installed = install(nsisPackage);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().kind, UpdateErrorKind::Launch);
  EXPECT_THAT(installed.error().message, HasSubstr("The system cannot find the file specified."));
  EXPECT_THAT(system.events, ElementsAre("hold", "hook", "launch", "release"));
}

TEST_F(WindowsInstallerTest, DrawsAnotherFolderNameWhenTheFirstIsTaken) {
  // The first draw yields AAAAAA, which now exists. The fake's next draw yields BBBBBB, and the
  // installer has to end up in that folder.
  system.folders.insert(firstFolder());
  ASSERT_TRUE(install(nsisPackage));
  EXPECT_TRUE(system.files.contains(
      text::joinPath(text::joinPath(system.temp, "Quillmere-1.0.1-updater-BBBBBB"), "Quillmere-1.0.1-installer.exe")));
}

TEST_F(WindowsInstallerTest, GivesUpAfterEveryDrawnNameWasTaken) {
  system.folders.insert(firstFolder());
  // Every draw now repeats AAAAAA, so each attempt to create the folder collides. The installer
  // stops after 65536 attempts with TempName and does not loop forever; nothing has been held or
  // started at that point.
  system.freezeRandom = true;
  auto installed = install(nsisPackage);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().kind, UpdateErrorKind::TempName);
  EXPECT_EQ(system.createFolderCalls, 65536);
  EXPECT_THAT(system.events, IsEmpty());
}

// There are 62 letters and digits, and 4 * 62 = 248, so bytes 0 to 247 fall evenly on them. The
// eight values left over would give eight characters a fifth chance each.
TEST_F(WindowsInstallerTest, FolderNamesUseSixLettersOrDigitsWithoutBias) {
  // Bytes 248..255 would favour the first eight letters, so they are drawn again.
  system.randomByte = 250;
  ASSERT_TRUE(install(nsisPackage));
  // One folder and one installer file: the skipped bytes must not leave folders of their own
  // behind.
  ASSERT_EQ(system.creationOrder.size(), 2U);
  // 250..255 are skipped; 0 then maps to "A".
  EXPECT_EQ(system.creationOrder[0], firstFolder());
}

// Version and application name both become part of the folder and file names, so separators, "..",
// a colon or an empty version must be refused before any path is built from them.
TEST_F(WindowsInstallerTest, RefusesVersionsThatWouldLeaveTheTemporaryFolder) {
  for (const std::string version : {"../x", "1.0.0/../../evil", "1.0.0\\..\\x", "..", "", "1.0.0:x"}) {
    update.version = version;
    auto installed = install(nsisPackage);
    ASSERT_FALSE(installed) << version;
    EXPECT_EQ(installed.error().kind, UpdateErrorKind::Version) << version;
  }
  update.version = "1.0.1";
  update.applicationName = "..\\Quillmere";
  // The version is valid again here, so this refusal can only come from the application name. Its
  // error kind is left open.
  EXPECT_FALSE(install(nsisPackage));
  expectNothingHappened();
}

// The system's own error text has to reach the caller unchanged, both when writing the file fails
// and when the temporary folder cannot be found.
TEST_F(WindowsInstallerTest, ReportsSystemFailuresWithTheirText) {
  system.failWrites = true;
  auto unwritten = install(nsisPackage);
  ASSERT_FALSE(unwritten);
  EXPECT_EQ(unwritten.error().kind, UpdateErrorKind::Io);
  EXPECT_EQ(unwritten.error().message, "There is not enough space on the disk.");

  // A second fake keeps the write failure out of this half. The hook still logs to the fixture's
  // system, so both event lists must be empty to show that neither a hook nor a launch happened.
  FakeInstallSystem noTemp;
  noTemp.temporaryFolderError = "Access is denied.";
  auto missing = WindowsInstaller(noTemp).install(nsisPackage, update);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Access is denied.");
  EXPECT_THAT(system.events, IsEmpty());
  EXPECT_THAT(noTemp.events, IsEmpty());
}

// Returns a copy of the named fixture; at() throws for a name that does not exist, so a misspelt
// one fails the test.
std::vector<std::uint8_t> zip(const std::string& name) { return test::zipFixtures().at(name); }

// Every entry is extracted, not just the installer, and docs becomes a folder of its own. The
// extracted Setup.exe is then started exactly like a bare NSIS package, passive by default.
TEST_F(WindowsInstallerTest, ExtractsAZipAndStartsItsInstaller) {
  const auto package = zip("stored_installer");
  ASSERT_TRUE(install(package));
  const auto folder = firstFolder();
  EXPECT_EQ(system.launchedProgram, text::joinPath(folder, "Setup.exe"));
  EXPECT_EQ(system.launchedParameters, "/P /R /UPDATE /ARGS");
  EXPECT_EQ(system.files.at(text::joinPath(folder, "readme.txt")), bytesOf("hello\n"));
  EXPECT_EQ(system.files.at(text::joinPath(folder, "docs/guide.txt")), bytesOf("guide\n"));
  EXPECT_TRUE(system.folders.contains(text::joinPath(folder, "docs")));
  EXPECT_THAT(system.events, ElementsAre("hold", "hook", "launch", "exit 0", "release"));
}

// What is held until the installer starts must be what was written: a file
// changed in between (by another process) starts nothing.
TEST_F(WindowsInstallerTest, StartsNothingWhenTheInstallerChangedBeforeItWasHeld) {
  // Covers both ways an installer file comes to be: written directly and extracted from a ZIP.
  for (const auto& package : {nsisPackage, zip("stored_installer")}) {
    system = FakeInstallSystem{};
    // Flips one bit of the last byte, so the size stays the same and only a comparison of the
    // contents can notice the change.
    system.beforeHold = [this](const std::string& path) { system.files.at(path).back() ^= 1; };
    auto installed = install(package);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, UpdateErrorKind::Io);
    EXPECT_EQ(installed.error().message, "the installer file changed after it was written");
    EXPECT_THAT(system.events, IsEmpty());
  }
}

// Order alone decides, with no preference for either type: the same archive gives Setup.msi as
// listed and Setup.exe when the listing is reversed. With a single installer the direction makes
// no difference.
TEST_F(WindowsInstallerTest, TakesTheFirstInstallerTheListingGives) {
  struct Case {
    std::string fixture;
    bool reverse;
    std::string installer;
  };
  const std::vector<Case> cases{{"msi_then_exe", false, "Setup.msi"},
                                {"msi_then_exe", true, "Setup.exe"},
                                {"exe_then_msi", false, "Setup.exe"},
                                {"msi_only", false, "Product.msi"},
                                {"msi_only", true, "Product.msi"}};
  for (const auto& [fixture, reverse, installer] : cases) {
    system = FakeInstallSystem{};
    system.reverseListing = reverse;
    const auto package = zip(fixture);
    ASSERT_TRUE(install(package)) << fixture;
    const std::string path = text::joinPath(firstFolder(), installer);
    if (installer.ends_with(".msi")) {
      // SYSTEMROOT is not set in the fresh fake, hence the bare program name.
      EXPECT_EQ(system.launchedProgram, "msiexec.exe") << fixture;
      EXPECT_THAT(system.launchedParameters, HasSubstr("/i \"" + path + "\" /passive")) << fixture;
    } else {
      EXPECT_EQ(system.launchedProgram, path) << fixture;
    }
  }
}

// A signature that names its file vouches for the package's kind: the
// release's MSI offered under the NSIS entry (or the reverse) starts nothing.
TEST_F(WindowsInstallerTest, ASignedFileMustBeThePackagesKindAndTheInstallations) {
  // Without a refusal the case must install; otherwise the text is the complete expected message.
  struct Case {
    std::string what;
    std::vector<std::uint8_t> package;
    std::optional<std::string> signedFile;
    std::optional<InstallerKind> installation;
    std::optional<std::string> refusal;
  };
  // Two checks are told apart by their messages. The signed name must equal the one expected for
  // this package and version, and the kind must match the installation. "bytes of another kind"
  // breaks both rules and expects the name's message, so the name is checked first. With no signed
  // file an MSI may go to an NSIS installation, and with an unknown installation kind only the
  // name counts.
  const std::vector<Case> cases{
      {"NSIS setup", nsisPackage, "Quillmere-1.0.1-setup.exe", InstallerKind::Nsis, std::nullopt},
      {"MSI", msiPackage, "Quillmere-1.0.1.msi", InstallerKind::Msi, std::nullopt},
      {"ZIP of the setup", zip("stored_installer"), "Quillmere-1.0.1-setup.exe.zip", InstallerKind::Nsis, std::nullopt},
      {"installation of unknown kind", nsisPackage, "Quillmere-1.0.1-setup.exe", std::nullopt, std::nullopt},
      {"no file named", msiPackage, std::nullopt, InstallerKind::Nsis, std::nullopt},
      {"MSI under the NSIS entry", msiPackage, "Quillmere-1.0.1.msi", InstallerKind::Nsis,
       "the package is an MSI, but this installation came from the nsis installer"},
      {"setup under the MSI entry", nsisPackage, "Quillmere-1.0.1-setup.exe", InstallerKind::Msi,
       "the package is an NSIS setup, but this installation came from the msi installer"},
      {"setup to a deb installation", nsisPackage, "Quillmere-1.0.1-setup.exe", InstallerKind::Deb,
       "the package is an NSIS setup, but this installation came from the deb installer"},
      {"bytes of another kind", msiPackage, "Quillmere-1.0.1-setup.exe", InstallerKind::Nsis,
       "the signature names the file Quillmere-1.0.1-setup.exe, but the package is an MSI (Quillmere-1.0.1.msi)"},
      {"another version's name", nsisPackage, "Quillmere-1.0.0-setup.exe", InstallerKind::Nsis,
       "the signature names the file Quillmere-1.0.0-setup.exe, but the package is an NSIS setup "
       "(Quillmere-1.0.1-setup.exe)"},
      {"ZIP signed as the bare setup", zip("stored_installer"), "Quillmere-1.0.1-setup.exe", InstallerKind::Nsis,
       "the signature names the file Quillmere-1.0.1-setup.exe, but the package is a ZIP of an NSIS setup "
       "(Quillmere-1.0.1-setup.exe.zip)"},
      {"ZIP of an MSI to an NSIS installation", zip("msi_only"), "Quillmere-1.0.1.msi.zip", InstallerKind::Nsis,
       "the package is a ZIP of an MSI, but this installation came from the nsis installer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    system = FakeInstallSystem{};
    // Both fields are assigned on every pass, empty ones included, so no case inherits the
    // signature or kind of the one before.
    update.signedFile = c.signedFile;
    update.installerKind = c.installation;
    const auto installed = install(c.package);
    if (!c.refusal) {
      EXPECT_TRUE(installed) << installed.error().message;
      EXPECT_THAT(system.events, ElementsAre("hold", "hook", "launch", "exit 0", "release"));
      continue;
    }
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, UpdateErrorKind::SignedFile);
    EXPECT_EQ(installed.error().message, *c.refusal);
    EXPECT_THAT(system.events, IsEmpty());
    // A plain installer is refused before anything is written.
    if (detectPackageKind(c.package) != PackageKind::Zip) {
      // For a ZIP nothing is asserted about created files, only that no event was recorded.
      EXPECT_THAT(system.creationOrder, IsEmpty());
    }
  }
}

// The archive itself opens, but none of its entries counts as an installer. Only the events are
// checked, so this makes no promise that the temporary folder stays empty.
TEST_F(WindowsInstallerTest, RefusesArchivesWithoutATopLevelInstaller) {
  for (const char* fixture : {"subfolder_only", "uppercase_only"}) {
    system = FakeInstallSystem{};
    const auto package = zip(fixture);
    auto installed = install(package);
    ASSERT_FALSE(installed) << fixture;
    EXPECT_EQ(installed.error().kind, UpdateErrorKind::InstallerNotFound);
    EXPECT_EQ(installed.error().message, "binary for the current target not found in the archive");
    EXPECT_THAT(system.events, IsEmpty());
  }
}

// One bad entry refuses the whole archive, and this must be known before the first file is
// written. The system is not replaced between fixtures, so the check at the end covers all of
// them.
TEST_F(WindowsInstallerTest, WritesNothingForAnArchiveItRefuses) {
  for (const char* fixture :
       {"deflated", "encrypted", "truncated", "crc_mismatch", "unsafe_parent", "unsafe_nested_parent",
        "unsafe_absolute", "unsafe_drive", "unsafe_backslash", "unsafe_device", "unsafe_stream"}) {
    const auto package = zip(fixture);
    auto installed = install(package);
    ASSERT_FALSE(installed) << fixture;
    EXPECT_EQ(installed.error().kind, UpdateErrorKind::Archive) << fixture;
  }
  expectNothingHappened();
}

}  // namespace
}  // namespace qm::update
