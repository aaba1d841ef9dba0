/*
 * Answers questions about single code points by binary search in static tables, which must
 * therefore stay sorted. Range lookups find the last row starting at or before the code point,
 * while decompositions and pairs need an exact hit. A code point without a row gets a default:
 * disallowed for IDNA, otherwise empty or zero.
 */
#include "url/unicode/properties.hpp"

#include <algorithm>
#include <span>

#include "url/unicode/tables.hpp"

namespace qm::url::unicode {
namespace {

std::uint8_t rangeValue(std::span<const tables::ValueRange> ranges, char32_t cp, std::uint8_t absent) {
  // The search finds the first range starting after cp, so only the one before it can contain cp.
  // Ranges may have gaps, hence the check against last.
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                   [](char32_t c, const tables::ValueRange& r) { return c < r.first; });
  if (it == ranges.begin()) return absent;
  const auto& range = *(it - 1);
  return cp <= range.last ? range.value : absent;
}

}  // namespace

IdnaEntry idnaEntry(char32_t cp) {
  const std::span ranges(tables::idnaRanges, tables::idnaRangesSize);
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                   [](char32_t c, const tables::IdnaRange& r) { return c < r.first; });
  if (it == ranges.begin()) return {IdnaStatus::disallowed, {}};
  // These rows have no end; each runs up to the next row's start. Bits 0-1 hold the status, bits
  // 2-6 the mapping length and the rest the pool offset: 0x185 is mapped, length 1, offset 3.
  const std::uint32_t data = (it - 1)->data;
  const auto status = static_cast<IdnaStatus>(data & 3u);
  if (status != IdnaStatus::mapped) return {status, {}};
  return {status, std::u32string_view(tables::idnaMappingPool + (data >> 7), (data >> 2) & 31u)};
}

std::uint8_t combiningClass(char32_t cp) {
  // Combining marks start at U+0300, so Latin text skips the search.
  if (cp < 0x300) return 0;
  return rangeValue({tables::combiningClasses, tables::combiningClassesSize}, cp, 0);
}

std::u32string_view canonicalDecomposition(char32_t cp) {
  if (cp < 0xC0) return {};
  const std::span entries(tables::decompositions, tables::decompositionsSize);
  const auto it = std::lower_bound(entries.begin(), entries.end(), cp,
                                   [](const tables::Decomposition& d, char32_t c) { return d.codePoint < c; });
  if (it == entries.end() || it->codePoint != cp) return {};
  return {tables::decompositionPool + it->offset, it->length};
}

char32_t primaryComposite(char32_t first, char32_t second) {
  const std::span entries(tables::compositions, tables::compositionsSize);
  const auto key = [](const tables::Composition& c) { return std::pair(c.first, c.second); };
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), std::pair(first, second),
      [&](const tables::Composition& c, const std::pair<char32_t, char32_t>& k) { return key(c) < k; });
  // lower_bound may stop at the next larger pair, so both halves are compared.
  if (it == entries.end() || it->first != first || it->second != second) return 0;
  return it->composite;
}

BidiClass bidiClass(char32_t cp) {
  return static_cast<BidiClass>(rangeValue({tables::bidiClasses, tables::bidiClassesSize}, cp, 0));
}

JoiningType joiningType(char32_t cp) {
  return static_cast<JoiningType>(rangeValue({tables::joiningTypes, tables::joiningTypesSize}, cp, 0));
}

bool isMark(char32_t cp) { return rangeValue({tables::marks, tables::marksSize}, cp, 0) != 0; }

}  // namespace qm::url::unicode
