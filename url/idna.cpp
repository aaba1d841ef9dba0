/*
 * Converts a domain name to ASCII or fails with a message. domainToAscii has a short way for plain
 * ASCII names; otherwise it maps and normalises the whole name, splits it at the dots and holds
 * two forms of each label, the Unicode text the rules are checked on and the ASCII text that is
 * returned. Labels are validated one by one as they are converted. The Bidi rule needs a second
 * pass, because one right-to-left character anywhere puts all labels under it.
 */
#include "url/idna.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "url/punycode.hpp"
#include "url/unicode/normalization.hpp"
#include "url/unicode/properties.hpp"

namespace qm::url {
namespace {

using unicode::BidiClass;
using unicode::IdnaStatus;
using unicode::JoiningType;

constexpr char32_t zwnj = 0x200C, zwj = 0x200D;
constexpr std::uint8_t virama = 9;

std::unexpected<IdnaError> fail(std::string message) { return std::unexpected(IdnaError{std::move(message)}); }

std::string codePointName(char32_t cp) {
  char text[16];
  // Pads to at least four digits, as in U+00AD. Even eight digits with the "U+" and the terminator
  // take 11 of the 16 bytes.
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

// Empty labels are kept, so "a..b" gives three. The views point into text and must not outlive it.
template <typename CharT>
std::vector<std::basic_string_view<CharT>> splitLabels(std::basic_string_view<CharT> text) {
  std::vector<std::basic_string_view<CharT>> labels;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find(CharT('.'), start);
    labels.push_back(text.substr(start, dot == text.npos ? text.npos : dot - start));
    if (dot == text.npos) return labels;
    start = dot + 1;
  }
}

// This overload sees the domain before mapping and so folds case itself: 'X' (0x58) | 0x20 is 'x'
// (0x78). The one below runs on mapped text, where letters are already lower case.
bool startsWithAcePrefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}
bool startsWithAcePrefix(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
}

// RFC 5892 appendix A.1 and A.2 (CONTEXTJ).
bool joinersAllowed(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != zwnj && label[i] != zwj) continue;
    // Directly after a virama both joiners are allowed, whatever follows.
    if (i > 0 && unicode::combiningClass(label[i - 1]) == virama) continue;
    // The zero-width joiner has no other permitted place. The non-joiner may also stand between
    // two letters that would otherwise connect, which the rest of the loop checks.
    if (label[i] == zwj) return false;
    // (Joining_Type:{L,D})(Joining_Type:T)*\u200C(Joining_Type:T)*(Joining_Type:{R,D})
    std::size_t before = i;
    while (before > 0 && unicode::joiningType(label[before - 1]) == JoiningType::T) --before;
    if (before == 0) return false;
    // The letter on the left must be able to join onwards (L or D) and the one on the right
    // backwards (R or D); transparent characters between them and the non-joiner have been
    // skipped.
    const auto left = unicode::joiningType(label[before - 1]);
    if (left != JoiningType::L && left != JoiningType::D) return false;
    std::size_t after = i + 1;
    while (after < label.size() && unicode::joiningType(label[after]) == JoiningType::T) ++after;
    if (after == label.size()) return false;
    const auto right = unicode::joiningType(label[after]);
    if (right != JoiningType::R && right != JoiningType::D) return false;
  }
  return true;
}

// One character of these classes makes the whole name a Bidi domain name; see bidiDomain in
// domainToAscii.
bool isRtlClass(BidiClass c) { return c == BidiClass::R || c == BidiClass::AL || c == BidiClass::AN; }

// RFC 5893 section 2, the six conditions for a label of a Bidi domain name.
bool satisfiesBidiRule(std::u32string_view label) {
  // Lets the empty label after a trailing dot pass, and protects the front() call below.
  if (label.empty()) return true;
  const BidiClass first = unicode::bidiClass(label.front());
  // The last character that is not a non-spacing mark.
  std::size_t last = label.size();
  while (last > 0 && unicode::bidiClass(label[last - 1]) == BidiClass::NSM) --last;
  if (last == 0) return false;
  const BidiClass end = unicode::bidiClass(label[last - 1]);
  if (first == BidiClass::R || first == BidiClass::AL) {
    bool hasEn = false, hasAn = false;
    for (const char32_t cp : label) {
      switch (unicode::bidiClass(cp)) {
        case BidiClass::EN: hasEn = true; break;
        case BidiClass::AN: hasAn = true; break;
        case BidiClass::R:
        case BidiClass::AL:
        case BidiClass::ES:
        case BidiClass::CS:
        case BidiClass::ET:
        case BidiClass::ON:
        case BidiClass::BN:
        case BidiClass::NSM: break;
        default: return false;
      }
    }
    // European and Arabic digits must not be mixed within one right-to-left label.
    if (hasEn && hasAn) return false;
    return end == BidiClass::R || end == BidiClass::AL || end == BidiClass::EN || end == BidiClass::AN;
  }
  // A label may start only with R, AL or L, so one that begins with a digit fails here.
  if (first != BidiClass::L) return false;
  for (const char32_t cp : label) {
    switch (unicode::bidiClass(cp)) {
      case BidiClass::L:
      case BidiClass::EN:
      case BidiClass::ES:
      case BidiClass::CS:
      case BidiClass::ET:
      case BidiClass::ON:
      case BidiClass::BN:
      case BidiClass::NSM: break;
      default: return false;
    }
  }
  return end == BidiClass::L || end == BidiClass::EN;
}

