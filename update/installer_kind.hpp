// The kind of installer this executable is distributed with, read from a
// build marker that packaging tools can find and rewrite in the binary.
#pragma once

#include <optional>
#include <string_view>

namespace qm::update {

enum class InstallerKind { Deb, Rpm, AppImage, Msi, Nsis, MachineMsi };

// A fixed 27-character ASCII text whose last three characters are the code.
inline constexpr std::string_view installerMarkerPrefix = "quillmere-bundle-marker-";
inline constexpr std::size_t installerMarkerLength = 27;

// DEB, RPM, APP, MSI, NSS, MSM (the machine-wide MSI); anything else (or a marker of the wrong length)
// names no kind.
[[nodiscard]] std::optional<InstallerKind> installerKindFromMarker(std::string_view marker);

// The marker compiled into this executable, read at run time so a rewritten
// binary is honoured.
[[nodiscard]] std::optional<InstallerKind> currentInstallerKind();

// "deb", "rpm", "appimage", "msi", "nsis", "msi-machine".
[[nodiscard]] std::string_view installerKindName(InstallerKind kind);

// Whether an installation of this kind replaces itself with a newer
// release. A machine-wide installation does not: it lives in Program Files,
// which the standard user running it cannot write, and its administrators
// roll out the next release with their own package.
[[nodiscard]] bool installerKindUpdatesItself(InstallerKind kind);

}  // namespace qm::update
