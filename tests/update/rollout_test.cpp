// Staged rollout: the bucket derivation, the decision, the manifest field and
// the installation value's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "crypto/sha512.hpp"
#include "shell/system.hpp"
#include "update/installation_value.hpp"
#include "update/release_manifest.hpp"
#include "update/release_selection.hpp"
#include "update/rollout.hpp"

namespace qm::update {
namespace {

namespace fs = std::filesystem;

// The parse result is dereferenced unchecked, so pass only text known to be a valid version.
semver::Version version(std::string_view text) { return *semver::Version::parse(text); }

// 1,000 distinct installations: installation i's value is the first 32
// bytes of SHA-512 of its number, so the set is the same on every run.
std::vector<InstallationValue> installations() {
  std::vector<InstallationValue> values(1000);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The number goes in as decimal text, so entry 7 hashes the fourteen characters `installation
    // 7`. Changing this wording draws a new sample and moves the counts in the tests below.
    const std::string seed = "installation " + std::to_string(i);
    const auto digest =
        crypto::Sha512::hash(std::span(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
    // The digest is 64 bytes long and the value takes its leading part; the length comes from the
    // value's own type, so the copy cannot run past it.
    std::copy_n(digest.begin(), values[i].size(), values[i].begin());
  }
  return values;
}

// Entry i of the result answers for `values[i]`, so two results made from the same list can be
// compared position by position. The tests on a raised percentage and on two releases depend on
// that order.
std::vector<bool> takers(const std::vector<InstallationValue>& values, std::string_view release, unsigned percent) {
  std::vector<bool> taken;
  for (const auto& value : values) taken.push_back(withinRollout(rolloutBucket(value, version(release)), percent));
  return taken;
}

// n installations each taking a release with probability p: the count is
// binomial with mean n*p and standard deviation sqrt(n*p*(1-p)). The bound
// is 4.5 standard deviations, outside which a sound hash falls in fewer than
// 7 runs in a million; a count pinned to one bucket or drawn from the version
// alone lands far outside it.
bool withinBinomial(std::size_t count, std::size_t n, double p, double* bound = nullptr) {
  // For 1000 installations at 25 % the mean is 250 and the spread is 4.5 * sqrt(187.5), about
  // 61.6, so counts from 189 to 311 pass.
  const double mean = static_cast<double>(n) * p;
  const double spread = 4.5 * std::sqrt(static_cast<double>(n) * p * (1 - p));
  // Written whether or not the count passes, so a caller can print the bound in its failure
  // message; null leaves it out.
  if (bound) *bound = spread;
  return std::abs(static_cast<double>(count) - mean) <= spread;
}

// The sample is fixed, so a count outside the bound comes from a change in the derivation or the
// decision, not from chance, and it repeats on the next run.
TEST(Rollout, ThousandInstallationsTakeAReleaseInProportion) {
  const auto values = installations();
  for (const unsigned percent : {1u, 10u, 25u, 50u, 90u}) {
    // A plain release, a pre-release and one with build metadata, so that each form of version
    // text is shown to spread the installations.
    for (const std::string_view release : {"2.0.0", "2.1.0-rc.1", "10.4.7+build.3"}) {
      const auto taken = takers(values, release, percent);
      const auto count = static_cast<std::size_t>(std::ranges::count(taken, true));
      double bound = 0;
      EXPECT_TRUE(withinBinomial(count, values.size(), percent / 100.0, &bound))
          << release << " at " << percent << " %: " << count << " of 1000 took it, expected "
          << values.size() * percent / 100 << " +- " << bound;
    }
  }
}

TEST(Rollout, TheSameInstallationDecidesTheSameWayEveryTime) {
  const auto values = installations();
  const auto first = takers(values, "2.0.0", 25);
  // `takers` derives the buckets afresh on each call, so a random draw or state kept between calls
  // would show up as a difference.
  for (int again = 0; again < 3; ++again) EXPECT_EQ(takers(values, "2.0.0", 25), first);
  // Raising the percentage only adds installations: none that took it drops out.
  const auto raised = takers(values, "2.0.0", 50);
  // The check runs one way: a bucket of 10 takes the release at 25 and at 50, while a bucket of 30
  // joins at 50. This holds because the bucket does not depend on the percentage.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (first[i]) {
      EXPECT_TRUE(raised[i]) << "installation " << i;
    }
  }
}

TEST(Rollout, EachReleaseSamplesADifferentShare) {
  // With independent samples, about 25 % of 25 % take both releases; had the
  // bucket come from the installation alone, every one of the first's would.
  const auto values = installations();
  const auto first = takers(values, "2.0.0", 25);
  const auto second = takers(values, "2.0.1", 25);
  std::size_t both = 0;
  // `&&` binds tighter than `?:`, so this adds 1 just when the same installation took both
  // releases.
  for (std::size_t i = 0; i < values.size(); ++i) both += first[i] && second[i] ? 1u : 0u;
  double bound = 0;
  // 0.0625 is 0.25 * 0.25. The bound is 4.5 * sqrt(1000 * 0.0625 * 0.9375), about 34.5, so 29 to
  // 96 installations may take both. With a bucket that ignored the version the number would equal
  // the first release's takers, around 250.
  EXPECT_TRUE(withinBinomial(both, values.size(), 0.0625, &bound)) << both << " took both, expected 62.5 +- " << bound;
}

// The expected buckets are constants worked out by another implementation. A change of hash, byte
// order, input order or modulus fails here, where the statistical tests would still pass, and such
// a change would move installations to other buckets between client builds.
TEST(Rollout, BucketFollowsTheDocumentedDerivation) {
  // From Python: int.from_bytes(hashlib.blake2b(value + version).digest()[:8], "big") % 100.
  InstallationValue zero{};
  EXPECT_EQ(rolloutBucket(zero, version("1.2.3")), 3u);
  EXPECT_EQ(rolloutBucket(zero, version("2.0.0")), 6u);
  InstallationValue counting{};
  // Bytes 0, 1, 2 and so on up to 31 all differ, so reading them in another order or dropping one
  // changes the hashed input.
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  // The canonical text, build metadata included, is what is hashed.
  EXPECT_EQ(rolloutBucket(counting, version("1.0.0-rc.1+build.5")), 21u);
}

// An installation takes the release when its bucket is below the percentage: at 25, bucket 24
// takes it and bucket 25 does not. As buckets run from 0 to 99, a percentage of 0 admits none of
// them and 100 admits them all. No percentage counts as a full rollout.
TEST(Rollout, ZeroStopsAndHundredOrNoneReachesEveryBucket) {
  struct Case {
    std::optional<unsigned> percent;
    unsigned bucket;
    bool takes;
  };
  const Case cases[] = {
      {0, 0, false},   {0, 99, false}, {std::nullopt, 0, true}, {std::nullopt, 99, true},
      {100, 99, true}, {100, 0, true}, {25, 24, true},          {25, 25, false},
      {1, 0, true},    {1, 1, false},  {99, 98, true},          {99, 99, false},
  };
  for (const auto& c : cases) {
    // The bucket goes first here, while `Case` lists the percentage first; both are numbers, so a
    // swap would compile.
    EXPECT_EQ(withinRollout(c.bucket, c.percent), c.takes)
        << "bucket " << c.bucket << " at " << (c.percent ? std::to_string(*c.percent) : "none");
  }
}

// Joins the two reading steps so that a test sees one result: an error from the first step is
// passed on unchanged and the second is not run. `fields` decides whether `rollout` is read or
// ignored.
std::expected<ReleaseManifest, UpdateError> read(std::string_view body, ManifestFields fields) {
  auto document = readManifestDocument(body);
  if (!document) return std::unexpected(document.error());
  return interpretManifest(*document, fields);
}

// The text is spliced in as raw JSON, without quotes, so a caller can supply a number, `null`, a
// list or an object. A string value must bring its own quotation marks.
std::string manifestWithRollout(std::string_view rollout) {
  return R"({"version":"2.0.0","url":"https://cdn.example/q.zip","signature":"c2ln","rollout":)" +
         std::string(rollout) + "}";
}

TEST(RolloutField, ReadWhenTheBuildTakesIt) {
  // `-0` counts as the integer 0, which stops the rollout, whereas `null` counts as no percentage,
  // which lets it reach everyone. Mixing up 0 and an empty optional would turn one into the other.
  const std::pair<std::string_view, std::optional<unsigned>> good[] = {
      {"0", 0}, {"25", 25}, {"100", 100}, {"-0", 0}, {"null", std::nullopt}};
  for (const auto& [text, expected] : good) {
    const auto manifest = read(manifestWithRollout(text), {.rollout = true});
    ASSERT_TRUE(manifest) << text << ": " << manifest.error().message;
    EXPECT_EQ(manifest->rollout, expected) << text;
  }
  const auto absent =
      read(R"({"version":"2.0.0","url":"https://cdn.example/q.zip","signature":"c2ln"})", {.rollout = true});
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->rollout);
}

// One row serves two tests: with the field switched on the text must give this message, and with
// it switched off the same text must do no harm to the reading.
struct Malformed {
  std::string_view text;
  std::string_view message;
};
// The first four are integers out of range, the others are of another JSON type; `1e2` equals 100
// but is written as a floating point number. The two long numbers are the ends of the 64-bit
// ranges and catch a conversion made before the range check: the low 32 bits of
// -9223372036854775808 are 0, which would pass as a valid percentage.
constexpr Malformed malformed[] = {
    {"101", "invalid value for `rollout`: 101, expected an integer from 0 to 100"},
    {"-1", "invalid value for `rollout`: -1, expected an integer from 0 to 100"},
    {"18446744073709551615", "invalid value for `rollout`: 18446744073709551615, expected an integer from 0 to 100"},
    {"-9223372036854775808", "invalid value for `rollout`: -9223372036854775808, expected an integer from 0 to 100"},
    {"25.0", "invalid type for `rollout`: floating point `25.0`, expected an integer from 0 to 100"},
    {"1e2", "invalid type for `rollout`: floating point `100.0`, expected an integer from 0 to 100"},
    {"\"25\"", "invalid type for `rollout`: string \"25\", expected an integer from 0 to 100"},
    {"true", "invalid type for `rollout`: boolean `true`, expected an integer from 0 to 100"},
    {"[25]", "invalid type for `rollout`: sequence, expected an integer from 0 to 100"},
    {"{}", "invalid type for `rollout`: map, expected an integer from 0 to 100"},
};

TEST(RolloutField, MalformedValuesFailTheCheck) {
  for (const auto& [text, message] : malformed) {
    const auto manifest = read(manifestWithRollout(text), {.rollout = true});
    ASSERT_FALSE(manifest) << text;
    // The whole message is compared, so the quoted value and its type are fixed along with the
    // refusal.
    EXPECT_EQ(manifest.error().message, message);
  }
}

TEST(RolloutField, IgnoredLikeAnyUnknownKeyByDefault) {
  // The default reading, which builds without staged rollouts use.
  for (const auto& [text, message] : malformed) {
    auto document = readManifestDocument(manifestWithRollout(text));
    ASSERT_TRUE(document);
    // Called without a second argument, unlike in `read`, so that the default choice of fields is
    // itself under test.
    const auto manifest = interpretManifest(*document);
    ASSERT_TRUE(manifest) << text << ": " << manifest.error().message;
    EXPECT_FALSE(manifest->rollout);
  }
  // Had the field been read, 0 would withhold the release from every bucket. Here it stays empty
  // and the release is offered.
  const auto zero = read(manifestWithRollout("0"), {});
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->rollout);
  // No bucket is passed, as in a build that has no installation value to derive one from.
  const auto offered = selectRelease(*zero, version("1.0.0"), {"windows", "x86_64", std::nullopt});
  ASSERT_TRUE(offered);
  // There are two layers: the outer result says that selection did not fail, the inner optional
  // says that there is an update.
  EXPECT_TRUE(*offered);
}

