/*
 * Pins the byte format of a hand-off: working directory, then each argument, joined by "|" and
 * closed by one zero byte. The encoder and decoder are checked against fixed bytes as well as
 * against each other, so a matching change in both would still fail. The format has no escaping,
 * and the tests fix what follows from that, along with the repair of text that is not valid UTF-8.
 */
#include "instance/handoff_payload.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace qm::instance {
namespace {

// The iterator pair is copied char by char, so 0xff and embedded zeros arrive unchanged.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(HandoffPayload, EncodesWorkingDirectoryThenArgumentsThenOneZeroByte) {
  struct Case {
    std::optional<std::string> workingDirectory;
    std::vector<std::string> arguments;
    std::string_view expected;  // without the zero byte
  };
  // An empty argument leaves two separators side by side, or one at the end. The split literals
  // keep the letter e from being read as part of the hex escape before it.
  const Case cases[] = {
      {"C:\\Work", {"C:\\Apps\\client.exe", "--flag"}, "C:\\Work|C:\\Apps\\client.exe|--flag"},
      {"/home/ann", {"/opt/quillmere"}, "/home/ann|/opt/quillmere"},
      {std::nullopt, {"client.exe"}, "|client.exe"},
      {std::string("/home/\xff\xfe"), {"client.exe"}, "|client.exe"},  // not Unicode text: sent empty
      {"D:\\", {"client.exe", "", "a|b", ""}, "D:\\|client.exe||a|b|"},
      {"C:\\Gr\xc3\xbc\xc3\x9f"
       "e",
       {"\xe2\x9c\x93"},
       "C:\\Gr\xc3\xbc\xc3\x9f"
       "e|\xe2\x9c\x93"},
  };
  for (const Case& c : cases) {
    auto expected = bytesOf(c.expected);
    expected.push_back(0);
    EXPECT_EQ(encodeHandoffPayload(c.workingDirectory, c.arguments), expected) << c.expected;
  }
}

// 7 bytes of directory, 18 of program path and 6 of flag, plus 2 separators and the zero byte,
// make 34.
TEST(HandoffPayload, DocumentedExampleIsThirtyFourBytesAndDecodesBack) {
  const std::vector<std::string> arguments{"C:\\Apps\\client.exe", "--flag"};
  const auto payload = encodeHandoffPayload("C:\\Work", arguments);
  ASSERT_EQ(payload.size(), 34u);
  EXPECT_EQ(payload.back(), 0);
  const Handoff decoded = decodeHandoffPayload(payload);
  EXPECT_EQ(decoded.workingDirectory, "C:\\Work");
  EXPECT_EQ(decoded.arguments, arguments);
}

TEST(HandoffPayload, DecodesUpToTheFirstZeroWithinTheGivenLength) {
  struct Case {
    std::string_view bytes;
    std::size_t length;  // cbData
    std::string workingDirectory;
    std::vector<std::string> arguments;
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes, which would end a plain C string. A lone separator means
  // one empty argument, while a text without one is all directory and has no arguments.
  const Case cases[] = {
      {"C:\\W|prog|x\0"sv, 12, "C:\\W", {"prog", "x"}},
      {"a|b\0|c\0"sv, 7, "a", {"b"}},                           // stops at the first zero
      {"a|b|cdef"sv, 5, "a", {"b", "c"}},                       // no zero: only cbData bytes are read
      {"|prog|a|b||\0"sv, 12, "", {"prog", "a", "b", "", ""}},  // empty pieces are kept
      {"|\0"sv, 2, "", {""}},
      {"C:\\Work\0"sv, 8, "C:\\Work", {}},
      {""sv, 0, "", {}},
  };
  for (const Case& c : cases) {
    const auto bytes = bytesOf(c.bytes);
    const Handoff decoded = decodeHandoffPayload(std::span(bytes).first(c.length));
    EXPECT_EQ(decoded.workingDirectory, c.workingDirectory) << c.bytes;
    EXPECT_EQ(decoded.arguments, c.arguments) << c.bytes;
  }
}

TEST(HandoffPayload, ArgumentHoldingTheSeparatorArrivesAsTwo) {
  const std::vector<std::string> sent{"client.exe", "left|right"};
  const auto decoded = decodeHandoffPayload(encodeHandoffPayload("C:\\", sent));
  EXPECT_EQ(decoded.arguments, (std::vector<std::string>{"client.exe", "left", "right"}));
}

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD (Unicode
// 15, 3.9 "U+FFFD Substitution of Maximal Subparts"; WHATWG Encoding).
TEST(HandoffPayload, InvalidUtf8BecomesReplacementCharacters) {
  constexpr std::string_view fffd = "\xef\xbf\xbd";
  // The byte 0x90 cannot follow 0xf4, since that would pass U+10FFFF, so each of those four bytes
  // is replaced alone.
  const std::pair<std::string_view, std::string> cases[] = {
      {"\xff", std::string(fffd)},
      {"\x80\x80", std::string(fffd) + std::string(fffd)},
      {"\xe2\x82"
       "A",
       std::string(fffd) + "A"},                            // truncated sequence: one replacement
      {"\xc0\x80", std::string(fffd) + std::string(fffd)},  // overlong
      {"\xed\xa0\x80", std::string(fffd) + std::string(fffd) + std::string(fffd)},  // surrogate
      {"\xf4\x90\x80\x80", std::string(fffd) + std::string(fffd) + std::string(fffd) + std::string(fffd)},
      {"\xf0\x9f\x98", std::string(fffd)},                       // cut off at the end
      {"\xf0\x9f\x98\x80\xc3\xa9", "\xf0\x9f\x98\x80\xc3\xa9"},  // valid text is untouched
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(repairUtf8(bytesOf(input)), expected) << ::testing::PrintToString(input);
  }
  // The cut-off sequence ends at the separator, which must survive the repair so that ok stays an
  // argument of its own.
  const auto payload = bytesOf("C:\\\xff|prog|\xe2\x82|ok");
  const Handoff decoded = decodeHandoffPayload(payload);
  EXPECT_EQ(decoded.workingDirectory, "C:\\" + std::string(fffd));
  EXPECT_EQ(decoded.arguments, (std::vector<std::string>{"prog", std::string(fffd), "ok"}));
}

}  // namespace
}  // namespace qm::instance
