/*
 * Checks how the text of a release manifest becomes a parsed document, then a typed manifest, and
 * finally a package choice for one running version and target. The helper read chains the first
 * two steps and select adds the third, each passing on the first refusal, so a test can compare
 * the message a client would get. Tests of syntax, size, nesting and key order mostly call the
 * document step alone, because those limits hold before any field is interpreted. The tests share
 * only constants and can run in any order.
 */
#include <gtest/gtest.h>

#include "update/release_manifest.hpp"
#include "update/release_selection.hpp"

namespace qm::update {
namespace {

// Runs both reading steps and passes a document error on unchanged. The result does not say which
// step refused, so tests tell them apart by the error's kind and message.
std::expected<ReleaseManifest, UpdateError> read(std::string_view body) {
  auto document = readManifestDocument(body);
  if (!document) return std::unexpected(document.error());
  return interpretManifest(*document);
}

// The smallest complete package entry: url and signature are both required, as the missing-field
// cases below show.
constexpr std::string_view entry = R"({"url":"https://cdn.example/q.zip","signature":"c2ln"})";

// Pastes both arguments in without escaping, so the version must hold no quote or backslash and
// platforms must be a finished JSON value. For example, "1.0.0" and "{}" give
// {"version":"1.0.0","platforms":{}}.
std::string withPlatforms(std::string_view version, std::string_view platforms) {
  return R"({"version":")" + std::string(version) + R"(","platforms":)" + std::string(platforms) + "}";
}

// The packages member holds one of two types: a PlatformMap when platforms is an object, or a
// single ReleaseEntry when the package stands at the top level. std::get throws if the wrong form
// was chosen, which fails the test.
TEST(Manifest, ReadsBothForms) {
  const auto map = read(R"({"version":"v1.2.0","notes":"Fixes","pub_date":"2024-05-01T10:00:00Z",
      "platforms":{"windows-x86_64":{"url":"https://cdn.example/a.zip","signature":"YQ==","extra":1},
                   "linux-x86_64":{"url":"https://cdn.example/b.tar.gz","signature":"Yg=="}},
      "unknown":[1,2,{"x":null}]})");
  ASSERT_TRUE(map) << map.error().message;
  // The leading v is dropped from the version, and the unknown keys, both at the top level and
  // inside an entry, do not stop the manifest from being read.
  EXPECT_EQ(map->version.text(), "1.2.0");
  EXPECT_EQ(map->notes, "Fixes");
  EXPECT_EQ(map->pubDateText, "2024-05-01T10:00:00Z");
  const auto& platforms = std::get<PlatformMap>(map->packages);
  ASSERT_EQ(platforms.size(), 2u);
  EXPECT_EQ(platforms.at("windows-x86_64").url.href(), "https://cdn.example/a.zip");
  EXPECT_EQ(platforms.at("windows-x86_64").signature, "YQ==");

  // Here name supplies the version, and both leading v's go: "vv2.0.0" reads as 2.0.0. A null
  // platforms counts as absent, so the top-level url and signature form the package.
  const auto single = read(R"({"name":"vv2.0.0","notes":null,"pub_date":null,"platforms":null,
      "url":"https://cdn.example/q.zip","signature":"c2ln"})");
  ASSERT_TRUE(single) << single.error().message;
  EXPECT_EQ(single->version.text(), "2.0.0");
  EXPECT_FALSE(single->notes);
  EXPECT_FALSE(single->pubDate);
  EXPECT_EQ(std::get<ReleaseEntry>(single->packages).signature, "c2ln");

  // An empty object still selects the platform-map form, unlike null. The null url is treated as
  // not given, so it is not refused as a bad address.
  const auto empty = read(R"({"version":"1.0.0","platforms":{},"url":null})");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(std::get<PlatformMap>(empty->packages).empty());
}

