#include "update/release_manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace qm::update {
namespace {

using Json = nlohmann::ordered_json;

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
  return std::unexpected(UpdateError{
      UpdateErrorKind::Json,
      "invalid type for `" + std::string(key) + "`: " + describeValue(value) + ", expected " + std::string(expected)});
}

std::unexpected<UpdateError> missingField(std::string_view name) {
  return std::unexpected(UpdateError{UpdateErrorKind::Json, "missing field `" + std::string(name) + "`"});
}

std::expected<url::Url, UpdateError> packageUrl(const Json& value) {
  auto url = url::Url::parse(value.get_ref<const std::string&>());
  if (!url) return std::unexpected(UpdateError{UpdateErrorKind::Url, url.error().message});
  return std::move(*url);
}

// One entry of the platform map: an object with "url" and "signature";
// other keys are ignored and null counts as absent.
std::expected<ReleaseEntry, UpdateError> platformEntry(const std::string& key, const Json& value) {
  if (!value.is_object()) return typeError(key, value, "struct ReleaseEntry");
  const auto url = value.find("url");
  const auto signature = value.find("signature");
  std::optional<url::Url> parsedUrl;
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

// Where the member named `key` of an object being built goes. An ordered
// object finds a key by walking its members, so n keys would cost n*n: the
// keys seen so far are kept apart in a search tree, and each member is then
// found once, in logarithmic time. A tree rather than a hash table, because
// the server chooses the keys and could choose colliding ones. As with the
// object's own operator[], a repeated key keeps its first place and takes
// the value read last.
class ObjectKeys {
 public:
  Json& slot(Json::object_t& object, std::string&& key) {
    const auto [at, added] = positions_.try_emplace(key, object.size());
    if (!added) return (object.begin() + static_cast<std::ptrdiff_t>(at->second))->second;
    object.Container::emplace_back(std::move(key), Json());
    return object.Container::back().second;
  }

 private:
  std::map<std::string, std::size_t, std::less<>> positions_;
};

// Builds the document from the reader's events with an explicit stack, so
// neither reading nor the depth of the input can exhaust the call stack.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
 public:
  ManifestDocument document;
  std::optional<std::string> failure;

  bool null() override { return place(Json(nullptr)); }
  bool boolean(bool value) override { return place(Json(value)); }
  bool number_integer(number_integer_t value) override { return place(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return place(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return place(Json(value)); }
  bool string(string_t& value) override { return place(Json(std::move(value))); }
  bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }  // never from JSON text
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // The document's own members go to the list, in order, duplicates kept.
    if (open_.size() == 1 && rootIsObject_) {
      document.members.emplace_back(std::move(name), Json());
      slot_ = &document.members.back().second;
    } else {
      auto& object = open_.back();
      slot_ = &object.keys.slot(object.value->get_ref<Json::object_t&>(), std::move(name));
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    failure = error.what();
    return false;
  }

 private:
  // Puts value where the reader is: the document, the next element of the
  // open array, or the member whose key came last. Returns where it went.
  Json* put(Json value) {
    if (open_.empty()) {
      document.value = std::move(value);
      return &document.value;
    }
    if (open_.back().value->is_array()) {
      open_.back().value->push_back(std::move(value));
      return &open_.back().value->back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool place(Json value) {
    (void)put(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (open_.size() == maxManifestDepth) {
      failure = "the manifest nests deeper than " + std::to_string(maxManifestDepth) + " levels";
      return false;
    }
    if (open_.empty() && container.is_object()) rootIsObject_ = true;
    Json* placed = put(std::move(container));
    open_.push_back({placed, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  struct OpenContainer {
    Json* value;
    ObjectKeys keys;  // an object's keys so far; unused for an array
  };
  std::vector<OpenContainer> open_;  // the containers being read, outermost first
  Json* slot_ = nullptr;
  bool rootIsObject_ = false;
};

}  // namespace

std::expected<ManifestDocument, UpdateError> readManifestDocument(std::string_view body) {
  if (body.size() > maxManifestBytes) {
    return std::unexpected(UpdateError{UpdateErrorKind::Manifest, "the release manifest is larger than " +
                                                                      std::to_string(maxManifestBytes) + " bytes"});
  }
  DocumentBuilder builder;
  if (!Json::sax_parse(body.begin(), body.end(), &builder)) {
    return std::unexpected(
        UpdateError{UpdateErrorKind::Json, builder.failure.value_or("the body is not a JSON document")});
  }
  return std::move(builder.document);
}

nlohmann::ordered_json takeManifestValue(ManifestDocument&& document) {
  Json value = std::move(document.value);
  if (!value.is_object()) return value;
  auto& object = value.get_ref<Json::object_t&>();
  ObjectKeys keys;
  for (auto& [key, member] : document.members) keys.slot(object, std::move(key)) = std::move(member);
  return value;
}

std::expected<ReleaseManifest, UpdateError> interpretManifest(const ManifestDocument& document, ManifestFields fields) {
  if (!document.value.is_object()) return typeError("manifest", document.value, "struct RemoteRelease");

  std::optional<semver::Version> version;
  bool versionSeen = false;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::optional<PlatformMap> platforms;
  std::optional<url::Url> url;
  std::optional<std::string> signature;
  std::optional<unsigned> rollout;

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
    } else if (key == "rollout" && fields.rollout) {
      if (value.is_null()) continue;
      // An integer only: 25.0 or "25" is as wrong as 101.
      if (!value.is_number_integer()) return typeError(key, value, "an integer from 0 to 100");
      const bool inRange = value.is_number_unsigned()
                               ? value.get<std::uint64_t>() <= 100
                               : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 100;
      if (!inRange) {
        return manifestError("invalid value for `rollout`: " + value.dump() + ", expected an integer from 0 to 100");
      }
      rollout = value.get<unsigned>();
    }
  }

  if (!version) return missingField("version");

  ReleaseManifest manifest;
  manifest.version = std::move(*version);
  manifest.notes = std::move(notes);
  manifest.rollout = rollout;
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