TEST(RolloutSelection, TheBucketDecidesOnlyWhereTheReleaseIsOffered) {
  auto manifest = read(manifestWithRollout("25"), {.rollout = true});
  ASSERT_TRUE(manifest);
  const ReleaseTarget target{"windows", "x86_64", std::nullopt};
  struct Case {
    std::string_view running;
    std::optional<unsigned> bucket;
    bool offered;
  };
  const Case cases[] = {
      {"1.0.0", 24, true},  {"1.0.0", 25, false},          {"1.0.0", 0, true},
      {"1.0.0", 99, false}, {"1.0.0", std::nullopt, true},  // a build without staged rollouts
      {"2.0.0", 0, false},                                  // already installed: no bucket brings it back
  };
  for (const auto& c : cases) {
    // An installation outside the share gets a successful result holding nothing, so the first
    // check must pass for withheld releases as well.
    const auto selected = selectRelease(*manifest, version(c.running), target, c.bucket);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->has_value(), c.offered)
        << c.running << " in bucket " << (c.bucket ? std::to_string(*c.bucket) : "none");
  }
  // A release out of this installation's share is no update, not a missing
  // platform: the platform map is not consulted.
  auto mapOnly = read(R"({"version":"2.0.0","rollout":0,"platforms":{"linux-x86_64":)"
                      R"({"url":"https://cdn.example/q.tar","signature":"c2ln"}}})",
                      {.rollout = true});
  ASSERT_TRUE(mapOnly);
  // The map lists `linux-x86_64` alone while the target is Windows, so a lookup would find no
  // entry. A rollout of 0 withholds the release even from bucket 0, and that has to be settled
  // first.
  const auto stopped = selectRelease(*mapOnly, version("1.0.0"), target, 0);
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_FALSE(*stopped);
}

