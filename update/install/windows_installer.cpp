/*
 * Turns the bytes of a package into a started installer. Both public methods go through
 * placeAndHold, which detects the kind, writes the installer into a new working folder and opens
 * it held against changes. They then build a command line and either launch at once and end the
 * process, or store program, parameters and hold in an object whose start() launches later. The
 * hold has to last until the launch, so it travels with what is to be launched. The package bytes
 * are only borrowed and must stay alive until holdFile has compared them with the file.
 */
#include "update/install/windows_installer.hpp"

#include <algorithm>
#include <set>

#include "shell/background_window.hpp"
#include "text/file_path.hpp"
#include "update/install/command_line.hpp"
#include "update/install/package_kind.hpp"
#include "update/install/working_folder.hpp"
#include "update/install/zip_reader.hpp"

namespace qm::update {
namespace {

struct InstallerFile {
  std::string path;  // UTF-8
  PackageKind kind;
  // A view of the package itself or of one archive entry's data, not a copy.
  std::span<const std::uint8_t> bytes;  // what was written there
};

std::unexpected<UpdateError> osFailure(const OsError& error) {
  return std::unexpected(UpdateError{UpdateErrorKind::Io, error.message});
}

// Writes the entries in archive order below folder, which must exist already, and stops at the
// first failure.
std::expected<void, UpdateError> extract(InstallSystem& system, const ZipArchive& archive, const std::string& folder) {
  std::set<std::string> created;
  auto createOnce = [&](const std::string& relative) -> std::expected<void, UpdateError> {
    // Saves a second call for a folder that several entries share. Spellings that differ only in
    // case, such as "Docs" and "docs", are separate keys here; where the system treats them as
    // one, createFolder answers false for the second, which counts as success.
    if (!created.insert(relative).second) return {};
    if (auto made = system.createFolder(text::joinPath(folder, relative)); !made) return osFailure(made.error());
    return {};
  };
  for (const auto& entry : archive.entries()) {
    // Parents first: archives need not list their folders.
    for (std::size_t slash = entry.path.find('/'); slash != std::string::npos;
         slash = entry.path.find('/', slash + 1)) {
      // For "a/b/c.txt" this makes "a" and then "a/b"; the last component is left to the branches
      // below.
      if (auto made = createOnce(entry.path.substr(0, slash)); !made) return made;
    }
    if (entry.isDirectory) {
      if (auto made = createOnce(entry.path); !made) return made;
    } else if (auto written = system.writeNewFile(text::joinPath(folder, entry.path), entry.data); !written) {
      return osFailure(written.error());
    }
  }
  return {};
}

// The first top-level file, in listing order, whose extension is exactly
// "exe" or "msi", with the archive's bytes for it.
std::expected<InstallerFile, UpdateError> findInstaller(InstallSystem& system, const ZipArchive& archive,
                                                        const std::string& folder) {
  auto listing = system.listFolder(folder);
  if (!listing) return osFailure(listing.error());
  for (const auto& entry : *listing) {
    const std::size_t dot = entry.name.rfind('.');
    // A dot at position 0, as in ".exe", starts a name that has no extension.
    if (entry.isDirectory || dot == std::string::npos || dot == 0) continue;
    const std::string_view extension = std::string_view(entry.name).substr(dot + 1);
    if (extension != "exe" && extension != "msi") continue;
    // The listing yields only a name, so the bytes are taken from the archive; holdFile can then
    // compare the file with what the package contained. A top-level entry's path has no slash and
    // therefore equals the listed name.
    const auto written = std::ranges::find(archive.entries(), entry.name, &ZipEntry::path);
    if (written == archive.entries().end()) break;  // not ours: the folder is not as it was written
    return InstallerFile{text::joinPath(folder, entry.name), extension == "exe" ? PackageKind::Nsis : PackageKind::Msi,
                         written->data};
  }
  // The break above ends here too: a candidate the archive does not know stops the search instead
  // of being skipped.
  return std::unexpected(UpdateError{UpdateErrorKind::InstallerNotFound, std::string(installerNotFoundMessage)});
}

std::string_view describe(PackageKind installerKind, bool zipped) {
  if (installerKind == PackageKind::Nsis) return zipped ? "a ZIP of an NSIS setup" : "an NSIS setup";
  return zipped ? "a ZIP of an MSI" : "an MSI";
}

// A signature that names its file vouches for the kind of package too: the
// file must be the one the release names for a package of this installer
// kind and version (in its ZIP form when zipped), and the kind must be the
// one this installation came from. Otherwise a server could offer a
// release's validly signed MSI under the NSIS entry, or the reverse, and
// switch the installation to the other installer.
std::expected<void, UpdateError> checkSignedPackage(const Update& update, PackageKind installerKind, bool zipped) {
  if (!update.signedFile) return {};
  // For "Quillmere", version 1.2.3 and a zipped MSI this gives "Quillmere-1.2.3.msi.zip".
  const std::string expected =
      releasePackageName(update.applicationName, update.version, installerKind) + (zipped ? ".zip" : "");
  if (*update.signedFile != expected) {
    return std::unexpected(UpdateError{UpdateErrorKind::SignedFile,
                                       "the signature names the file " + *update.signedFile + ", but the package is " +
                                           std::string(describe(installerKind, zipped)) + " (" + expected + ")"});
  }
  if (!update.installerKind) return {};
  // The two enumerations are different types, so the matching pairs are spelled out.
  const bool sameKind = (*update.installerKind == InstallerKind::Nsis && installerKind == PackageKind::Nsis) ||
                        (*update.installerKind == InstallerKind::Msi && installerKind == PackageKind::Msi);
  if (sameKind) return {};
  return std::unexpected(UpdateError{UpdateErrorKind::SignedFile,
                                     "the package is " + std::string(describe(installerKind, zipped)) +
                                         ", but this installation came from the " +
                                         std::string(installerKindName(*update.installerKind)) + " installer"});
}

// Writes the installer to disk and reports its path, kind and bytes; holding it is left to
// placeAndHold. For a ZIP the reported kind is that of the file found inside, so the result is
// Nsis or Msi and later code need not consider Zip.
std::expected<InstallerFile, UpdateError> placeInstaller(InstallSystem& system, std::span<const std::uint8_t> package,
                                                         PackageKind kind, const Update& update) {
  if (kind == PackageKind::Zip) {
    // The whole archive is checked before anything is created on disk.
    auto archive = ZipArchive::open(package);
    if (!archive) return std::unexpected(UpdateError{UpdateErrorKind::Archive, archive.error().message});
    auto folder = createWorkingFolder(system, update.applicationName, update.version);
    if (!folder) return std::unexpected(folder.error());
    if (auto extracted = extract(system, *archive, *folder); !extracted) return std::unexpected(extracted.error());
    auto found = findInstaller(system, *archive, *folder);
    if (!found) return found;
    // The installer's kind is known only once the file inside the archive has been found, so this
    // check cannot come before the extraction.
    if (auto allowed = checkSignedPackage(update, found->kind, true); !allowed) return std::unexpected(allowed.error());
    return found;
  }
  // Refused before anything is written.
  if (auto allowed = checkSignedPackage(update, kind, false); !allowed) return std::unexpected(allowed.error());
  auto folder = createWorkingFolder(system, update.applicationName, update.version);
  if (!folder) return std::unexpected(folder.error());
  // createWorkingFolder has accepted the application name and the version by now, so neither can
  // hold a separator that would lead out of the folder.
  const std::string name =
      update.applicationName + "-" + update.version + "-installer" + (kind == PackageKind::Nsis ? ".exe" : ".msi");
  InstallerFile file{text::joinPath(*folder, name), kind, package};
  if (auto written = system.writeNewFile(file.path, package); !written) return osFailure(written.error());
  return file;
}

// The installer in its working folder, held as verified: from here until
// it has started, nobody may change, delete or rename it.
struct HeldInstaller {
  InstallerFile file;
  std::unique_ptr<HeldFile> held;
};

std::expected<HeldInstaller, UpdateError> placeAndHold(InstallSystem& system, std::span<const std::uint8_t> package,
                                                       const Update& update) {
  const auto kind = detectPackageKind(package);
  if (!kind) return std::unexpected(UpdateError{UpdateErrorKind::PackageFormat, std::string(invalidPackageMessage)});
  auto installer = placeInstaller(system, package, *kind, update);
  if (!installer) return std::unexpected(installer.error());
  // writeNewFile closes the file, which leaves a moment in which it could be changed. Comparing
  // the contents again under the hold makes sure that what is launched is what was written.
  auto held = system.holdFile(installer->path, installer->bytes);
  if (!held) return osFailure(held.error());
  return HeldInstaller{std::move(*installer), std::move(*held)};
}

// Shared by the immediate and the exit path. Quoting must already be done by whoever built the
// list, because joining only puts spaces between the items.
std::expected<void, UpdateError> launchInstaller(InstallSystem& system, const std::string& program,
                                                 const std::vector<std::string>& parameters) {
  if (auto launched = system.launch(program, joinParameters(parameters)); !launched) {
    return std::unexpected(UpdateError{UpdateErrorKind::Launch,
                                       "failed to start the installer " + program + ": " + launched.error().message});
  }
  return {};
}

// Carries a prepared installation from prepareForExit to the program's end. The hold lasts as long
// as the object, so start() launches the same file that was verified. The InstallSystem is
// borrowed and must outlive it.
class HeldExitInstall final : public PendingInstall {
 public:
  HeldExitInstall(InstallSystem& system, std::unique_ptr<HeldFile> held, std::string program,
                  std::vector<std::string> parameters)
      : system_(system), held_(std::move(held)), program_(std::move(program)), parameters_(std::move(parameters)) {}

