// Recognising an update package from its first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::update {

enum class PackageKind { Zip, Nsis, Msi };

// Tested in order: a ZIP local header, end-of-directory or spanning
// signature (or the 8-byte spanned-archive marker), then "MZ", then the
// Compound File signature of an MSI package. Nothing when none matches.
[[nodiscard]] std::optional<PackageKind> detectPackageKind(std::span<const std::uint8_t> package);

// The file name a release gives its installer of this kind (NSIS or MSI):
// "Quillmere-1.2.3-setup.exe", "Quillmere-1.2.3.msi".
[[nodiscard]] std::string releasePackageName(std::string_view applicationName, std::string_view version,
                                             PackageKind installerKind);

}  // namespace qm::update
