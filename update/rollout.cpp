/*
 * Places an installation in one of the rollout buckets for a release and converts its stored value
 * to and from text. The same value and version give the same bucket, so raising a percentage only
 * adds installations.
 */
#include "update/rollout.hpp"

#include <span>

#include "crypto/blake2b.hpp"

namespace qm::update {

unsigned rolloutBucket(const InstallationValue& value, const semver::Version& release) {
  crypto::Blake2b512 hasher;
  hasher.update(value);
  const std::string version = release.text();
  hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(version.data()), version.size()));
  const auto digest = hasher.finish();
  std::uint64_t head = 0;
  // Each step moves earlier bytes up, so digest[0] ends in the top eight bits.
  for (std::size_t i = 0; i < 8; ++i) head = (head << 8) | digest[i];
  // 2^64 is not a multiple of 100: the low buckets are more likely by one
  // part in about 10^17, far below anything a rollout could notice.
  return static_cast<unsigned>(head % rolloutBuckets);
}

bool withinRollout(unsigned bucket, std::optional<unsigned> percentage) {
  // Buckets run from 0 to 99, so 0 percent reaches none and an absent percentage reaches all.
  return bucket < percentage.value_or(rolloutBuckets);
}

std::string installationValueText(const InstallationValue& value) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  text.reserve(value.size() * 2 + 1);
  for (const std::uint8_t byte : value) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  text += '\n';
  return text;
}

std::optional<InstallationValue> parseInstallationValue(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  InstallationValue value{};
  // The length is checked first, so the loop below can index both digits of each byte.
  if (text.size() != value.size() * 2) return std::nullopt;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    value[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return value;
}

}  // namespace qm::update
