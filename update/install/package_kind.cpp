/*
 * Tells package formats apart by their leading bytes and builds the file name a release gives its
 * installer.
 */
#include "update/install/package_kind.hpp"

#include <algorithm>
#include <array>

namespace qm::update {
namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  // The size test has to come first, because first() requires at least that many bytes. A package
  // shorter than a signature simply does not match it.
  return bytes.size() >= prefix.size() && std::ranges::equal(bytes.first(prefix.size()), prefix);
}

}  // namespace

std::optional<PackageKind> detectPackageKind(std::span<const std::uint8_t> package) {
  static constexpr std::array<std::uint8_t, 8> spannedMarker{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04};
  static constexpr std::array<std::uint8_t, 8> compoundFile{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  static constexpr std::array<std::array<std::uint8_t, 4>, 3> zipSignatures{{
      {0x50, 0x4B, 0x03, 0x04},  // local file header
      {0x50, 0x4B, 0x05, 0x06},  // end of central directory (empty archive)
      {0x50, 0x4B, 0x07, 0x08},  // spanning signature
  }};
  if (std::ranges::any_of(zipSignatures, [&](const auto& s) { return startsWith(package, s); }) ||
      startsWith(package, spannedMarker)) {
    return PackageKind::Zip;
  }
  if (startsWith(package, std::array<std::uint8_t, 2>{'M', 'Z'})) return PackageKind::Nsis;
  if (startsWith(package, compoundFile)) return PackageKind::Msi;
  return std::nullopt;
}

// Any kind other than Msi gets the setup ending, so Zip is not a meaningful argument; a caller
// with a zipped installer appends ".zip" to the result itself.
std::string releasePackageName(std::string_view applicationName, std::string_view version, PackageKind installerKind) {
  return std::string(applicationName) + "-" + std::string(version) +
         (installerKind == PackageKind::Msi ? ".msi" : "-setup.exe");
}

}  // namespace qm::update
