// The release manifest the update endpoint answers with.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "net/url.hpp"
#include "update/date_time.hpp"
#include "update/update_error.hpp"
#include "semver/version.hpp"

namespace qm::update {

struct ReleaseEntry {
  net::Url url;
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
};

// A manifest body read as JSON. The top-level members are also kept in
// document order, duplicates included, because the parsed object keeps only
// the last of equal keys.
struct ManifestDocument {
  nlohmann::json value;
  std::vector<std::pair<std::string, nlohmann::json>> members;
};

// Fails with the JSON reader's message when the text is not one well-formed
// JSON document.
[[nodiscard]] std::expected<ManifestDocument, UpdateError> readManifestDocument(std::string_view body);

// Interprets a read document; a failure carries the manifest's message.
[[nodiscard]] std::expected<ReleaseManifest, UpdateError> interpretManifest(const ManifestDocument& document);

}  // namespace qm::update
