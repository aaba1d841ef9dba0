/*
 * Converts one label between Unicode and Punycode; the "xn--" prefix is left to the caller. Both
 * directions put the ASCII characters first and describe each other character by a delta, the
 * number of steps from one insertion to the next, written as base-36 digits of variable length.
 * Encoder and decoder must change n, delta and bias in the same way after each character, or a
 * label would not survive the round trip. Both return nothing when the 32-bit arithmetic would
 * overflow.
 */
#include "url/punycode.hpp"

#include <cstdint>

namespace qm::url {
namespace {

// RFC 3492 section 5 parameters.
constexpr std::uint32_t base = 36, tMin = 1, tMax = 26, skew = 38, damp = 700, initialBias = 72, initialN = 128;
constexpr std::uint32_t maxInt = UINT32_MAX;

// Section 6.1.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t numPoints, bool firstTime) {
  delta = firstTime ? delta / damp : delta / 2;
  delta += delta / numPoints;
  std::uint32_t k = 0;
  while (delta > ((base - tMin) * tMax) / 2) {
    delta /= base - tMin;
    k += base;
  }
  return k + (base - tMin + 1) * delta / (delta + skew);
}

char encodeDigit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::uint32_t> decodeDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  return std::nullopt;
}

// Amounts to k - bias held between 1 and 26, with the comparisons first so that the unsigned
// subtraction cannot wrap. With bias 72, k = 36 and 72 give 1, and k = 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return tMin;
  if (k >= bias + tMax) return tMax;
  return k - bias;
}

}  // namespace

// Section 6.3.
std::optional<std::string> punycodeEncode(std::u32string_view input) {
  std::string out;
  for (const char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const auto basicCount = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basicCount;
  if (basicCount > 0) out.push_back('-');
  std::uint32_t n = initialN, delta = 0, bias = initialBias;
  while (handled < input.size()) {
    std::uint32_t m = maxInt;
    for (const char32_t c : input) {
      // Finds the smallest code point not yet handled. There is one, because handled is still
      // below the input's length.
      if (c >= n && c < m) m = c;
    }
    if (m - n > (maxInt - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (const char32_t c : input) {
      // Characters below n are already placed, and each one passed is a step the decoder has to
      // count.
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      // For U+00FC alone delta is 252 - 128 = 124. The digits are 19, 3 and 0, written "tda".
      std::uint32_t q = delta;
      for (std::uint32_t k = base;; k += base) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(encodeDigit(t + (q - t) % (base - t)));
        q = (q - t) / (base - t);
      }
      out.push_back(encodeDigit(q));
      bias = adapt(delta, handled + 1, handled == basicCount);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// Section 6.2.
std::optional<std::u32string> punycodeDecode(std::string_view input) {
  std::u32string out;
  // The last hyphen is the delimiter, since the digits after it contain none; earlier hyphens
  // belong to the label.
  const auto delimiter = input.rfind('-');
  std::size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (std::size_t j = 0; j < delimiter; ++j) {
      if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
      out.push_back(static_cast<unsigned char>(input[j]));
    }
    in = delimiter + 1;
  }
  std::uint32_t n = initialN, i = 0, bias = initialBias;
  while (in < input.size()) {
    const std::uint32_t oldi = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (in >= input.size()) return std::nullopt;
      const auto digit = decodeDigit(input[in++]);
      if (!digit) return std::nullopt;
      if (*digit > (maxInt - i) / w) return std::nullopt;
      i += *digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (*digit < t) break;
      if (w > maxInt / (base - t)) return std::nullopt;
      w *= base - t;
    }
    const auto length = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - oldi, length, oldi == 0);
    if (i / length > maxInt - n) return std::nullopt;
    // i runs through the insertion positions and wraps into the next code point: the quotient
    // advances n, the remainder is the position. "tda" gives i = 124 with length 1, so n becomes
    // 252 at position 0.
    n += i / length;
    i %= length;
    // Surrogates and values beyond the Unicode range are not characters.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    // The next delta counts from just after the inserted character.
    ++i;
  }
  return out;
}

}  // namespace qm::url
