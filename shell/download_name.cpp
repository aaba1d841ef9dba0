#include "shell/download_name.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace qm::shell {

namespace {

// File names may have 255 bytes; the temporary name adds a dot, a dot and
// eight random characters and ".part", a twin " (NNNN)".
constexpr std::size_t maxNameBytes = 200;

using Range = std::pair<char32_t, char32_t>;

bool inRanges(char32_t c, std::span<const Range> ranges) {
  return std::ranges::any_of(ranges, [c](const Range& range) { return c >= range.first && c <= range.second; });
}

// Characters that read as a slash or a backslash.
constexpr std::array<Range, 9> separatorLookAlikes{{
    {0x1735, 0x1735},  // PHILIPPINE SINGLE PUNCTUATION
    {0x2044, 0x2044},  // FRACTION SLASH
    {0x2215, 0x2216},  // DIVISION SLASH, SET MINUS
    {0x2571, 0x2572},  // BOX DRAWINGS LIGHT DIAGONALS
    {0x29F5, 0x29F5},  // REVERSE SOLIDUS OPERATOR
    {0x29F8, 0x29F9},  // BIG SOLIDUS, BIG REVERSE SOLIDUS
    {0xFE68, 0xFE68},  // SMALL REVERSE SOLIDUS
    {0xFF0F, 0xFF0F},  // FULLWIDTH SOLIDUS
    {0xFF3C, 0xFF3C},  // FULLWIDTH REVERSE SOLIDUS
}};

// Characters that are not shown but change how the rest reads: Unicode's
// bidirectional controls (UAX #9), zero-width characters, the byte order
// mark, and the other invisible format characters and fillers.
constexpr std::array<Range, 15> invisible{{
    {0x00AD, 0x00AD},    // SOFT HYPHEN
    {0x034F, 0x034F},    // COMBINING GRAPHEME JOINER
    {0x061C, 0x061C},    // ARABIC LETTER MARK
    {0x115F, 0x1160},    // HANGUL CHOSEONG and JUNGSEONG FILLER
    {0x17B4, 0x17B5},    // KHMER VOWEL INHERENT AQ, AA
    {0x180B, 0x180F},    // MONGOLIAN variation selectors and VOWEL SEPARATOR
    {0x200B, 0x200F},    // ZERO WIDTH SPACE, (NON-)JOINER, LEFT-TO-RIGHT and RIGHT-TO-LEFT MARK
    {0x202A, 0x202E},    // bidirectional embeddings and overrides
    {0x2060, 0x2064},    // WORD JOINER and invisible operators
    {0x2066, 0x206F},    // bidirectional isolates and deprecated format characters
    {0x3164, 0x3164},    // HANGUL FILLER
    {0xFEFF, 0xFEFF},    // ZERO WIDTH NO-BREAK SPACE (byte order mark)
    {0xFFA0, 0xFFA0},    // HALFWIDTH HANGUL FILLER
    {0xFFF9, 0xFFFB},    // interlinear annotation characters
    {0xE0000, 0xE007F},  // tags
}};

// Unicode's space separators (general category Zs) and the line and
// paragraph separators.
constexpr std::array<Range, 8> spaces{{
    {0x0020, 0x0020},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

bool replaced(char32_t c) {
  return c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFD ||
         inRanges(c, separatorLookAlikes);
}

// Cuts valid UTF-8 to at most max bytes without splitting a character.
std::string_view cutUtf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::size_t fileExtensionStart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && text::equalsIgnoringAsciiCase(stem.substr(stem.size() - 4), ".tar")) return dot - 4;
  return dot;
}

std::string safeDownloadName(std::string_view suggested) {
  std::string name;
  for (const char32_t c : text::decodeUtf8(suggested)) {
    if (replaced(c)) {
      name += '_';
    } else if (inRanges(c, spaces)) {
      if (!name.empty() && name.back() != ' ') name += ' ';
    } else if (!inRanges(c, invisible)) {
      text::appendUtf8(name, c);
    }
  }
  const std::size_t start = name.find_first_not_of(". ");
  const std::size_t end = name.find_last_not_of(' ');
  name = start == std::string::npos ? std::string() : name.substr(start, end + 1 - start);
  if (name.size() > maxNameBytes) {
    const std::size_t extension = fileExtensionStart(name);
    const std::string tail = name.size() - extension <= maxNameBytes / 2 ? name.substr(extension) : std::string();
    const std::string_view stem = std::string_view(name).substr(0, tail.empty() ? name.size() : extension);
    name = std::string(cutUtf8(stem, maxNameBytes - tail.size())) + tail;
  }
  if (name.empty()) name = "download";
  return name;
}

std::string elidedFileName(std::string_view name, std::size_t maxCharacters) {
  maxCharacters = std::max<std::size_t>(maxCharacters, 2);
  const std::u32string characters = text::decodeUtf8(name);
  if (characters.size() <= maxCharacters) return text::encodeUtf8(characters);
  std::size_t extension = text::decodeUtf8(name.substr(0, fileExtensionStart(name))).size();
  // An extension too long to keep whole is no extension to keep.
  if (characters.size() - extension + 1 > maxCharacters) extension = characters.size();
  const std::size_t kept = maxCharacters - 1 - (characters.size() - extension);
  const std::u32string_view all(characters);
  std::u32string shown(all.substr(0, (kept + 1) / 2));
  shown += U'\u2026';
  shown += all.substr(extension - kept / 2);
  return text::encodeUtf8(shown);
}

}  // namespace qm::shell
