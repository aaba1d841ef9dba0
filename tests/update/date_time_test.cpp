/*
 * Runs parseRfc3339 over tables of texts and compares the outcome: exact field values for accepted
 * texts, an error for refused ones. The failure messages carry the text, so a broken row can be
 * told from its neighbours. Second 60 gets its own test, because whether it is valid depends on
 * the date and time after conversion to UTC.
 */
#include <gtest/gtest.h>

#include "update/date_time.hpp"

namespace qm::update {
namespace {

TEST(PubDate, AcceptsRfc3339WithAnySeparator) {
  struct Case {
    std::string text;
    OffsetDateTime expected;
  };
  // The last two fields are nanoseconds and the offset in minutes: .5 becomes 500'000'000 and
  // +05:30 becomes 5 * 60 + 30 = 330. Fraction digits after the ninth are cut off, not rounded or
  // refused.
  const std::vector<Case> cases{
      {"2024-05-01T10:00:00Z", {2024, 5, 1, 10, 0, 0, 0, 0}},
      {"2024-05-01 10:00:00Z", {2024, 5, 1, 10, 0, 0, 0, 0}},
      {"2024-05-01x10:00:00z", {2024, 5, 1, 10, 0, 0, 0, 0}},
      {"2024-02-29T23:59:59.5+05:30", {2024, 2, 29, 23, 59, 59, 500'000'000, 330}},
      {"2023-12-31T00:00:00.1234567891234-23:59", {2023, 12, 31, 0, 0, 0, 123'456'789, -(23 * 60 + 59)}},
      {"2000-02-29T00:00:00.000000001Z", {2000, 2, 29, 0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    const auto parsed = parseRfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(PubDate, RefusesMalformedAndImpossibleDates) {
  for (const std::string text : {
           "",
           "2024-05-01T10:00:00",   // no offset
           "2024-02-30T10:00:00Z",  // no such day
           "2023-02-29T10:00:00Z",  // not a leap year
           "1900-02-29T10:00:00Z",  // century, not a leap year
           "2024-13-01T10:00:00Z",
           "2024-00-01T10:00:00Z",
           "2024-04-31T10:00:00Z",
           "2024-05-01T24:00:00Z",
           "2024-05-01T10:60:00Z",
           "2024-05-01T10:00:61Z",
           "2024-05-01T10:00:00.Z",  // fraction without digits
           "2024-05-01T10:00:00+24:00",
           "2024-05-01T10:00:00+05:60",
           "2024-05-01T10:00:00+0530",
           "2024-05-01T10:00:00Zjunk",
           "24-05-01T10:00:00Z",
           "2024-5-01T10:00:00Z",
           "2024-05-01T10:00Z",
           "2024-05-01",
       }) {
    EXPECT_FALSE(parseRfc3339(text)) << text;
  }
}

TEST(PubDate, SecondSixtyOnlyAsTheLastSecondOfAMonthInUtc) {
  const auto leap = parseRfc3339("2016-12-31T23:59:60Z");
  ASSERT_TRUE(leap) << leap.error().message;
  // A leap second is stored as the last nanosecond of second 59, so the field stays within 0 to
  // 59.
  EXPECT_EQ(leap->second, 59);
  EXPECT_EQ(leap->nanosecond, 999'999'999u);

  // The same moment written with offsets.
  EXPECT_TRUE(parseRfc3339("2017-01-01T05:29:60+05:30"));
  // 19:59:60 at -04:00 is 23:59:60 UTC on 30 June.
  EXPECT_TRUE(parseRfc3339("2016-06-30T19:59:60-04:00"));
  EXPECT_TRUE(parseRfc3339("2024-02-29T23:59:60Z"));

  EXPECT_FALSE(parseRfc3339("2016-12-31T23:58:60Z"));
  EXPECT_FALSE(parseRfc3339("2016-12-30T23:59:60Z"));       // not the month's last day
  EXPECT_FALSE(parseRfc3339("2016-12-31T23:59:60+01:00"));  // 22:59:60 UTC
  EXPECT_FALSE(parseRfc3339("2023-02-28T23:59:60+00:01"));  // 23:58:60 UTC
}

}  // namespace
}  // namespace qm::update
