#include "update/release_manifest.hpp"

#include <utility>

namespace qm::update {
namespace {

using Json = nlohmann::json;

std::unexpected<UpdateError> manifestError(std::string message) {
  return std::unexpected(UpdateError{UpdateErrorKind::Manifest, std::move(message)});
}

std::string describeValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::unexpected<UpdateError> typeError(std::string_view key, const Json& value, std::string_view expected) {
  return std::unexpected(UpdateError{UpdateErrorKind::Json, "invalid type for `" + std::string(key) + "`: " +
                                                                describeValue(value) + ", expected " +
                                                                std::string(expected)});
}

std::unexpected<UpdateError> missingField(std::string_view name) {
  return std::unexpected(UpdateError{UpdateErrorKind::Json, "missing field `" + std::string(name) + "`"});
}

std::expected<net::Url, UpdateError> packageUrl(const Json& value) {
  auto url = net::Url::parse(value.get_ref<const std::string&>());
  if (!url) return std::unexpected(UpdateError{UpdateErrorKind::Url, url.error().message});
  return std::move(*url);
}

// One entry of the platform map: an object with "url" and "signature";
// other keys are ignored and null counts as absent.
std::expected<ReleaseEntry, UpdateError> platformEntry(const std::string& key, const Json& value) {
  if (!value.is_object()) return typeError(key, value, "struct ReleaseEntry");
  const auto url = value.find("url");
  const auto signature = value.find("signature");
  std::optional<net::Url> parsedUrl;
  if (url != value.end() && !url->is_null()) {
    if (!url->is_string()) return typeError("url", *url, "a string");
    auto parsed = packageUrl(*url);
    if (!parsed) return std::unexpected(parsed.error());
    parsedUrl = std::move(*parsed);
  }
  if (signature != value.end() && !signature->is_null() && !signature->is_string()) {
    return typeError("signature", *signature, "a string");
  }
  if (!parsedUrl) return missingField("url");
  if (signature == value.end() || signature->is_null()) return missingField("signature");
  return ReleaseEntry{std::move(*parsedUrl), signature->get<std::string>()};
}

}  // namespace

std::expected<ManifestDocument, UpdateError> readManifestDocument(std::string_view body) {
  ManifestDocument document;
  bool rootIsObject = false;
  std::optional<std::string> pendingKey;
  // Collects the top-level members (depth 1 of an object root) as they are
  // read: a key event, then the value's own event at the same depth.
  const Json::parser_callback_t collect = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 0 && event == Json::parse_event_t::object_start) rootIsObject = true;
    if (depth != 1 || !rootIsObject) return true;
    switch (event) {
      case Json::parse_event_t::key: pendingKey = parsed.get<std::string>(); break;
      case Json::parse_event_t::value:
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (pendingKey) {
          document.members.emplace_back(std::move(*pendingKey), parsed);
          pendingKey.reset();
        }
        break;
      default: break;
    }
    return true;
  };
  document.value = Json::parse(body.begin(), body.end(), collect, /*allow_exceptions=*/false);
  if (document.value.is_discarded()) {
    // Parse once more with exceptions to obtain the reader's description.
    try {
      [[maybe_unused]] const Json reparsed = Json::parse(body.begin(), body.end());
    } catch (const Json::exception& e) {
      return std::unexpected(UpdateError{UpdateErrorKind::Json, e.what()});
    }
    return std::unexpected(UpdateError{UpdateErrorKind::Json, "the body is not a JSON document"});
  }
  return document;
}

std::expected<ReleaseManifest, UpdateError> interpretManifest(const ManifestDocument& document) {
  if (!document.value.is_object()) return typeError("manifest", document.value, "struct RemoteRelease");

  std::optional<semver::Version> version;
  bool versionSeen = false;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::optional<PlatformMap> platforms;
  std::optional<net::Url> url;
  std::optional<std::string> signature;

  // Each member is checked as it was read, so the first fault in document
  // order is the one reported.
  for (const auto& [key, value] : document.members) {
    if (key == "version" || key == "name") {
      if (versionSeen) return std::unexpected(UpdateError{UpdateErrorKind::Json, "duplicate field `version`"});
      versionSeen = true;
      if (value.is_null()) continue;
      if (!value.is_string()) return typeError(key, value, "a string");
      std::string_view text = value.get_ref<const std::string&>();
      while (text.starts_with('v')) text.remove_prefix(1);
      auto parsed = semver::Version::parse(text);
      if (!parsed) return std::unexpected(UpdateError{UpdateErrorKind::Version, parsed.error().message});
      version = std::move(*parsed);
    } else if (key == "notes") {
      if (value.is_null()) continue;
      if (!value.is_string()) return typeError(key, value, "a string");
      notes = value.get<std::string>();
    } else if (key == "pub_date") {
      if (value.is_null()) continue;
      if (!value.is_string()) return typeError(key, value, "a string");
      pubDate = value.get<std::string>();
    } else if (key == "platforms") {
      if (value.is_null()) continue;
      if (!value.is_object()) return typeError(key, value, "a map");
      PlatformMap map;
      for (const auto& [platformKey, entryValue] : value.items()) {
        auto entry = platformEntry(platformKey, entryValue);
        if (!entry) return std::unexpected(entry.error());
        map.insert_or_assign(platformKey, std::move(*entry));
      }
      platforms = std::move(map);
    } else if (key == "url") {
      if (value.is_null()) continue;
      if (!value.is_string()) return typeError(key, value, "a string");
      auto parsed = packageUrl(value);
      if (!parsed) return std::unexpected(parsed.error());
      url = std::move(*parsed);
    } else if (key == "signature") {
      if (value.is_null()) continue;
      if (!value.is_string()) return typeError(key, value, "a string");
      signature = value.get<std::string>();
    }
  }

  if (!version) return missingField("version");

  ReleaseManifest manifest;
  manifest.version = std::move(*version);
  manifest.notes = std::move(notes);
  if (pubDate) {
    auto parsed = parseRfc3339(*pubDate);
    if (!parsed) return manifestError("invalid value for `pub_date`: " + parsed.error().message);
    manifest.pubDate = *parsed;
    manifest.pubDateText = std::move(pubDate);
  }
  if (platforms) {
    manifest.packages = std::move(*platforms);
    return manifest;
  }
  if (!url) return manifestError("the `url` field was not set on the updater response");
  if (!signature) return manifestError("the `signature` field was not set on the updater response");
  manifest.packages = ReleaseEntry{std::move(*url), std::move(*signature)};
  return manifest;
}

}  // namespace qm::update