// Each body must be refused with the message of the fault that is reported first. Bodies with two
// faults fix the order of the checks, so moving a check in the reader can break a case even though
// the body is still refused.
TEST(Manifest, RefusalsComeInTheirOrderWithTheirMessages) {
  struct Case {
    std::string body;
    std::string message;  // exact, or a fragment when fragment is set
    bool fragment = false;
  };
  // The keys name and version fill the same field, so giving both is a duplicate whether or not
  // their values agree, while a null version counts as missing. A lowercase v may lead the
  // version, but "V1.2.0" and a leading space are refused. Of the two bad dates, one names a day
  // that does not exist and the other has no UTC offset. With platforms null or absent the
  // single-package form applies, which is why the message then asks for the top-level url or
  // signature.
  const std::vector<Case> cases{
      {R"({"platforms":{}})", "missing field `version`"},
      {R"({"version":null,"platforms":{}})", "missing field `version`"},
      {R"({"version":"1.0.0","name":"2.0.0","platforms":{}})", "duplicate field `version`"},
      {R"({"name":"1.0.0","name":"1.0.0","platforms":{}})", "duplicate field `version`"},
      {R"({"version":"1.0.0","version":"1.0.0","platforms":{}})", "duplicate field `version`"},
      {R"({"version":"V1.2.0","platforms":{}})", "major version number", true},
      {R"({"version":" 1.2.0","platforms":{}})", "major version number", true},
      {R"({"version":1,"platforms":{}})", "invalid type", true},
      {R"({"version":"1.0.0","notes":5,"platforms":{}})", "invalid type", true},
      {R"({"version":"1.0.0","platforms":[]})", "invalid type", true},
      {R"({"version":"1.0.0","platforms":{"w":"x"}})", "invalid type", true},
      {R"(["version","1.0.0"])", "invalid type", true},
      {R"("1.0.0")", "invalid type", true},
      {R"({"version":"1.0.0","platforms":{"w":{"signature":"s"}}})", "missing field `url`"},
      {R"({"version":"1.0.0","platforms":{"w":{"url":"https://a.example/"}}})", "missing field `signature`"},
      {R"({"version":"1.0.0","platforms":{"w":{"url":null,"signature":"s"}}})", "missing field `url`"},
      {R"({"version":"1.0.0","platforms":{"w":{"url":"not a url","signature":"s"}}})", "", true},
      // A bad top-level url counts even in platform-map form.
      {R"({"version":"1.0.0","platforms":{},"url":"relative/path"})", "", true},
      {R"({"version":"1.0.0","pub_date":"2024-02-30T10:00:00Z","platforms":{}})",
       "invalid value for `pub_date`: ", true},
      {R"({"version":"1.0.0","pub_date":"2024-05-01T10:00:00","platforms":{}})",
       "invalid value for `pub_date`: ", true},
      {R"({"version":"1.0.0","platforms":null})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://a.example/q.zip"})",
       "the `signature` field was not set on the updater response"},
      // Order: the first fault in document order, then version, then date, then url.
      {R"({"notes":1,"version":"x"})", "invalid type", true},
      {R"({"version":"x","notes":1})", "major version number", true},
      {R"({"pub_date":"bad"})", "missing field `version`"},
      {R"({"version":"1.0.0","pub_date":"bad"})", "invalid value for `pub_date`: ", true},
  };
  for (const auto& c : cases) {
    const auto manifest = read(c.body);
    // Stops at the first body that is wrongly accepted, because calling error() on a result that
    // holds a value is undefined.
    ASSERT_FALSE(manifest) << c.body;
    if (c.fragment) {
      EXPECT_NE(manifest.error().message.find(c.message), std::string::npos)
          << c.body << ": " << manifest.error().message;
      // An empty fragment is found in every string, so for the bad-url cases this check is the one
      // that demands a message.
      EXPECT_FALSE(manifest.error().message.empty());
    } else {
      EXPECT_EQ(manifest.error().message, c.message) << c.body;
    }
  }
}

