// The Win32 realisation of the installation's system services.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "update/install/install_system.hpp"

namespace qm::platform::win32 {

// The security descriptor the update's working folder is created with. Its
// DACL has two entries, both inherited by files and folders created inside
// (OI|CI): full control for the user, and read access (FILE_GENERIC_READ)
// for LocalSystem, since msiexec hands an MSI package to the Windows
// Installer service, which opens it as LocalSystem; without that entry the
// installation fails with error 2203, "cannot open database file". Nobody
// else gets an entry, and the DACL is protected (SE_DACL_PROTECTED), so
// nothing the temporary folder grants is inherited. In SDDL:
//   D:P(A;OICI;FA;;;<user SID>)(A;OICI;FR;;;SY)
// Absolute form: `descriptor` points into `user`, `system` and `acl`, so
// the object is never copied or moved.
struct WorkingFolderSecurity {
  WorkingFolderSecurity() = default;
  WorkingFolderSecurity(const WorkingFolderSecurity&) = delete;
  WorkingFolderSecurity& operator=(const WorkingFolderSecurity&) = delete;

  std::vector<std::uint8_t> user;    // TOKEN_USER of the process token
  std::vector<std::uint8_t> system;  // the LocalSystem SID
  std::vector<std::uint8_t> acl;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};
};

[[nodiscard]] std::expected<std::unique_ptr<WorkingFolderSecurity>, update::OsError> workingFolderSecurity();

[[nodiscard]] std::unique_ptr<update::InstallSystem> makeInstallSystem();

}  // namespace qm::platform::win32