  std::expected<void, UpdateError> start() override { return launchInstaller(system_, program_, parameters_); }

 private:
  InstallSystem& system_;
  // Not read anywhere; owning it is what keeps the file from being changed.
  std::unique_ptr<HeldFile> held_;
  std::string program_;
  std::vector<std::string> parameters_;
};

}  // namespace

std::expected<void, UpdateError> WindowsInstaller::install(std::span<const std::uint8_t> package,
                                                           const Update& update) {
  auto installer = placeAndHold(system_, package, update);
  if (!installer) return std::unexpected(installer.error());

  // Without Windows settings the installation runs in passive mode and with no extra installer
  // arguments.
  const InstallMode mode = update.windows ? update.windows->installMode : InstallMode::Passive;
  const std::span<const std::string> installerArguments =
      update.windows ? std::span<const std::string>(update.windows->installerArgs) : std::span<const std::string>{};
  // The first argument is the program path, which is not passed on. The test for empty is needed
  // because subspan(1) on an empty span is undefined.
  std::span<const std::string> ownArguments =
      update.arguments.empty() ? std::span<const std::string>{} : std::span(update.arguments).subspan(1);
  // A program hidden in the background comes back hidden, a shown one shown.
  std::vector<std::string> restart;
  // ownArguments is only a view, so restart, which owns the new strings, is declared outside this
  // block and has to live until the parameters are built.
  if (update.windowHidden) {
    restart = shell::withBackgroundSwitch(ownArguments, update.windowHidden());
    ownArguments = restart;
  }
  const std::string& installerPath = installer->file.path;
  const bool isNsis = installer->file.kind == PackageKind::Nsis;
  const auto parameters = isNsis ? nsisParameters(mode, ownArguments, installerArguments)
                                 : msiParameters(installerPath, mode, ownArguments, installerArguments);

  // endProcess ends the process at once, so the clean-up has to run before it. Failures to place
  // or hold the installer have returned by now and do not trigger the hook.
  if (update.preExitHook) update.preExitHook();
  // An NSIS setup is itself the program to start; an MSI package is opened by msiexec, so its path
  // travels among the parameters instead.
  const std::string program = isNsis ? installerPath : msiexecProgram(system_.environmentVariable("SYSTEMROOT"));
  if (auto launched = launchInstaller(system_, program, parameters); !launched) return launched;
  // The local installer still owns the hold here, so the file stays protected right up to the end
  // of the process.
  system_.endProcess(0);
  return {};
}

std::expected<std::unique_ptr<PendingInstall>, UpdateError> WindowsInstaller::prepareForExit(
    std::span<const std::uint8_t> package, const Update& update) {
  auto installer = placeAndHold(system_, package, update);
  if (!installer) return std::unexpected(installer.error());
  // The install mode and the program's own arguments are the interactive
  // path's: at exit the installer runs silently and restarts nothing.
  const std::span<const std::string> installerArguments =
      update.windows ? std::span<const std::string>(update.windows->installerArgs) : std::span<const std::string>{};
  const bool isNsis = installer->file.kind == PackageKind::Nsis;
  // Looked up now, so that start() has nothing left to do but launch.
  std::string program = isNsis ? installer->file.path : msiexecProgram(system_.environmentVariable("SYSTEMROOT"));
  auto parameters =
      isNsis ? nsisExitParameters(installerArguments) : msiExitParameters(installer->file.path, installerArguments);
  // The installer's path is already part of the program or of the parameters, so only the hold has
  // to move along. Dropping it here would release the file before start().
  return std::make_unique<HeldExitInstall>(system_, std::move(installer->held), std::move(program),
                                           std::move(parameters));
}

}  // namespace qm::update
