// RFC 3339 date-times as release manifests carry them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm::update {

struct DateTimeError {
  std::string message;
};

// A moment as written, with its UTC offset.
struct OffsetDateTime {
  int year = 0;
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59 (a leap second is read as 59.999999999)
  std::uint32_t nanosecond = 0;
  int offsetMinutes = 0;  // east of UTC

  // Seconds since 1970-01-01T00:00:00Z.
  [[nodiscard]] std::int64_t unixSeconds() const;
  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// RFC 3339 section 5.6 date-time, with any single character between date and
// time. Second 60 is taken only where it can be a leap second: the last
// second of a month's last day in UTC.
[[nodiscard]] std::expected<OffsetDateTime, DateTimeError> parseRfc3339(std::string_view text);

}  // namespace qm::update