// The wrongly cased keys come before the real ones and carry different values, so a reader that
// ignored case would yield 9.9.9 or report a duplicate instead of 1.0.0.
TEST(Manifest, KeysMatchExactly) {
  // "Version" and "URL" are unknown keys, not the fields.
  const auto manifest = read(R"({"Version":"9.9.9","version":"1.0.0","URL":"https://a.example/",
      "url":"https://b.example/q.zip","signature":"s"})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->version.text(), "1.0.0");
  EXPECT_EQ(std::get<ReleaseEntry>(manifest->packages).url.href(), "https://b.example/q.zip");
}

TEST(ManifestDocument, RefusesTextThatIsNotOneJsonDocument) {
  // In turn: no input, text that is not JSON, an object cut off before its brace, a second
  // document after the first, and a trailing comma.
  for (const std::string_view body : {"", "<html>", "{\"version\":\"1.0.0\"", "{} {}", "{\"a\":1,}"}) {
    const auto document = readManifestDocument(body);
    ASSERT_FALSE(document) << body;
    EXPECT_EQ(document.error().kind, UpdateErrorKind::Json);
  }
}

// Wraps inner in depth arrays: nested(3) is [[[1]]]. The scalar in the middle does not count as a
// level.
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(ManifestDocument, LimitsNestingWithoutExhaustingTheStack) {
  const std::string body = R"({"version":"1.0.0","url":"https://a.example/q.zip","signature":"s","x":)";
  // The document itself is the first level.
  const auto deepest = read(body + nested(maxManifestDepth - 1) + "}");
  EXPECT_TRUE(deepest) << deepest.error().message;
  // The first depth is one level past the limit. The second is deep enough that a reader recursing
  // once per level without a limit could run out of stack.
  for (const std::size_t depth : {maxManifestDepth, std::size_t{200000}}) {
    const auto tooDeep = read(body + nested(depth) + "}");
    ASSERT_FALSE(tooDeep) << depth;
    EXPECT_EQ(tooDeep.error().kind, UpdateErrorKind::Json);
    EXPECT_EQ(tooDeep.error().message, "the manifest nests deeper than 64 levels");
  }
  // Unclosed, as a hostile body would be: refused at the limit, not at the end.
  const auto open = readManifestDocument(std::string(200000, '['));
  // The body is also incomplete, so getting the nesting message rather than one about the missing
  // end shows that the limit acts as soon as it is passed.
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().message, "the manifest nests deeper than 64 levels");
  // The same attempt with objects, each opened as the value of the one before, since arrays and
  // objects must both count towards the limit.
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  const auto deepObjects = readManifestDocument(objects);
  ASSERT_FALSE(deepObjects);
  EXPECT_EQ(deepObjects.error().message, "the manifest nests deeper than 64 levels");
}

