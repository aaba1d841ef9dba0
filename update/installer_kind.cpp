/*
 * Turns the marker's last three characters into an installer kind, and a kind into its name and
 * update rule. The marker in the binary is copied first and then takes the same path as a marker
 * passed in by a caller.
 */
#include "update/installer_kind.hpp"

#include <array>

#include "update/installer_marker.hpp"

namespace qm::update {

std::optional<InstallerKind> installerKindFromMarker(std::string_view marker) {
  if (marker.size() != installerMarkerLength) return std::nullopt;
  // The code starts at index 24 (27 - 3), which the length check above keeps in range. The
  // comparisons are case-sensitive: "deb" names no kind.
  const std::string_view code = marker.substr(installerMarkerLength - 3);
  if (code == "DEB") return InstallerKind::Deb;
  if (code == "RPM") return InstallerKind::Rpm;
  if (code == "APP") return InstallerKind::AppImage;
  if (code == "MSI") return InstallerKind::Msi;
  if (code == "NSS") return InstallerKind::Nsis;
  if (code == "MSM") return InstallerKind::MachineMsi;
  return std::nullopt;
}

std::optional<InstallerKind> currentInstallerKind() {
  // Read byte by byte through a volatile view so the compiler cannot fold
  // the check into a constant: the bytes in the image decide.
  std::array<char, installerMarkerLength> copy{};
  const volatile char* bytes = installerMarker;
  for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = bytes[i];
  return installerKindFromMarker(std::string_view(copy.data(), copy.size()));
}

std::string_view installerKindName(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::Deb: return "deb";
    case InstallerKind::Rpm: return "rpm";
    case InstallerKind::AppImage: return "appimage";
    case InstallerKind::Msi: return "msi";
    case InstallerKind::Nsis: return "nsis";
    case InstallerKind::MachineMsi: return "msi-machine";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "unknown";
}

bool installerKindUpdatesItself(InstallerKind kind) { return kind != InstallerKind::MachineMsi; }

}  // namespace qm::update
