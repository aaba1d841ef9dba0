/*
 * Parses the badge message a page sends into a Badge and turns a Badge into the texts shown for
 * it. Text of another shape gives nothing instead of an exception, while a count of zero gives a
 * real Badge of kind none, so callers can tell clearing from a foreign message.
 */
#include "webhost/badge.hpp"

#include <nlohmann/json.hpp>

#include "webhost/embedded_scripts.hpp"

namespace qm::webhost {
namespace {

// The largest contents the page can send: a JavaScript number is exact up
// to 2^53 - 1, and the script refuses anything above it.
constexpr std::uint64_t largestContents = (std::uint64_t{1} << 53) - 1;
constexpr std::uint64_t largestShownCount = 99;

}  // namespace

std::string_view badgeScript() { return embedded::badge; }

std::optional<Badge> readBadgeMessage(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object() || json.size() != 1) return std::nullopt;
  const auto contents = json.find("appBadge");
  if (contents == json.end()) return std::nullopt;
  if (contents->is_boolean()) {
    if (!contents->get<bool>()) return std::nullopt;
    return Badge{.kind = Badge::Kind::flag};
  }
  // The parser stores non-negative integers that fit 64 bits as unsigned, so -1, 2.5 and 3.0 all
  // stop here.
  if (!contents->is_number_unsigned()) return std::nullopt;
  const auto count = contents->get<std::uint64_t>();
  if (count > largestContents) return std::nullopt;
  if (count == 0) return Badge{};
  return Badge{.kind = Badge::Kind::count, .count = count};
}

std::string badgeLabel(const Badge& badge) {
  if (badge.kind != Badge::Kind::count) return {};
  // 99 is still shown as it is; 100 becomes "99+".
  if (badge.count > largestShownCount) return std::to_string(largestShownCount) + "+";
  return std::to_string(badge.count);
}

std::string badgeDescription(const Badge& badge) {
  switch (badge.kind) {
    case Badge::Kind::none: return {};
    case Badge::Kind::flag: return "Unread";
    case Badge::Kind::count: return std::to_string(badge.count) + " unread";
  }
  return {};
}

}  // namespace qm::webhost