TEST(ManifestDocument, RefusesABodyOverTheCap) {
  // Pads a valid manifest to exactly size bytes; the 2 leaves room for the closing quote and
  // brace. size must be at least start.size() + 2, or the unsigned subtraction wraps to a huge
  // count.
  const auto body = [](std::size_t size) {
    const std::string start = R"({"version":"1.0.0","url":"https://a.example/q.zip","signature":"s","pad":")";
    return start + std::string(size - start.size() - 2, ' ') + "\"}";
  };
  // The cap is inclusive: a body of exactly maxManifestBytes is read, and one byte more is
  // refused. The 16777216 in the message is 16 * 1024 * 1024, so changing the constant means
  // changing that text too.
  EXPECT_TRUE(readManifestDocument(body(maxManifestBytes)));
  const auto over = readManifestDocument(body(maxManifestBytes + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "the release manifest is larger than 16777216 bytes");
}

TEST(ManifestDocument, KeepsTheDocumentsOrderAndMovesItsMembersIntoOneValue) {
  // A repeated key inside an object keeps its first place and the last value.
  auto document = readManifestDocument(
      R"({"version":"1.0.0","z":{"b":1,"a":[2,{"d":3,"c":4,"d":{"e":0}}],"b":{"f":6}},"z":5,"a":null})");
  ASSERT_TRUE(document) << document.error().message;
  // At the top level both z members are kept, which gives version, z, z and a: four members, not
  // three.
  ASSERT_EQ(document->members.size(), 4u);
  // Inside z the second b replaces the value of the first but keeps its place ahead of a, and the
  // same happens to d within the nested object.
  EXPECT_EQ(document->members[1].second.dump(), R"({"b":{"f":6},"a":[2,{"d":{"e":0},"c":4}]})");
  // Merging the members applies the same rule at the top level: z stays second and takes its later
  // value, 5. The document is moved from here, so checks on its members must come before this
  // line.
  EXPECT_EQ(takeManifestValue(std::move(*document)).dump(), R"({"version":"1.0.0","z":5,"a":null})");
  // This step also accepts a document that is not an object and gives it back whole; read refuses
  // such a body later, with "invalid type".
  auto array = readManifestDocument("[3,1]");
  ASSERT_TRUE(array);
  EXPECT_EQ(takeManifestValue(std::move(*array)).dump(), "[3,1]");
}

// Each body has two faults, and z comes before a in the text but after it in sorted order. The
// expected message is always z's, so checking the entries in key order would report the wrong
// fault.
TEST(Manifest, ReportsThePlatformsFaultsInDocumentOrder) {
  const auto missingUrl = read(withPlatforms("2.0.0", R"({"z":{"signature":"s"},"a":{"url":"https://a.example/"}})"));
  ASSERT_FALSE(missingUrl);
  EXPECT_EQ(missingUrl.error().message, "missing field `url`");
  const auto missingSignature =
      read(withPlatforms("2.0.0", R"({"z":{"url":"https://a.example/"},"a":{"signature":"s"}})"));
  ASSERT_FALSE(missingSignature);
  EXPECT_EQ(missingSignature.error().message, "missing field `signature`");
}

// Selection ----------------------------------------------------------------

const ReleaseTarget nsis{"windows", "x86_64", InstallerKind::Nsis};

// Results have three outcomes: an error when no platform key fits, an empty optional when there is
// nothing newer to offer, and otherwise the entry. A non-void function cannot use ASSERT, so an
// unreadable manifest is recorded by EXPECT and value() then throws, which ends the test.
std::expected<std::optional<ReleaseEntry>, UpdateError> select(std::string_view body,
                                                               const ReleaseTarget& target = nsis,
                                                               const semver::Version& running = {1, 0, 0}) {
  const auto manifest = read(body);
  EXPECT_TRUE(manifest) << body << ": " << (manifest ? "" : manifest.error().message);
  return selectRelease(manifest.value(), running, target);
}

// Newer releases only; pre-releases only to a client running one.
TEST(Selection, OffersOnlyNewerReleases) {
  struct Case {
    std::string running;
    std::string version;
    bool offered;
  };
  // Build metadata takes part in the comparison, so 1.0.0+1 is offered to 1.0.0. It does not make
  // a version a pre-release: 1.0.0+1 is still refused 2.0.0-rc.1. A client on 1.0.1-rc.1 is
  // offered later pre-releases, even of another version such as 1.1.0-beta, as well as the final
  // 1.0.1.
  const std::vector<Case> cases{
      {"1.0.0", "1.0.0", false},          {"1.0.0", "0.9.9", false},
      {"1.0.0", "1.0.0-rc.1", false},     {"1.0.0", "1.0.1", true},
      {"1.0.0", "1.1.0", true},           {"1.0.0", "2.0.0", true},
      {"1.0.0", "1.0.0+1", true},         {"1.0.0", "1.0.1-alpha", false},
      {"1.0.0", "2.0.0-rc.1+b", false},   {"1.0.0+1", "2.0.0-rc.1", false},
      {"1.0.1-rc.1", "1.0.1-rc.2", true}, {"1.0.1-rc.1", "1.0.1", true},
      {"1.0.1-rc.1", "1.1.0-beta", true}, {"1.0.1-rc.2", "1.0.1-rc.1", false},
  };
  for (const auto& c : cases) {
    const auto selected = select(withPlatforms(c.version, R"({"windows-x86_64":)" + std::string(entry) + "}"), nsis,
                                 semver::Version::parse(c.running).value());
    // Declining a release is still a success, with an empty optional. The generic key serves the
    // nsis target, so no case can fail for want of a platform.
    ASSERT_TRUE(selected) << c.running << " -> " << c.version << ": " << selected.error().message;
    EXPECT_EQ(selected->has_value(), c.offered) << c.running << " -> " << c.version;
  }
}

TEST(Selection, TriesTheKindSpecificKeyThenTheGenericOne) {
  const auto both =
      select(withPlatforms("2.0.0", R"({"windows-x86_64":{"url":"https://a.example/generic","signature":"g"},
                   "windows-x86_64-nsis":{"url":"https://a.example/nsis","signature":"n"}})"));
  // Both layers are tested before the double dereference below: first that selection succeeded,
  // then that it offered something.
  ASSERT_TRUE(both && *both);
  // The generic key stands first in the document, so getting "n" shows that the kind decides, not
  // the position.
  EXPECT_EQ((*both)->signature, "n");

  const auto generic = select(withPlatforms("2.0.0", R"({"windows-x86_64":)" + std::string(entry) + "}"));
  ASSERT_TRUE(generic && *generic);

  // Without an installer kind only the generic key is tried.
  const auto noKind = select(withPlatforms("2.0.0", R"({"windows-x86_64-nsis":)" + std::string(entry) + "}"),
                             {"windows", "x86_64", std::nullopt});
  ASSERT_FALSE(noKind);
  // The message lists just the keys that were tried. With no kind there is one, although the
  // manifest has an nsis key.
  EXPECT_EQ(noKind.error().message,
            "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response `platforms` object");
}

TEST(Selection, FailsWhenNoFallbackKeyMatchesExactly) {
  // Three near misses: the key of another installer kind, the right key in another case, and no
  // keys at all. The last item is spelled as std::string so that the braced list has a single
  // element type.
  for (const std::string& platforms : {R"({"windows-x86_64-msi":)" + std::string(entry) + "}",
                                       R"({"Windows-x86_64":)" + std::string(entry) + "}", std::string("{}")}) {
    const auto selected = select(withPlatforms("2.0.0", platforms));
    ASSERT_FALSE(selected) << platforms;
    EXPECT_EQ(selected.error().kind, UpdateErrorKind::PlatformNotFound);
    // The keys are listed in the order they are tried, the kind-specific one first.
    EXPECT_EQ(selected.error().message,
              "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
              "response `platforms` object");
  }
  // Not newer: no update, whatever the platforms say.
  const auto old = select(withPlatforms("1.0.0", "{}"));
  // The same empty map fails above with PlatformNotFound, so success here shows that the version
  // is compared before any platform is looked up.
  ASSERT_TRUE(old);
  EXPECT_FALSE(*old);
}

// Without a platform map there is no key to match, so the one package is offered whatever the
// kind, even to a Windows target whose kind is Deb or that has none.
TEST(Selection, ASinglePackageServesEveryInstallerKind) {
  const std::string body = R"({"version":"2.0.0","url":"https://a.example/q.zip","signature":"s"})";
  for (const auto kind :
       {std::optional(InstallerKind::Msi), std::optional(InstallerKind::Deb), std::optional<InstallerKind>{}}) {
    const auto selected = select(body, {"windows", "x86_64", kind});
    ASSERT_TRUE(selected && *selected);
    EXPECT_EQ((*selected)->url.href(), "https://a.example/q.zip");
  }
}

}  // namespace
}  // namespace qm::update
