// Recognising an update package from its first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qm::update {

enum class PackageKind { Zip, Nsis, Msi };

// Tested in order: a ZIP local header, end-of-directory or spanning
// signature (or the 8-byte spanned-archive marker), then "MZ", then the
// Compound File signature of an MSI package. Nothing when none matches.
[[nodiscard]] std::optional<PackageKind> detectPackageKind(std::span<const std::uint8_t> package);

}  // namespace qm::update
