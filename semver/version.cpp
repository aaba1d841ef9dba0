/*
 * Parses, prints and orders semantic versions. Parser walks the text from left to right with one
 * byte position: three numbers, an optional pre-release after '-', optional build metadata after
 * '+', then the end. The first mismatch stops it with a message that names the part and the byte
 * offset. Comparison goes through the three numbers, then splits pre-release and build at the dots
 * and compares identifier by identifier, relying on the parser having refused leading zeros in
 * pre-release numbers.
 */
#include "semver/version.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "text/ascii.hpp"

namespace qm::semver {
namespace {

enum class Position { Major, Minor, Patch, PreRelease, Build };

std::string_view positionName(Position position) {
  switch (position) {
    case Position::Major: return "major version number";
    case Position::Minor: return "minor version number";
    case Position::Patch: return "patch version number";
    case Position::PreRelease: return "pre-release identifier";
    case Position::Build: return "build metadata";
  }
  return "version";
}

// Makes one byte printable for error text. A byte outside printable ASCII is shown as hex, so the
// first byte of a UTF-8 "é" reads "byte 0xC3" instead of half a character.
std::string describe(char c) {
  if (c == ' ') return "space";
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
    constexpr char hex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
  }
  return std::string("character '") + c + "'";
}

bool isIdentifierChar(char c) { return text::isAsciiDigit(c) || text::isAsciiAlpha(c) || c == '-'; }
bool allDigits(std::string_view s) { return std::ranges::all_of(s, text::isAsciiDigit); }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Version, VersionError> parse() {
    if (text_.empty()) return fail("empty string, expected a semantic version");
    auto major = number(Position::Major);
    if (!major) return std::unexpected(major.error());
    if (auto dot = expectDot(Position::Major); !dot) return std::unexpected(dot.error());
    auto minor = number(Position::Minor);
    if (!minor) return std::unexpected(minor.error());
    if (auto dot = expectDot(Position::Minor); !dot) return std::unexpected(dot.error());
    auto patch = number(Position::Patch);
    if (!patch) return std::unexpected(patch.error());

    std::string pre;
    std::string build;
    // At the end of the text peek returns an empty optional, which equals no character, so "1.2.3"
    // skips both branches. The '-' must be tested before the '+', because after a '+' a hyphen
    // belongs to the build identifier: "1.0.0+a-b" has no pre-release.
    if (peek() == '-') {
      ++pos_;
      auto ids = identifiers(Position::PreRelease);
      if (!ids) return std::unexpected(ids.error());
      pre = std::move(*ids);
    }
    if (peek() == '+') {
      ++pos_;
      auto ids = identifiers(Position::Build);
      if (!ids) return std::unexpected(ids.error());
      build = std::move(*ids);
    }
    if (pos_ < text_.size()) {
      // identifiers never succeeds with an empty string, so a non-empty build or pre shows which
      // part was read last. "1.2.3 " gives "unexpected space after patch version number (at byte
      // 5)".
      const Position after = !build.empty() ? Position::Build : !pre.empty() ? Position::PreRelease : Position::Patch;
      return fail("unexpected " + describe(text_[pos_]) + " after " + std::string(positionName(after)));
    }
    return Version(*major, *minor, *patch, std::move(pre), std::move(build));
  }

 private:
  [[nodiscard]] std::optional<char> peek() const {
    if (pos_ < text_.size()) return text_[pos_];
    return std::nullopt;
  }

  std::unexpected<VersionError> fail(std::string message) const {
    return std::unexpected(VersionError{message + " (at byte " + std::to_string(pos_) + ")"});
  }

