// Semantic versions with a total order that also ranks build metadata.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm::semver {

struct VersionError {
  std::string message;
};

class Version {
 public:
  Version() = default;
  Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, std::string preRelease = {},
          std::string build = {});

  // The whole text must match the Semantic Versioning 2.0.0 grammar; no
  // surrounding spaces and no leading "v".
  [[nodiscard]] static std::expected<Version, VersionError> parse(std::string_view text);

  [[nodiscard]] std::uint64_t major() const { return major_; }
  [[nodiscard]] std::uint64_t minor() const { return minor_; }
  [[nodiscard]] std::uint64_t patch() const { return patch_; }
  [[nodiscard]] const std::string& preRelease() const { return preRelease_; }
  [[nodiscard]] const std::string& build() const { return build_; }

  // major.minor.patch[-pre-release][+build]
  [[nodiscard]] std::string text() const;

  // Semantic Versioning precedence, then build metadata: empty lowest, then
  // identifier by identifier (see version.cpp).
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

 private:
  std::uint64_t major_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t patch_ = 0;
  std::string preRelease_;
  std::string build_;
};

}  // namespace qm::semver
