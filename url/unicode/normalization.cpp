/*
 * Brings UTF-32 text into canonical composed form in three passes. Each code point is first
 * expanded into one working string, then runs of characters with a non-zero combining class are
 * sorted by class, and last the string is folded left to right into composites. The fold relies on
 * the sorted order to tell whether a mark can still reach its starter.
 */
#include "url/unicode/normalization.hpp"

#include <algorithm>

#include "url/unicode/properties.hpp"

namespace qm::url::unicode {
namespace {

// Hangul syllables decompose and compose algorithmically (Unicode 3.12).
constexpr char32_t sBase = 0xAC00, lBase = 0x1100, vBase = 0x1161, tBase = 0x11A7;
constexpr char32_t lCount = 19, vCount = 21, tCount = 28, nCount = vCount * tCount, sCount = lCount * nCount;

void decompose(char32_t cp, std::u32string& out) {
  // U+AC01 gives s = 1 and becomes U+1100, U+1161, U+11A8; a remainder of 0 means no trailing
  // consonant.
  if (cp >= sBase && cp < sBase + sCount) {
    const char32_t s = cp - sBase;
    out.push_back(lBase + s / nCount);
    out.push_back(vBase + (s % nCount) / tCount);
    if (s % tCount != 0) out.push_back(tBase + s % tCount);
    return;
  }
  const auto mapping = canonicalDecomposition(cp);
  if (mapping.empty()) {
    out.push_back(cp);
  } else {
    out.append(mapping);
  }
}

char32_t compose(char32_t first, char32_t second) {
  if (first >= lBase && first < lBase + lCount && second >= vBase && second < vBase + vCount) {
    return sBase + ((first - lBase) * vCount + (second - vBase)) * tCount;
  }
  // Accepts only a syllable without a trailing consonant. tBase itself is excluded because offset
  // 0 stands for "none".
  if (first >= sBase && first < sBase + sCount && (first - sBase) % tCount == 0 && second > tBase &&
      second < tBase + tCount) {
    return first + (second - tBase);
  }
  return primaryComposite(first, second);
}

}  // namespace

std::u32string toNfc(std::u32string_view text) {
  std::u32string d;
  d.reserve(text.size());
  for (const char32_t cp : text) decompose(cp, d);

  // Canonical ordering: a stable sort of each run of non-starters.
  for (std::size_t i = 0; i < d.size();) {
    if (combiningClass(d[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < d.size() && combiningClass(d[j]) != 0) ++j;
    // Marks of equal class must keep their order, as swapping them would change the text's
    // meaning.
    std::stable_sort(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(j),
                     [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
    i = j;
  }

  // Canonical composition.
  std::u32string out;
  out.reserve(d.size());
  std::size_t starter = std::u32string::npos;  // index in out of the last starter
  int lastClass = -1;                          // class of the last character appended after it
  for (const char32_t cp : d) {
    const int cc = combiningClass(cp);
    if (starter != std::u32string::npos) {
      // A kept mark of equal or higher class blocks cp: after one of class 230 another 230 stays
      // separate, but after a 220 it may still compose.
      const bool blocked = lastClass != -1 && (lastClass == 0 || lastClass >= cc);
      if (!blocked) {
        if (const char32_t composite = compose(out[starter], cp); composite != 0) {
          out[starter] = composite;
          continue;
        }
      }
    }
    if (cc == 0) {
      starter = out.size();
      lastClass = -1;
    } else {
      lastClass = cc;
    }
    out.push_back(cp);
  }
  return out;
}

}  // namespace qm::url::unicode
