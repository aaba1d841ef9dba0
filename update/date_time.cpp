/*
 * Turns RFC 3339 text into an OffsetDateTime and such a value into Unix seconds. The parser moves
 * one Reader cursor from left to right, range-checks each number as it is read and stops at the
 * first error. The calendar arithmetic relies on those checks, so the leap-second test, which
 * needs unixSeconds, comes last, when date, time and offset are all known.
 */
#include "update/date_time.hpp"

#include <optional>

namespace qm::update {
namespace {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, since it indexes the table; the parser checks that range before it calls
// this.
int daysInMonth(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the civil date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(int year, int month, int day) {
  // The year is counted from March, so a leap day is the last day of its year and cannot shift
  // later months. 1970-01-01 becomes y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 is 0.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so a negative y is shifted first to round down: January of
  // year 0 has y -1, which gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::unexpected<DateTimeError> fail(std::string_view what) const {
    return std::unexpected(DateTimeError{std::string(what) + " (at byte " + std::to_string(pos_) + ")"});
  }

  [[nodiscard]] bool atEnd() const { return pos_ >= text_.size(); }
  [[nodiscard]] std::optional<char> peek() const {
    if (atEnd()) return std::nullopt;
    return text_[pos_];
  }
  std::optional<char> take() {
    auto c = peek();
    if (c) ++pos_;
    return c;
  }

  // Takes exactly count digits, without sign or padding. The cursor moves digit by digit, so an
  // error names the byte that failed.
  std::expected<int, DateTimeError> digits(int count, std::string_view field) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const auto c = peek();
      if (!c) return fail("premature end of input in " + std::string(field));
      if (*c < '0' || *c > '9') return fail("invalid characters in " + std::string(field));
      value = value * 10 + (*c - '0');
      ++pos_;
    }
    return value;
  }

  std::expected<void, DateTimeError> literal(char expected, std::string_view after) {
    const auto c = peek();
    if (!c) return fail("premature end of input after " + std::string(after));
    if (*c != expected) return fail(std::string("expected '") + expected + "' after " + std::string(after));
    ++pos_;
    return {};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The fields are local time, so the offset is subtracted: 01:00 at +01:00 is 00:00 UTC.
// Nanoseconds are left out.
std::int64_t OffsetDateTime::unixSeconds() const {
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
         static_cast<std::int64_t>(offsetMinutes) * 60;
}

std::expected<OffsetDateTime, DateTimeError> parseRfc3339(std::string_view text) {
  Reader in(text);
  OffsetDateTime t;
  // The range is checked after the digits are consumed, so "out of range" reports the byte after
  // the field. out is written only when the value passes.
  const auto field = [&](int& out, int count, std::string_view name, int low,
                         int high) -> std::expected<void, DateTimeError> {
    auto value = in.digits(count, name);
    if (!value) return std::unexpected(value.error());
    if (*value < low || *value > high) return in.fail(std::string(name) + " out of range");
    out = *value;
    return {};
  };
#define QM_TRY(expr) \
  if (auto result_ = (expr); !result_) return std::unexpected(result_.error())
  QM_TRY(field(t.year, 4, "year", 0, 9999));
  QM_TRY(in.literal('-', "year"));
  QM_TRY(field(t.month, 2, "month", 1, 12));
  QM_TRY(in.literal('-', "month"));
  QM_TRY(field(t.day, 2, "day", 1, 31));
  // Needs year and month as well: 30 February passes the 1 to 31 check above and is refused here.
  if (t.day > daysInMonth(t.year, t.month)) return in.fail("day out of range for the month");
  // RFC 3339 allows "T", "t" or (by its note) a space; any one character is
  // accepted here.
  if (!in.take()) return in.fail("premature end of input after the date");
  QM_TRY(field(t.hour, 2, "hour", 0, 23));
  QM_TRY(in.literal(':', "hour"));
  QM_TRY(field(t.minute, 2, "minute", 0, 59));
  QM_TRY(in.literal(':', "minute"));
  QM_TRY(field(t.second, 2, "second", 0, 60));
  if (in.peek() == '.') {
    in.take();
    int count = 0;
    while (in.peek() && *in.peek() >= '0' && *in.peek() <= '9') {
      const char digit = *in.take();
      // Digits past the ninth are consumed but dropped, so the fraction is cut, not rounded. For
      // ".5" nanosecond is 5 after this loop, and the eight missing places scale it to 500000000.
      if (count < 9) t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(digit - '0');
      ++count;
    }
    if (count == 0) return in.fail("no digits in the second fraction");
    for (; count < 9; ++count) t.nanosecond *= 10;
  }
  const auto zone = in.take();
  if (!zone) return in.fail("premature end of input: no UTC offset");
  if (*zone == 'Z' || *zone == 'z') {
    t.offsetMinutes = 0;
  } else if (*zone == '+' || *zone == '-') {
    int hours = 0;
    int minutes = 0;
    QM_TRY(field(hours, 2, "offset hour", 0, 23));
    QM_TRY(in.literal(':', "offset hour"));
    QM_TRY(field(minutes, 2, "offset minute", 0, 59));
    // The sign covers hours and minutes together: "-05:30" gives -330.
    t.offsetMinutes = (*zone == '-' ? -1 : 1) * (hours * 60 + minutes);
  } else {
    return in.fail("invalid UTC offset");
  }
#undef QM_TRY
  if (!in.atEnd()) return in.fail("trailing input");

  if (t.second == 60) {
    // A leap second: the following second, taken to UTC, must start a month.
    OffsetDateTime probe = t;
    probe.second = 59;
    // This division is exact whenever midnight holds, and the result is used only then, so
    // truncation does no harm before 1970.
    const std::int64_t utcDays = (probe.unixSeconds() + 1) / 86400;
    const std::int64_t utcNext = probe.unixSeconds() + 1;
    const bool midnight = utcNext % 86400 == 0;
    // 1970-01-01 + utcDays; the first of a month exactly when the previous
    // day is its month's last.
    const auto isFirstOfMonth = [](std::int64_t days) {
      // Inverse of daysFromCivil.
      const std::int64_t z = days + 719468;
      // Rounds down for negative z, as daysFromCivil does for years.
      const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
      const std::int64_t doe = z - era * 146097;
      const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      const std::int64_t mp = (5 * doy + 2) / 153;
      return doy - (153 * mp + 2) / 5 + 1 == 1;
    };
    if (!midnight || !isFirstOfMonth(utcDays)) return std::unexpected(DateTimeError{"invalid leap second"});
    // Keeps second within 0 to 59; any fraction written after 60 is replaced by the last
    // nanosecond.
    t.second = 59;
    t.nanosecond = 999'999'999;
  }
  return t;
}

}  // namespace qm::update
