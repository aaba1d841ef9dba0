// The application badge a service page sets with the W3C Badging API
// (navigator.setAppBadge / navigator.clearAppBadge): the document script
// that gives pages the API, the message it sends the host, and the text the
// host shows for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::webhost {

struct Badge {
  enum class Kind { none, flag, count };
  Kind kind = Kind::none;
  std::uint64_t count = 0;  // 1 or more with Kind::count, else 0

  bool operator==(const Badge&) const = default;
};

// Defines both methods on Navigator.prototype; added to every document
// after the bridge scripts, whose window.ipc it sends through.
[[nodiscard]] std::string_view badgeScript();

// The script's message: JSON {"appBadge": N} with N an integer from 0 (clear)
// to 2^53 - 1, or {"appBadge": true} for the flag. Nothing when the text is
// not such a message, so that other page messages go their own way.
[[nodiscard]] std::optional<Badge> readBadgeMessage(std::string_view text);

// What the badge shows: "1" to "99", then "99+"; empty for the flag and for
// no badge.
[[nodiscard]] std::string badgeLabel(const Badge& badge);

// What assistive technology reads for it: "3 unread", "Unread" for the flag,
// empty for no badge.
[[nodiscard]] std::string badgeDescription(const Badge& badge);

}  // namespace qm::webhost
