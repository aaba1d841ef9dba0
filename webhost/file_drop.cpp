/*
 * Checks a web message strictly against the drop message's shape before reading its coordinates,
 * so other messages give nothing and no exception.
 */
#include "webhost/file_drop.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "webhost/embedded_scripts.hpp"

namespace qm::webhost {

std::string_view fileDropScript() { return embedded::fileDrop; }

std::optional<DropPoint> fileDropPoint(std::string_view messageJson) {
  const auto message = nlohmann::json::parse(messageJson, nullptr, false);
  // A failed parse yields a discarded value, which is no object, so it ends here too.
  if (!message.is_object() || message.size() != 3) return std::nullopt;
  const auto type = message.find("type");
  const auto x = message.find("x");
  const auto y = message.find("y");
  if (type == message.end() || x == message.end() || y == message.end()) return std::nullopt;
  // get_ref throws on another type, so is_string must come first.
  if (!type->is_string() || type->get_ref<const std::string&>() != "quillmere:file-drop") return std::nullopt;
  if (!x->is_number() || !y->is_number()) return std::nullopt;
  const DropPoint point{x->get<double>(), y->get<double>()};
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
  return point;
}

}  // namespace qm::webhost
