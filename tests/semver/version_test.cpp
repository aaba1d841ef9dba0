/*
 * Checks how version texts are parsed, refused, written back and ordered. Parsing returns either a
 * version or an error with a message, and the tests look for words in that message instead of its
 * full text. The ordering tests each list texts from lowest to highest and compare every pair
 * through a shared helper, so a new case only has to be put in its right place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "semver/version.hpp"

namespace qm::semver {
namespace {

// Uses EXPECT because ASSERT needs a function that returns void. A text that fails to parse is
// reported and replaced by a default version, so the test runs on.
Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
  return parsed.value_or(Version{});
}

TEST(Version, ParsesFieldsAndWritesCanonicalText) {
  // The major number is the largest 64-bit unsigned value. Only the first hyphen starts the
  // pre-release; the later ones belong to identifiers.
  const Version version = v("18446744073709551615.0.7-rc.1-x.0+build.005.A-b");
  EXPECT_EQ(version.major(), 18446744073709551615ULL);
  EXPECT_EQ(version.minor(), 0u);
  EXPECT_EQ(version.patch(), 7u);
  EXPECT_EQ(version.preRelease(), "rc.1-x.0");
  EXPECT_EQ(version.build(), "build.005.A-b");
  EXPECT_EQ(version.text(), "18446744073709551615.0.7-rc.1-x.0+build.005.A-b");
  EXPECT_EQ(v("1.0.0+01").text(), "1.0.0+01");
}

struct Refusal {
  std::string text;
  std::string fault;     // a word the message must name
  std::string position;  // where it happened
};

TEST(Version, RefusesTextsOutsideTheGrammarNamingFaultAndPosition) {
  const std::vector<Refusal> cases{
      {"", "empty", ""},
      {"1", "end of input", "major"},
      {"1.0", "end of input", "minor"},
      {"1.0.", "end of input", "patch"},
      {"01.0.0", "leading zero", "major"},
      {"1.00.0", "leading zero", "minor"},
      {"1.0.00", "leading zero", "patch"},
      {"1.0.0-", "empty identifier", "pre-release"},
      {"1.0.0-01", "leading zero", "pre-release"},
      {"1.0.0-a..b", "empty identifier", "pre-release"},
      {"1.0.0-.a", "empty identifier", "pre-release"},
      {"1.0.0-a.", "empty identifier", "pre-release"},
      {"1.0.0+", "empty identifier", "build"},
      {"1.0.0+a..b", "empty identifier", "build"},
      {"1.0.0 ", "space", "patch"},
      {" 1.0.0", "space", "major"},
      {"V1.0.0", "'V'", "major"},
      {"v1.0.0", "'v'", "major"},
      {"1.x.0", "'x'", "minor"},
      {"1.0.0-a_b", "'_'", "pre-release"},
      {"1.0.0+a b", "space", "build"},
      {"1.0.0.0", "'.'", "patch"},
      {"18446744073709551616.0.0", "exceeds", "major"},
      {"1.99999999999999999999.0", "exceeds", "minor"},
  };
  for (const auto& c : cases) {
    const auto parsed = Version::parse(c.text);
    // Must stop here on success, because a parsed result has no error to read below.
    ASSERT_FALSE(parsed) << '"' << c.text << "\" parsed";
    EXPECT_NE(parsed.error().message.find(c.fault), std::string::npos) << c.text << ": " << parsed.error().message;
    EXPECT_NE(parsed.error().message.find(c.position), std::string::npos) << c.text << ": " << parsed.error().message;
  }
}

// Each list is in strictly ascending order; every pair is checked both ways.
void expectAscending(const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Starts at 0 and not at i + 1, so both directions are checked, and each text is also compared
    // with itself as equal.
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const auto order = v(texts[i]) <=> v(texts[j]);
      // The indexes give the expected answer: "1.0.1" at 2 and "1.0.10" at 3 must compare as less,
      // and the other way round as greater.
      const auto expected = i <=> j;
      EXPECT_TRUE(order == expected) << texts[i] << " vs " << texts[j];
    }
  }
}

// Compared as text, "1.10.0" would come before "1.2.0".
TEST(VersionOrder, NumbersCompareNumerically) {
  expectAscending(
      {"0.9.9", "1.0.0", "1.0.1", "1.0.10", "1.1.0", "1.2.0", "1.10.0", "2.0.0", "10.0.0", "18446744073709551615.0.0"});
}

// Numeric identifiers compare by value, so 9 is below 10, and rank below those with letters. When
// one list begins with the other, the shorter ranks lower.
TEST(VersionOrder, PreReleaseRanksBelowReleaseAndComparesByIdentifier) {
  expectAscending({"1.0.0-0", "1.0.0-9", "1.0.0-10", "1.0.0-A", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                   "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"});
}

// Semantic Versioning ignores build metadata in precedence, but here it counts. Equal numbers are
// told apart by their zeros, so 1, 01 and 001 ascend and all stay below 2.
TEST(VersionOrder, BuildMetadataRanksAndKeepsLeadingZerosApart) {
  expectAscending({"1.0.0", "1.0.0+0", "1.0.0+00", "1.0.0+1", "1.0.0+01", "1.0.0+001", "1.0.0+2", "1.0.0+10", "1.0.0+A",
                   "1.0.0+a", "1.0.0+a.0", "1.0.0+a.b", "1.0.0+b", "1.0.1-alpha", "1.0.1"});
  // Build metadata decides only after the pre-release.
  expectAscending({"1.0.0-alpha+zzz", "1.0.0-beta", "1.0.0-beta+0", "1.0.0+0"});
}

}  // namespace
}  // namespace qm::semver
