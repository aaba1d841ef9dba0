// The ZIP reader and extraction, through the Windows installation with an
// in-memory file system: every folder and file created must lie inside the
// one working folder the installation made first.
#include <cstdlib>
#include <filesystem>

#include "tests/install/fake_install_system.hpp"
#include "update/install/windows_installer.hpp"
#include "update/install/zip_reader.hpp"

namespace {

bool inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const auto relative = path.lexically_normal().lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto archive = qm::update::ZipArchive::open(bytes)) {
    for (const auto& entry : archive->entries()) {
      if (!qm::update::checkEntryName(entry.path)) std::abort();
    }
  }
  qm::update::test::FakeInstallSystem system;
  qm::update::Update update;
  update.version = "1.2.3";
  update.applicationName = "Quillmere";
  update.arguments = {"Quillmere.exe"};
  update.preExitHook = [] {};
  qm::update::WindowsInstaller installer(system);
  (void)installer.install(bytes, update);
  if (system.creationOrder.empty()) return 0;
  const std::filesystem::path workingFolder = system.creationOrder.front();
  if (workingFolder.parent_path() != std::filesystem::path(system.temp)) std::abort();
  for (const auto& created : system.creationOrder) {
    if (created != workingFolder && !inside(workingFolder, created)) std::abort();
  }
  return 0;
}
