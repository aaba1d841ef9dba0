#include "text/utf8.hpp"

namespace qm::text {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Reads one code point at bytes[i], advancing i past it, or nothing for an
// ill-formed sequence, which i then passes as the WHATWG Encoding Standard's
// UTF-8 decoder does: a maximal ill-formed subpart is one error, and the
// byte that ended it is read again. The allowed range of the second byte
// depends on the lead byte; it is what rules out overlong forms, surrogates
// and values above U+10FFFF.
std::optional<char32_t> decodeNext(std::span<const std::uint8_t> bytes, std::size_t& i) {
  const std::uint8_t lead = bytes[i++];
  if (lead < 0x80) return lead;
  int needed = 0;
  char32_t cp = 0;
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
    return std::nullopt;
  }
  for (int k = 0; k < needed; ++k) {
    if (i >= bytes.size()) return std::nullopt;
    const std::uint8_t b = bytes[i];
    if (b < lower || b > upper) return std::nullopt;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3Fu);
    ++i;
  }
  return cp;
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<std::size_t> firstInvalidUtf8(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    if (!decodeNext(bytes, i)) return start;
  }
  return std::nullopt;
}

std::optional<std::size_t> firstInvalidUtf8(std::string_view text) { return firstInvalidUtf8(asBytes(text)); }

std::u32string decodeUtf8(std::string_view text) {
  const auto bytes = asBytes(text);
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) out.push_back(decodeNext(bytes, i).value_or(replacement));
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
  const auto bytes = asBytes(text);
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] < 0x80) ++i;
  if (i == bytes.size()) return std::string(text);
  std::string out(text.substr(0, i));
  while (i < bytes.size()) appendUtf8(out, decodeNext(bytes, i).value_or(replacement));
  return out;
}

}  // namespace qm::text
