// The release manifest the update endpoint answers with.
#pragma once

#include <expected>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"
#include "update/date_time.hpp"
#include "update/update_error.hpp"
#include "semver/version.hpp"

namespace qm::update {

struct ReleaseEntry {
  url::Url url;
  std::string signature;
};

using PlatformMap = std::map<std::string, ReleaseEntry, std::less<>>;

struct ReleaseManifest {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDateText;  // as written
  std::optional<OffsetDateTime> pubDate;
  // A platform map, or one package for every platform.
  std::variant<PlatformMap, ReleaseEntry> packages;
  // The share of installations the release reaches, 0-100; read only when
  // ManifestFields::rollout asks for it. None: every installation.
  std::optional<unsigned> rollout;
};

// The optional fields a build reads; a field it does not read is ignored
// like any unknown key, whatever its value.
struct ManifestFields {
  bool rollout = false;
};

// The format needs a few kilobytes and three levels (document, platform
// map, entry); the limits leave ample room and keep a hostile body from
// exhausting memory or the stack.
inline constexpr std::size_t maxManifestBytes = 16 * 1024 * 1024;
inline constexpr std::size_t maxManifestDepth = 64;

// A manifest body read as JSON, objects in document order. When the
// document is an object, its members are kept apart, in document order and
// duplicates included (an object keeps only the last of equal keys), and
// `value` is an empty object; otherwise `value` is the document.
struct ManifestDocument {
  nlohmann::ordered_json value;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> members;
};

// Fails with the JSON reader's message when the text is not one well-formed
// JSON document, and when it is larger than maxManifestBytes or nests
// deeper than maxManifestDepth. Values are built without recursion.
[[nodiscard]] std::expected<ManifestDocument, UpdateError> readManifestDocument(std::string_view body);

// The whole document as one value; members are moved, not copied, and the
// last of equal keys wins.
[[nodiscard]] nlohmann::ordered_json takeManifestValue(ManifestDocument&& document);

// Interprets a read document; a failure carries the manifest's message.
[[nodiscard]] std::expected<ReleaseManifest, UpdateError> interpretManifest(const ManifestDocument& document,
                                                                            ManifestFields fields = {});

}  // namespace qm::update
