#include "shell/build_version.hpp"

#include <array>
#include <string>

#include "shell/build_settings.hpp"

namespace qm::shell {
namespace {

constexpr std::size_t markerSize = versionMarkerPrefix.size() + versionMarkerCapacity;
static_assert(build::versionText.size() < versionMarkerCapacity, "version text too long for its marker");

constexpr std::array<char, markerSize> makeMarker() {
  std::array<char, markerSize> marker{};
  std::size_t at = 0;
  for (const char c : versionMarkerPrefix) marker[at++] = c;
  for (const char c : build::versionText) marker[at++] = c;
  return marker;
}

// Kept in the image (used, not folded) so a build can be restamped.
[[gnu::used]] constinit const std::array<char, markerSize> versionMarker = makeMarker();

std::string readMarker() {
  // Read through a volatile view so the compiler cannot fold the text into
  // a constant: the bytes in the image decide.
  const volatile char* bytes = versionMarker.data() + versionMarkerPrefix.size();
  std::string text;
  for (std::size_t i = 0; i < versionMarkerCapacity && bytes[i] != '\0'; ++i) text += bytes[i];
  return text;
}

}  // namespace

std::string_view buildVersionText() {
  static const std::string text = readMarker();
  return text;
}

}  // namespace qm::shell
