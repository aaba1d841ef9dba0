// The version this executable reports: the updater's current version, its
// User-Agent and the configuration record read it from here. It sits in the
// image as a fixed-size marker, "quillmere-version-marker:" followed by the
// version text and zero bytes, so a linked executable can be restamped with
// another version without compiling it again.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm::shell {

inline constexpr std::string_view versionMarkerPrefix = "quillmere-version-marker:";
// Room for the version text after the prefix, zero bytes included.
inline constexpr std::size_t versionMarkerCapacity = 64;

// The version text in the marker, read from the image once.
[[nodiscard]] std::string_view buildVersionText();

}  // namespace qm::shell
