#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace qm::text {
namespace {

TEST(Utf8, AcceptsWellFormedText) {
  const std::string_view cases[] = {
      "",
      "plain ASCII\n",
      "\xc3\xa9t\xc3\xa9",
      "\xe2\x82\xac",
      "\xef\xbf\xbf",
      "\xf0\x9f\x98\x80",
      "\xf4\x8f\xbf\xbf",  // U+10FFFF
      std::string_view("nul\0byte", 8),
  };
  for (const auto text : cases) EXPECT_EQ(firstInvalidUtf8(text), std::nullopt) << text;
}

TEST(Utf8, FindsTheFirstIllFormedSequence) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"\x80", 0},  // continuation byte without a lead
      {"ab\xff", 2},
      {"a\xc0\x80", 1},         // overlong NUL
      {"\xc1\xbf", 0},          // overlong
      {"\xe0\x80\x80", 0},      // overlong three-byte form
      {"\xed\xa0\x80", 0},      // UTF-16 surrogate
      {"\xf0\x80\x80\x80", 0},  // overlong four-byte form
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"ok\xc3", 2},  // cut off
      {"\xe2\x82", 0},
      {"\xe2\x82\x41", 0},  // continuation replaced by ASCII
      {"\xc3\xa9\xc3(", 2},
  };
  for (const auto& [text, offset] : cases) EXPECT_EQ(firstInvalidUtf8(text), offset) << text;
}

TEST(Utf8, IsValidAgreesWithTheFirstInvalidOffset) {
  EXPECT_TRUE(isValidUtf8("\xc3\xa9"));
  EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));
}

// The decoder the URL parser uses: one U+FFFD for each maximal ill-formed
// subpart, and the byte that ended it read again.
TEST(Utf8, DecodingReplacesEachMaximalIllFormedSubpart) {
  const std::pair<std::string_view, std::u32string_view> cases[] = {
      {"a\xc3\xa9\xf0\x9f\x98\x80", U"a\u00e9\U0001F600"},
      {"\xef\xbb\xbfx", U"\uFEFFx"},  // a byte order mark is kept
      {"\xe2\x82", U"\uFFFD"},
      {"\xe2\x82\x41", U"\uFFFDA"},
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // the second byte is out of range for 0xED
      {"\xf0\x9f\x98", U"\uFFFD"},
      {"\x80\xbf", U"\uFFFD\uFFFD"},
      {"\xef\xbf\xbd", U"\uFFFD"},  // a real U+FFFD
  };
  for (const auto& [bytes, codePoints] : cases) {
    EXPECT_EQ(decodeUtf8(bytes), codePoints) << bytes;
    const std::string repaired = sanitiseUtf8(bytes);
    EXPECT_TRUE(isValidUtf8(repaired)) << bytes;
    EXPECT_EQ(repaired, encodeUtf8(codePoints)) << bytes;
  }
}

TEST(Ascii, LowersOnlyAsciiLettersWhateverTheLocale) {
  EXPECT_EQ(asciiLower("HTTPS://Quillmere.COM/\xc3\x89[Z]@"), "https://quillmere.com/\xc3\x89[z]@");
}

}  // namespace
}  // namespace qm::text
