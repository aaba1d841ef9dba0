/*
 * Converts between UTF-8 bytes and code points through two primitives: next reads one code point
 * and moves the index, appendUtf8 writes one. The decoder and the sanitiser both loop over next,
 * so they replace ill-formed input identically. Since next consumes at least one byte per call,
 * those loops end.
 */
#include "url/utf8.hpp"

#include <cstdint>

namespace qm::url {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Reads one code point at text[i], advancing i past it. Follows the WHATWG
// Encoding Standard's UTF-8 decoder: a maximal ill-formed subpart becomes a
// single U+FFFD.
char32_t next(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  const std::uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  int needed = 0;
  char32_t cp = 0;
  // Bounds for the coming continuation byte. Some leads narrow them for the second byte only,
  // which shuts out overlong forms (E0 80), surrogates (ED A0) and values above U+10FFFF (F4 90).
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    cp = lead & 0x07u;
  } else {
    return replacement;
  }
  for (int k = 0; k < needed; ++k) {
    if (i >= text.size()) return replacement;
    const std::uint8_t b = byte(i);
    // Leaving i on the bad byte keeps it: E2 82 41 gives U+FFFD, then "A".
    if (b < lower || b > upper) return replacement;  // the byte is read again
    lower = 0x80;
    upper = 0xBF;
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3Fu);
    ++i;
  }
  return cp;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  // One byte yields at most one code point, so the loop never outgrows this.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next(text, i));
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t cp : text) appendUtf8(out, cp);
  return out;
}

std::string sanitiseUtf8(std::string_view text) {
  // All-ASCII text is returned as it is; otherwise decoding starts at the first non-ASCII byte.
  std::size_t i = 0;
  while (i < text.size() && static_cast<std::uint8_t>(text[i]) < 0x80) ++i;
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  while (i < text.size()) appendUtf8(out, next(text, i));
  return out;
}

}  // namespace qm::url