  std::expected<std::uint64_t, VersionError> number(Position position) {
    const auto c = peek();
    if (!c) return fail("unexpected end of input while parsing " + std::string(positionName(position)));
    if (!text::isAsciiDigit(*c)) {
      return fail("unexpected " + describe(*c) + " while parsing " + std::string(positionName(position)));
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text::isAsciiDigit(text_[pos_])) ++pos_;
    const std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.size() > 1 && digits[0] == '0') {
      // Moves back so that the reported offset is the start of the number: "1.02.3" fails at byte
      // 2.
      pos_ = start;
      return fail("invalid leading zero in " + std::string(positionName(position)));
    }
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char d : digits) {
      const auto digit = static_cast<std::uint64_t>(d - '0');
      // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
      // 1844674407370955161 a digit 5 passes and gives the maximum, 18446744073709551615, while a
      // digit 6 lowers the limit to 1844674407370955160 and fails.
      if (value > (max - digit) / 10) {
        pos_ = start;
        return fail("value of " + std::string(positionName(position)) + " exceeds u64::MAX");
      }
      value = value * 10 + digit;
    }
    return value;
  }

  std::expected<void, VersionError> expectDot(Position position) {
    const auto c = peek();
    if (!c) return fail("unexpected end of input after " + std::string(positionName(position)) + ", expected '.'");
    if (*c != '.') {
      return fail("unexpected " + describe(*c) + " after " + std::string(positionName(position)) + ", expected '.'");
    }
    ++pos_;
    return {};
  }

  // One or more dot-separated identifiers; pre-release numeric identifiers
  // must not carry leading zeros.
  std::expected<std::string, VersionError> identifiers(Position position) {
    const std::size_t start = pos_;
    while (true) {
      const std::size_t idStart = pos_;
      while (pos_ < text_.size() && isIdentifierChar(text_[pos_])) ++pos_;
      const std::string_view id = text_.substr(idStart, pos_ - idStart);
      // Catches "1.0.0-", "1.0.0-a..b" and a trailing dot, as a dot is consumed before the next
      // round looks for its identifier.
      if (id.empty()) return fail("empty identifier segment in " + std::string(positionName(position)));
      // "01" is refused here, but "0" and "0a" pass, and in build metadata "01" does too.
      if (position == Position::PreRelease && id.size() > 1 && id[0] == '0' && allDigits(id)) {
        pos_ = idStart;
        return fail("invalid leading zero in " + std::string(positionName(position)));
      }
      if (peek() != '.') break;
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> parts;
  // An empty string yields no parts rather than one empty part, so an absent list is shorter than
  // any present one.
  if (s.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Orders digit strings of any length without converting them, so nothing can overflow. Neither
// side may have leading zeros: the longer one is then the larger, which puts "9" before "10", and
// equal lengths compare as text.
std::strong_ordering compareDigits(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Numeric identifiers of the pre-release never carry leading zeros, so
// length-then-text is numeric order. Build metadata may carry them: value
// first, then the full length ("0" < "00" < "1" < "01" < "001" < "2").
std::strong_ordering compareIdentifier(std::string_view a, std::string_view b, bool build) {
  const bool numA = allDigits(a);
  const bool numB = allDigits(b);
  if (numA && numB) {
    if (!build) return compareDigits(a, b);
    // For all zeros find_first_not_of returns npos, and min turns that into the size, so substr
    // stays in range. "00" strips to an empty string, which compareDigits ranks below "1".
    const auto strip = [](std::string_view s) { return s.substr(std::min(s.find_first_not_of('0'), s.size())); };
    if (auto c = compareDigits(strip(a), strip(b)); c != 0) return c;
    return a.size() <=> b.size();
  }
  // A number ranks below an identifier with a letter or hyphen. Two of the latter compare byte by
  // byte, so "Beta" comes before "alpha".
  if (numA) return std::strong_ordering::less;
  if (numB) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compareIdentifiers(std::string_view a, std::string_view b, bool build) {
  const auto partsA = split(a);
  const auto partsB = split(b);
  const std::size_t common = std::min(partsA.size(), partsB.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compareIdentifier(partsA[i], partsB[i], build); c != 0) return c;
  }
  // When the shared parts are equal, the longer list ranks higher: "alpha" comes before "alpha.1".
  return partsA.size() <=> partsB.size();
}

}  // namespace

// Stores the parts unchecked. A caller that does not come through parse must pass identifiers that
// follow the grammar, since the comparison assumes pre-release numbers without leading zeros.
Version::Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, std::string preRelease,
                 std::string build)
    : major_(major), minor_(minor), patch_(patch), preRelease_(std::move(preRelease)), build_(std::move(build)) {}

std::expected<Version, VersionError> Version::parse(std::string_view text) { return Parser(text).parse(); }

std::string Version::text() const {
  std::string out = std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
  if (!preRelease_.empty()) out += "-" + preRelease_;
  if (!build_.empty()) out += "+" + build_;
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major_ <=> b.major_; c != 0) return c;
  if (auto c = a.minor_ <=> b.minor_; c != 0) return c;
  if (auto c = a.patch_ <=> b.patch_; c != 0) return c;
  // An empty pre-release ranks above any non-empty one.
  if (a.preRelease_.empty() != b.preRelease_.empty()) {
    return a.preRelease_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compareIdentifiers(a.preRelease_, b.preRelease_, false); c != 0) return c;
  // Empty build metadata ranks lowest; split("") is empty, so the list
  // comparison already does that.
  return compareIdentifiers(a.build_, b.build_, true);
}

}  // namespace qm::semver
