/*
 * Turns the host part of a URL into its serialised text or an error. parseHost picks the route: a
 * leading '[' leads to the IPv6 parser, an opaque host is only checked and percent-encoded, and
 * other input is percent-decoded, run through domainToAscii and checked for forbidden characters.
 * Whether that result is an IPv4 address is decided last, on the ASCII form. Both address parsers
 * compute the numeric address and write it anew, so different spellings of one address give the
 * same text.
 */
#include "url/host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "url/idna.hpp"
#include "url/percent_encoding.hpp"

namespace qm::url {
namespace {

std::unexpected<UrlError> fail(std::string message) { return std::unexpected(UrlError{std::move(message)}); }

bool isForbiddenHostCodePoint(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// A '%' found here is one left over from percent-decoding, for example out of "%25". The cast
// keeps bytes above 0x7F from comparing as negative numbers and passing for control characters.
bool isForbiddenDomainCodePoint(char c) {
  const auto b = static_cast<unsigned char>(c);
  return isForbiddenHostCodePoint(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// Returns at least one part and keeps empty ones: "1.2." gives "1", "2" and "". The callers rely
// on this when they look at parts.back(). The views point into text and must not outlive it.
std::vector<std::string_view> splitOnDots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// IPv4 number parser. Values beyond 2^32 saturate: every caller rejects them.
std::optional<std::uint64_t> parseIpv4Number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // The size check keeps a lone "0" decimal. "010" is octal 8, and "0x" with nothing after it runs
  // through no digits and reads as 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    const bool ok = radix == 16   ? text::isAsciiHexDigit(c)
                    : radix == 10 ? text::isAsciiDigit(c)
                                  : (c >= '0' && c <= '7');
    if (!ok) return std::nullopt;
    value = value * radix + static_cast<unsigned>(text::asciiHexValue(c));
    // The cap keeps the next step from overflowing 64 bits, and 2^40 is still above the largest
    // limit parseIpv4 tests, 2^32.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// The "ends in a number" checker.
bool endsInANumber(std::string_view input) {
  auto parts = splitOnDots(input);
  if (parts.back().empty()) {
    // One trailing dot is dropped, so "1.2.3.4." still counts as ending in a number; the empty
    // string has no part left to look at.
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits alone are enough, even where the number parser would refuse them: "09" is not valid
  // octal, yet it has to reach parseIpv4 and fail there instead of passing as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parseIpv4Number(last).has_value();
}

std::expected<std::string, UrlError> parseIpv4(std::string_view input) {
  auto parts = splitOnDots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address with more than four parts");
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parseIpv4Number(part);
    if (!number) return fail("IPv4 address part is not a number");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("IPv4 address part out of range");
  }
  // The last number fills all the bytes the earlier ones leave. "127.1" has two parts, so the
  // shift is 24, the last part must be below 2^24, and the address becomes 127.0.0.1.
  const unsigned shift = 8 * static_cast<unsigned>(5 - numbers.size());
  if (numbers.back() >= (std::uint64_t{1} << shift)) return fail("IPv4 address out of range");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
  return out;
}

std::string serialiseIpv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // Starting at 1 with a strict comparison leaves a lone zero piece written as 0 and keeps the
  // earlier of two equal runs.
  int longest = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > longest) {
      longest = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // A piece in front of the run has already written its colon, so one more completes the "::";
      // at the start both are needed. i is then left on the run's last piece, and the loop's own
      // increment steps past it.
      out += i == 0 ? "::" : ":";
      i += longest - 1;
      continue;
    }
    const std::uint16_t piece = address[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (piece >> shift) & 0xFu;
      // Leading zero digits are dropped, but the last digit is written in any case so that a zero
      // piece reads as "0".
      if (nibble != 0 || started || shift == 0) {
        out.push_back(digits[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

std::expected<std::string, UrlError> parseIpv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t pieceIndex = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end gives '\0', which allows looking ahead without a bounds check at each
  // use.
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto atEnd = [&] { return p >= input.size(); };
  const auto invalid = [] { return fail("invalid IPv6 address"); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid();
    p += 2;
    // compress holds the index of the first piece after the "::". The piece stepped over stays
    // zero, so a "::" stands for at least one zero piece.
    compress = ++pieceIndex;
  }
  while (!atEnd()) {
    if (pieceIndex == 8) return invalid();
    if (at(p) == ':') {
      if (compress) return invalid();
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !atEnd() && text::isAsciiHexDigit(at(p))) {
      value = value * 16 + static_cast<unsigned>(text::asciiHexValue(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !atEnd()) {
      // An embedded IPv4 address in the last two pieces.
      if (length == 0) return invalid();
      // The digits just read as hexadecimal are the first decimal number of the IPv4 part, so go
      // back and read them again.
      p -= length;
      if (pieceIndex > 6) return invalid();
      int numbersSeen = 0;
      while (!atEnd()) {
        std::optional<unsigned> ipv4Piece;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) {
            ++p;
          } else {
            return invalid();
          }
        }
        if (atEnd() || !text::isAsciiDigit(at(p))) return invalid();
        while (!atEnd() && text::isAsciiDigit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4Piece) {
            // An empty ipv4Piece means no digit yet, which tells a first 0 from a leading one: "0"
            // is accepted, "01" is refused.
            ipv4Piece = number;
          } else if (*ipv4Piece == 0) {
            return invalid();
          } else {
            ipv4Piece = *ipv4Piece * 10 + number;
          }
          if (*ipv4Piece > 255) return invalid();
          ++p;
        }
        // Two decimal numbers share one piece: 192 and 168 become 0xC0A8. The index therefore
        // moves on only after the second and the fourth.
        address[pieceIndex] = static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + *ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return invalid();
      break;
    }
    if (!atEnd() && at(p) == ':') {
      ++p;
      // A single colon must be followed by something. "1::" gets through because its second colon
      // is still unread here and is taken at the top of the loop.
      if (atEnd()) return invalid();
    } else if (!atEnd()) {
      return invalid();
    }
    address[pieceIndex++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after the "::" to the end. For "1::2", compress is 2 and pieceIndex 3, so
    // one swap exchanges pieces 2 and 7 and leaves 1, six zeros and 2.
    std::size_t swaps = pieceIndex - *compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[*compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return invalid();
  }
  return serialiseIpv6(address);
}

std::expected<std::string, UrlError> parseOpaqueHost(std::string_view input) {
  for (const char c : input) {
    if (isForbiddenHostCodePoint(c)) return fail("forbidden code point in host");
  }
  // '%' is not in this set, so escapes already in the input stay as written. An empty input gives
  // an empty host, not an error.
  std::string out;
  appendPercentEncoded(out, input, EncodeSet::c0Control);
  return out;
}

}  // namespace

std::expected<std::string, UrlError> parseHost(std::string_view input, bool isOpaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("unclosed IPv6 address");
    return parseIpv6(input.substr(1, input.size() - 2));
  }
  if (isOpaque) return parseOpaqueHost(input);
  // Percent-decoding can produce arbitrary bytes, while domainToAscii expects UTF-8 text, hence
  // the way through code points and back.
  const std::string domain = text::encodeUtf8(text::decodeUtf8(percentDecode(input)));
  auto ascii = domainToAscii(domain);
  if (!ascii) return std::unexpected(UrlError{std::move(ascii.error().message)});
  // Tested after the conversion, since an input made up of ignored code points shrinks to nothing
  // there.
  if (ascii->empty()) return fail("empty host");
  // Has to follow decoding and mapping, which can bring in such characters: "a%2Fb" holds a '/'
  // only by now.
  for (const char c : *ascii) {
    if (isForbiddenDomainCodePoint(c)) return fail("forbidden code point in host");
  }
  if (endsInANumber(*ascii)) return parseIpv4(*ascii);
  return std::move(*ascii);
}

}  // namespace qm::url
