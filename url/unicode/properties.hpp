// Lookups in the generated Unicode tables.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm::url::unicode {

enum class IdnaStatus : std::uint8_t { valid, mapped, ignored, disallowed };

struct IdnaEntry {
  IdnaStatus status;
  std::u32string_view mapping;  // for mapped code points
};

// The code point's row of the IDNA mapping table as processed with
// UseSTD3ASCIIRules=false and Nontransitional_Processing: deviations are
// valid.
[[nodiscard]] IdnaEntry idnaEntry(char32_t cp);

[[nodiscard]] std::uint8_t combiningClass(char32_t cp);

// Full canonical decomposition, or empty when the code point has none
// (Hangul syllables are decomposed algorithmically by the caller).
[[nodiscard]] std::u32string_view canonicalDecomposition(char32_t cp);

// The primary composite of the pair, or 0.
[[nodiscard]] char32_t primaryComposite(char32_t first, char32_t second);

enum class BidiClass : std::uint8_t {
  L,
  R,
  AL,
  EN,
  ES,
  ET,
  AN,
  CS,
  NSM,
  BN,
  B,
  S,
  WS,
  ON,
  LRE,
  LRO,
  RLE,
  RLO,
  PDF,
  LRI,
  RLI,
  FSI,
  PDI
};
[[nodiscard]] BidiClass bidiClass(char32_t cp);

enum class JoiningType : std::uint8_t { U, L, R, D, T, C };
[[nodiscard]] JoiningType joiningType(char32_t cp);

// General_Category=Mark.
[[nodiscard]] bool isMark(char32_t cp);

}  // namespace qm::url::unicode
