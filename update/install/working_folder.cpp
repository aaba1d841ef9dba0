/*
 * Makes a new, randomly named folder for the installer. createWorkingFolder first refuses an
 * application name or version that cannot be a plain part of a folder name, then appends a random
 * suffix and asks the system to create the folder, with a fresh suffix while the name is taken.
 * Creation itself is the test for a free name, so nobody can take it between a check and its use.
 */
#include "update/install/working_folder.hpp"

#include <array>
#include <string>

#include "text/file_path.hpp"

namespace qm::update {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffixLength = 6;

// Six characters, uniformly: bytes at or above the largest multiple of 62
// are drawn again rather than folded onto the first letters.
std::expected<std::string, UpdateError> randomSuffix(InstallSystem& system) {
  // With 62 characters this is 256 - 8 = 248: bytes 0 to 247 cover the alphabet exactly four
  // times, and 248 to 255 are dropped.
  constexpr unsigned limit = 256 - 256 % alphabet.size();
  std::string suffix;
  // Dropped bytes can leave a round of 16 short of six characters; another round then follows.
  while (suffix.size() < suffixLength) {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = system.fillRandom(bytes); !filled) {
      return std::unexpected(UpdateError{UpdateErrorKind::Io, filled.error().message});
    }
    for (const std::uint8_t byte : bytes) {
      if (byte < limit && suffix.size() < suffixLength) suffix += alphabet[byte % alphabet.size()];
    }
  }
  return suffix;
}

// The name parts come from the manifest (version) and the configuration.
// A canonical version holds only letters, digits, ".", "-" and "+"; anything
// else (a separator above all) could move the folder out of the temporary one.
bool isVersionText(std::string_view version) {
  if (version.empty() || version.starts_with('.')) return false;
  for (const char c : version) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

bool isNamePart(std::string_view name) {
  // The test for a leading dot also rules out "." and "..".
  if (name.empty() || name.starts_with('.')) return false;
  for (const char c : name) {
    // Without the cast, the bytes of a letter such as "é" would be negative where char is signed
    // and count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view(R"(<>:"/\|?*)").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::expected<std::string, UpdateError> createWorkingFolder(InstallSystem& system, std::string_view applicationName,
                                                            std::string_view version) {
  if (!isNamePart(applicationName)) {
    return std::unexpected(UpdateError{UpdateErrorKind::Settings,
                                       "application name '" + std::string(applicationName) + "' is not a file name"});
  }
  if (!isVersionText(version)) {
    return std::unexpected(
        UpdateError{UpdateErrorKind::Version, "release version '" + std::string(version) + "' is not a version"});
  }
  auto temporary = system.temporaryFolder();
  if (!temporary) return std::unexpected(UpdateError{UpdateErrorKind::Io, temporary.error().message});
  const std::string prefix = std::string(applicationName) + "-" + std::string(version) + "-updater-";
  for (int attempt = 0; attempt < workingFolderAttempts; ++attempt) {
    auto suffix = randomSuffix(system);
    if (!suffix) return std::unexpected(suffix.error());
    auto folder = text::joinPath(*temporary, prefix + *suffix);
    auto created = system.createFolder(folder);
    if (!created) return std::unexpected(UpdateError{UpdateErrorKind::Io, created.error().message});
    // False means the name is taken and is worth another attempt; a real error has already
    // returned above.
    if (*created) return folder;
  }
  return std::unexpected(UpdateError{UpdateErrorKind::TempName, "no free working folder name in " + *temporary +
                                                                    " after " + std::to_string(workingFolderAttempts) +
                                                                    " attempts"});
}

}  // namespace qm::update