// UTS #46 section 4.1, Validity Criteria (without the Bidi rule, which
// depends on the whole domain name).
std::expected<void, IdnaError> validateLabel(std::u32string_view label) {
  // Empty labels are allowed, so "a..b" and a trailing dot get through.
  if (label.empty()) return {};
  // This and the following checks matter above all for labels decoded from Punycode, which have
  // not been through mapping and normalisation.
  if (unicode::toNfc(label) != label) return fail("label is not in Normalization Form C");
  if (unicode::isMark(label.front())) return fail("label begins with a combining mark");
  for (const char32_t cp : label) {
    // Only code points that stand for themselves pass. One that mapping would replace or drop is
    // an error at this stage.
    if (cp == '.' || unicode::idnaEntry(cp).status != IdnaStatus::valid) {
      return fail("label contains the invalid code point " + codePointName(cp));
    }
  }
  if (!joinersAllowed(label)) return fail("label has a zero-width joiner out of context");
  return {};
}

}  // namespace

std::expected<std::string, IdnaError> domainToAscii(std::string_view domain) {
  // ASCII without any "xn--" label: UTS #46 processing amounts to lower-casing.
  if (std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    const auto labels = splitLabels(domain);
    // A label with the prefix must take the long way, where its Punycode is decoded and checked.
    // "Example.COM" ends here as "example.com".
    if (std::none_of(labels.begin(), labels.end(), [](std::string_view l) { return startsWithAcePrefix(l); })) {
      return text::asciiLower(domain);
    }
  }

  // Processing, steps 1 (map) and 2 (normalise).
  std::u32string mapped;
  for (const char32_t cp : text::decodeUtf8(domain)) {
    const auto entry = unicode::idnaEntry(cp);
    switch (entry.status) {
      case IdnaStatus::valid: mapped.push_back(cp); break;
      case IdnaStatus::mapped: mapped.append(entry.mapping); break;
      // Dropped without a trace, so the prefix test and the split into labels have to look at the
      // mapped text, not at the input.
      case IdnaStatus::ignored: break;
      case IdnaStatus::disallowed: return fail("disallowed code point " + codePointName(cp) + " in domain");
    }
  }
  const std::u32string normalised = unicode::toNfc(mapped);

  // Steps 3 (break) and 4 (convert and validate each label).
  std::vector<std::string> asciiLabels;
  bool bidiDomain = false;
  std::vector<std::u32string> labels;
  // Splitting waits until after mapping because other characters can become dots, such as the
  // ideographic full stop U+3002.
  for (std::size_t start = 0;;) {
    const auto dot = normalised.find(U'.', start);
    labels.push_back(normalised.substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  for (auto& text : labels) {
    std::string ascii;
    if (startsWithAcePrefix(text)) {
      for (const char32_t cp : text) {
        if (cp >= 0x80) return fail("non-ASCII code point in a Punycode label");
        ascii.push_back(static_cast<char>(cp));
      }
      auto decoded = punycodeDecode(std::string_view(ascii).substr(4));
      if (!decoded) return fail("invalid Punycode label " + ascii);
      // "xn--" with nothing after it decodes without an error, so it is refused here.
      if (decoded->empty()) return fail("empty Punycode label");
      // Replaces the entry in labels, so validation and the Bidi pass see the Unicode form, while
      // ascii keeps the spelling for the result.
      text = std::move(*decoded);
    } else if (std::any_of(text.begin(), text.end(), [](char32_t cp) { return cp >= 0x80; })) {
      const auto encoded = punycodeEncode(text);
      if (!encoded) return fail("label too long for Punycode");
      ascii = "xn--";
      ascii += *encoded;
    } else {
      ascii = text::encodeUtf8(text);
    }
    if (auto valid = validateLabel(text); !valid) return std::unexpected(valid.error());
    // Once set, the flag stays set for the remaining labels.
    bidiDomain = bidiDomain ||
                 std::any_of(text.begin(), text.end(), [](char32_t cp) { return isRtlClass(unicode::bidiClass(cp)); });
    asciiLabels.push_back(std::move(ascii));
  }
  if (bidiDomain) {
    // Labels without right-to-left characters are tested too: "1a" is fine by itself but fails
    // beside a Hebrew label.
    for (const auto& label : labels) {
      if (!satisfiesBidiRule(label)) return fail("label breaks the Bidi rule of RFC 5893");
    }
  }

  // ToASCII step 2: the labels joined by dots.
  std::string out;
  for (std::size_t i = 0; i < asciiLabels.size(); ++i) {
    if (i != 0) out.push_back('.');
    out += asciiLabels[i];
  }
  return out;
}

}  // namespace qm::url
