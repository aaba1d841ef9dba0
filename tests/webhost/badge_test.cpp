// The host's side of the Badging API: which page messages set the badge, and
// the text shown and read for it.
#include <gtest/gtest.h>

#include "webhost/badge.hpp"

namespace qm::webhost {
namespace {

using Kind = Badge::Kind;

// A count of 0 must read as a present, default-constructed Badge, so clearing the badge stays
// distinct from an unrecognised message, which yields no value at all.
TEST(BadgeMessage, ReadsCountsTheFlagAndClearing) {
  const std::pair<std::string_view, Badge> cases[] = {
      {R"({"appBadge":3})", {Kind::count, 3}},
      {R"({"appBadge":1})", {Kind::count, 1}},
      {R"({"appBadge":0})", {}},
      {R"({"appBadge":true})", {Kind::flag, 0}},
      {R"({"appBadge":9007199254740991})", {Kind::count, 9007199254740991}},
      {R"( { "appBadge" : 120 } )", {Kind::count, 120}},
  };
  for (const auto& [text, badge] : cases) {
    const auto read = readBadgeMessage(text);
    // This has to stop the test, because the next line dereferences the optional.
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(*read, badge) << text;
  }
}

// False and null must not read as clearing, although 0 does. A second member is enough to reject a
// message with a good count, and 18446744073709551616 is 2^64, one more than an unsigned 64-bit
// integer holds.
TEST(BadgeMessage, LeavesEveryOtherMessageAlone) {
  const std::string_view cases[] = {
      "",
      "appBadge",
      "[3]",
      R"({"appBadge":false})",
      R"({"appBadge":-1})",
      R"({"appBadge":2.5})",
      R"({"appBadge":"3"})",
      R"({"appBadge":null})",
      R"({"appBadge":9007199254740992})",  // beyond what a page's number holds exactly
      R"({"appBadge":18446744073709551616})",
      R"({"appBadge":3,"command":"plugin:updater|check"})",
      R"({"command":"plugin:updater|check","callback":1,"error":2,"payload":{},"key":"k"})",
  };
  for (const auto text : cases) EXPECT_FALSE(readBadgeMessage(text)) << text;
}

// Only the label is capped: 100 gives "99+" but still "100 unread". The flag's label is empty like
// that of no badge, so its description alone tells the two apart.
TEST(BadgeText, CountsUpTo99ThenPlusAndTheFlagHasNoNumber) {
  const std::tuple<Badge, std::string_view, std::string_view> cases[] = {
      {{}, "", ""},
      {{Kind::flag, 0}, "", "Unread"},
      {{Kind::count, 1}, "1", "1 unread"},
      {{Kind::count, 3}, "3", "3 unread"},
      {{Kind::count, 99}, "99", "99 unread"},
      {{Kind::count, 100}, "99+", "100 unread"},
      {{Kind::count, 9007199254740991}, "99+", "9007199254740991 unread"},
  };
  for (const auto& [badge, label, description] : cases) {
    EXPECT_EQ(badgeLabel(badge), label) << badge.count;
    EXPECT_EQ(badgeDescription(badge), description) << badge.count;
  }
}

}  // namespace
}  // namespace qm::webhost