TEST(InstallationValueText, RoundTripsAndRefusesAnythingElse) {
  InstallationValue value{};
  // The cast wraps past 0xFF: i = 16 gives 0x100, which is kept as 0x00. The bytes therefore run
  // from f0 to ff and then from 00 to 0f, so leading zeros of a byte are covered too.
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(0xF0 + i);
  const std::string text = installationValueText(value);
  // 32 bytes make 64 hexadecimal digits, and a line end follows them.
  EXPECT_EQ(text.size(), 65u);
  EXPECT_EQ(text.substr(0, 8), "f0f1f2f3");
  EXPECT_EQ(parseInstallationValue(text), value);
  // The line end is optional when reading, so a file that lost it keeps its value.
  EXPECT_EQ(parseInstallationValue(text.substr(0, 64)), value);
  std::string upper = text;
  std::ranges::transform(upper, upper.begin(),
                         [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
  EXPECT_EQ(parseInstallationValue(upper), value);
  // One character that is no hexadecimal digit, in the first place.
  std::string notDigit = text;
  notDigit[0] = 'g';
  std::string space = text;
  space[0] = ' ';
  // Near misses in length and ending: 63 digits, 65 digits (as long as a valid text but with no
  // line end), a second line end, and a Windows line end. One wrong character is enough to refuse
  // the text, and nothing is trimmed.
  for (const std::string& bad : {std::string(), text.substr(0, 63), text.substr(0, 64) + "0", text + "\n", notDigit,
                                 space, text.substr(0, 64) + "\r\n"}) {
    EXPECT_FALSE(parseInstallationValue(bad)) << bad;
  }
}

// Gives each test a new, empty folder of its own, so a value left by one test cannot be found by
// the next.
class InstallationValueFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes that run side by side out of each other's folders.
    std::array<std::uint8_t, 8> suffix{};
    ASSERT_TRUE(sys::fillRandom(suffix));
    std::string name = "qm-rollout-";
    for (const auto byte : suffix) name += std::to_string(byte);
    folder = fs::temp_directory_path() / name;
    fs::create_directories(folder);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a folder that cannot be cleared away does
    // not fail the test.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  [[nodiscard]] std::string file() const { return (folder / std::string(installationValueFileName)).string(); }
  [[nodiscard]] std::string contents() const {
    // Binary mode keeps line ends as they are on disk; the tests compare this text exactly with
    // `installationValueText`.
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write(std::string_view text) const {
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Lists the whole folder, so a temporary file left beside the value would be noticed. The order
  // of entries is unspecified, which does not matter while one name is expected.
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    return found;
  }
  fs::path folder;
};

TEST_F(InstallationValueFile, MadeOnceThenKept) {
  const auto made = loadInstallationValue(folder.string());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(contents(), installationValueText(*made));
  EXPECT_EQ(names(), std::vector<std::string>{std::string(installationValueFileName)});
  for (int again = 0; again < 3; ++again) {
    const auto kept = loadInstallationValue(folder.string());
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, *made);
  }
  // A value whose bytes were never filled in would equal this one.
  EXPECT_NE(*made, InstallationValue{});
}

TEST_F(InstallationValueFile, ACorruptFileIsReplacedByANewValue) {
  // `a` is a hexadecimal digit, so the length alone makes this text invalid.
  const std::string tooLong(4096, 'a');
  for (const std::string_view corrupt :
       {std::string_view(), std::string_view("not a value\n"), std::string_view("0123"), std::string_view(tooLong)}) {
    // From the second round on, this overwrites the good value stored in the round before.
    write(corrupt);
    const auto made = loadInstallationValue(folder.string());
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(contents(), installationValueText(*made));
    // The second load shows that the new value reached the file and was not merely returned.
    const auto again = loadInstallationValue(folder.string());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *made);
    EXPECT_EQ(names().size(), 1u);
  }
}

// A well-formed value is taken as it stands, even with one byte set and the rest zero: the loader
// judges the form of the text, not how random it looks.
TEST_F(InstallationValueFile, AValueWrittenByHandIsTaken) {
  InstallationValue value{};
  value[0] = 0xAB;
  write(installationValueText(value));
  const auto taken = loadInstallationValue(folder.string());
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(*taken, value);
}

TEST_F(InstallationValueFile, FailsWhenNoValueCanBeKept) {
  // A folder in the file's place can be neither read nor replaced.
  fs::create_directory(file());
  // With something inside it, the folder cannot be deleted by a plain remove either, so making
  // room for a new file fails.
  fs::create_directory(fs::path(file()) / "inside");
  const auto failed = loadInstallationValue(folder.string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, UpdateErrorKind::Io);
  // Nor does a folder that does not exist get one.
  EXPECT_FALSE(loadInstallationValue((folder / "missing").string()));
}

}  // namespace
}  // namespace qm::update
