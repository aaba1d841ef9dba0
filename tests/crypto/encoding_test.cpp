/*
 * Runs tables of input and expected outcome against strict Base64 coding and line splitting.
 * Accepted Base64 must decode to the listed bytes and encode back to the same text, and refused
 * Base64 must give the exact message. The line table fixes which characters end a line and when an
 * empty line counts.
 */
#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/minisign_lines.hpp"
#include "tests/crypto/hex.hpp"

namespace qm::crypto {
namespace {

using testing::bytesOf;

TEST(Base64, DecodesTheRfc4648Vectors) {
  // The last row reaches the two symbols that are neither letter nor digit: + is 62 and / is 63,
  // so +/+/ packs into FB FF BF.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& [encoded, decoded] : cases) {
    const auto result = decodeBase64(encoded);
    ASSERT_TRUE(result.has_value()) << encoded << ": " << result.error().message;
    EXPECT_EQ(*result, bytesOf(decoded)) << encoded;
    EXPECT_EQ(encodeBase64(bytesOf(decoded)), encoded);
  }
}

TEST(Base64, RefusesNonCanonicalInputNamingSymbolAndOffsetOrLength) {
  // Length is judged before symbols, so a trailing line break reports length 5 and not symbol
  // 0x0A. In "Zh==" the h is 33, binary 100001; one output byte uses only its top two bits, and
  // the leftover 0001 is refused.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zg", "Invalid Base64 length 2: not a multiple of 4"},       // padding left out
      {"Zm9vYg=", "Invalid Base64 length 7: not a multiple of 4"},  // padding cut short
      {"Zm9v\n", "Invalid Base64 length 5: not a multiple of 4"},   // trailing line break
      {"Zm9vYmFy\nZm9v", "Invalid Base64 length 13: not a multiple of 4"},
      {"Zm\nv", "Invalid Base64 symbol 0x0A at offset 2"},  // line break inside
      {"Zm v", "Invalid Base64 symbol 0x20 at offset 2"},   // space inside
      {"Zm9v\r\n==", "Invalid Base64 symbol 0x0D at offset 4"},
      {"-_8=", "Invalid Base64 symbol '-' (0x2D) at offset 0"},  // URL-safe alphabet
      {"Zg=a", "Invalid Base64 symbol '=' (0x3D) at offset 2"},  // padding not at the end
      {"Z===", "Invalid Base64 symbol '=' (0x3D) at offset 1"},  // three padding symbols
      {"====", "Invalid Base64 symbol '=' (0x3D) at offset 0"},
      {"Zm9v=g==", "Invalid Base64 symbol '=' (0x3D) at offset 4"},
      {"Zh==", "Invalid last Base64 symbol 'h' (0x68) at offset 1: its unused bits are not zero"},
      {"Zm9=", "Invalid last Base64 symbol '9' (0x39) at offset 2: its unused bits are not zero"},
      {"Zm\xc3\xa9", "Invalid Base64 symbol 0xC3 at offset 2"},
  };
  for (const auto& [encoded, message] : cases) {
    const auto result = decodeBase64(encoded);
    ASSERT_FALSE(result.has_value()) << encoded;
    EXPECT_EQ(result.error().message, message) << encoded;
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::vector<std::uint8_t> bytes;
  // At step i the buffer holds i bytes, so lengths 0 to 299 cover each padding form. Values run
  // down from 255 and wrap after 0, so every byte value is present from length 256 on.
  for (int i = 0; i < 300; ++i) {
    const auto decoded = decodeBase64(encodeBase64(bytes));
    ASSERT_TRUE(decoded.has_value()) << i;
    EXPECT_EQ(*decoded, bytes);
    bytes.push_back(static_cast<std::uint8_t>(255 - i));
  }
}

TEST(Lines, SplitAtLineFeedsDroppingOneCarriageReturn) {
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},  // a final LF starts no extra line
      {"a\n\n", {"a", ""}},
      {"\nb", {"", "b"}},  // an empty first line is still a line
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\nb", {"a\r", "b"}},  // only one CR belongs to the line ending
      {"a\rb", {"a\rb"}},          // a lone CR is not a line break
      {"a\r", {"a\r"}},
      {"a\nb\nc\nd\ne", {"a", "b", "c", "d", "e"}},
  };
  // Hex output keeps CR and LF visible when a row fails.
  for (const auto& [text, lines] : cases) EXPECT_EQ(splitLines(text), lines) << testing::toHex(bytesOf(text));
}

}  // namespace
}  // namespace qm::crypto
