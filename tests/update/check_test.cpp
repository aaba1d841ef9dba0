// The check's request side and its result, with a recording transport.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>

#include "shell/application.hpp"
#include "shell/build_settings.hpp"
#include "shell/launch_arguments.hpp"
#include "tests/support/fake_window_host.hpp"
#include "update/package_download.hpp"
#include "update/update_checker.hpp"
#include "update/updater_component.hpp"

namespace qm::update {
namespace {

// Runs the update checker against transports that live in memory and checks the requests it sends,
// the updates it offers and the errors it ends with. The fixture owns the script of answers and
// the records of URLs and headers; each check builds a new checker whose client shares them, so a
// test fills the script first and reads the records afterwards. Further tests cover the manifest
// size cap, placeholder and header parsing, the growth of the package buffer, and how the
// updater's settings travel from the configuration to a checker.
struct Exchange {
  int status = 200;
  std::string body;
  bool failsMidBody = false;
};

// Answers each request with the next scripted exchange and records it.
class ScriptedTransport final : public HttpTransport {
 public:
  // The three vectors are held by reference and belong to the fixture, so what is recorded
  // outlives the transport and the client that owns it.
  ScriptedTransport(std::vector<Exchange>& script, std::vector<std::string>& urls, std::vector<HttpHeaders>& headers)
      : script_(script), urls_(urls), headers_(headers) {}

  std::expected<HttpResponseHead, HttpError> get(const HttpTransportRequest& request,
                                                 const HttpResponseSink& sink) override {
    // Recorded before the script is consulted, so a request without a scripted answer also appears
    // in urls.
    urls_.push_back(request.url.href());
    headers_.push_back(request.headers);
    if (script_.empty()) return std::unexpected(HttpError{"no scripted answer"});
    // A copy, because erasing the front element would leave a reference to it dangling.
    const Exchange exchange = script_.front();
    script_.erase(script_.begin());
    HttpResponseHead head{exchange.status, {}};
    // The sink sees the head first and may decline the body; the exchange then counts as a success
    // and its body, and any failure set for it, is never delivered.
    if (sink.onHead(head) == BodyAction::Skip) return head;
    sink.onChunk(std::span(reinterpret_cast<const std::uint8_t*>(exchange.body.data()), exchange.body.size()));
    // The sink has already received the partial body by now, as it would when a connection drops
    // partway.
    if (exchange.failsMidBody) return std::unexpected(HttpError{"connection reset while reading the body"});
    return head;
  }

 private:
  std::vector<Exchange>& script_;
  std::vector<std::string>& urls_;
  std::vector<HttpHeaders>& headers_;
};

class CheckerTest : public ::testing::Test {
 protected:
  // Each call makes a new client over the same script and records. The client's second argument is
  // a lookup that finds nothing for any name, which keeps the result independent of the machine
  // the test runs on.
  HttpClientFactory factory() {
    return [this]() -> std::expected<HttpClient, HttpError> {
      return HttpClient(std::make_unique<ScriptedTransport>(script, urls, headers),
                        [](const std::string&) { return std::optional<std::string>{}; });
    };
  }

  // Runs one complete check with fixed facts about the installation. A failed build and a failed
  // check come back through the same error type, so a test sees only the message and kind. Calls
  // within a test continue the same script, and urls and headers keep growing.
  std::expected<std::optional<Update>, UpdateError> check(std::vector<std::string> endpoints,
                                                          semver::Version current = semver::Version(1, 0, 0),
                                                          bool insecureTransport = false) {
    UpdateSettings settings;
    settings.dangerousInsecureTransportProtocol = insecureTransport;
    // The endpoint is parsed before its placeholders are replaced, so templates have to be valid
    // URLs themselves; value() throws if one is not.
    for (const auto& endpoint : endpoints) settings.endpoints.push_back(url::Url::parse(endpoint).value());
    settings.pubkey = "cHVia2V5";
    settings.windows = WindowsInstallSettings{InstallMode::Quiet, {"/S"}};
    CheckerFacts facts;
    facts.currentVersion = std::move(current);
    facts.installerKind = InstallerKind::Nsis;
    facts.applicationName = "Quillmere";
    facts.executablePath = std::string("/opt/quillmere/quillmere");
    facts.arguments = {"/opt/quillmere/quillmere", "--flag"};
    // Counts calls in the fixture, which lets a test prove that the hook reached the finished
    // update.
    facts.preExitHook = [this] { ++hookCalls; };
    auto checker = UpdateChecker::build(std::move(settings), std::move(facts), factory());
    if (!checker) return std::unexpected(checker.error());
    return checker->checkForUpdate();
  }

  std::vector<Exchange> script;
  std::vector<std::string> urls;
  std::vector<HttpHeaders> headers;
  int hookCalls = 0;
};

constexpr std::string_view newer = R"({"version":"1.2.0","notes":"n","pub_date":"2024-05-01T10:00:00Z",
    "platforms":{"windows-x86_64":{"url":"https://cdn.example/q.zip","signature":"c2ln"}}})";

TEST_F(CheckerTest, FillsPlaceholdersInBothSpellings) {
  // One 204 answer for each of the two checks below; a check answered this way succeeds, and only
  // the requested URLs matter here.
  script = {{204, ""}, {204, ""}};
  // Parsing the endpoint percent-encodes braces in the path but not in the query, so {{target}}
  // has become %7B%7Btarget%7D%7D while {{bundle_type}} keeps its braces. Both forms have to be
  // recognised.
  ASSERT_TRUE(check({"https://u.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}"}));
  ASSERT_TRUE(check({"https://u.example/{{current_version}}/x?v={{current_version}}&t={{target}}"},
                    semver::Version(1, 0, 0, "", "build.5")));
  // The plus sign of 1.0.0+build.5 must arrive as %2B in the path and the query alike, since
  // servers commonly read a bare plus in a query as a space.
  EXPECT_EQ(urls, (std::vector<std::string>{"https://u.example/windows/x86_64/1.0.0?b=nsis",
                                            "https://u.example/1.0.0%2Bbuild.5/x?v=1.0.0%2Bbuild.5&t=windows"}));
}

TEST_F(CheckerTest, APackageUrlThatIsNotHttpsIsRefusedAtSelection) {
  struct Case {
    std::string url;
    bool insecureTransport;
    std::optional<std::string> message;  // nothing: offered
  };
  // Without the insecure setting only https passes. With it http passes too, but file and ftp are
  // still refused, under a different message. The upper-case scheme passes because URL parsing
  // lowers it.
  const std::vector<Case> cases{
      {"https://cdn.example/q.zip", false, std::nullopt},
      {"http://cdn.example/q.zip", false,
       "the package URL must use a secure protocol like `https`: http://cdn.example/q.zip"},
      {"http://cdn.example/q.zip", true, std::nullopt},
      {"file:///C:/Windows/System32/calc.exe", false,
       "the package URL must use a secure protocol like `https`: file:///C:/Windows/System32/calc.exe"},
      {"file:///C:/Windows/System32/calc.exe", true,
       "the package URL must use http or https: file:///C:/Windows/System32/calc.exe"},
      {"ftp://cdn.example/q.zip", true, "the package URL must use http or https: ftp://cdn.example/q.zip"},
      {"HTTPS://CDN.example/q.zip", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // This manifest has url and signature at its top level instead of under platforms.
    script = {{200, R"({"version":"2.0.0","url":")" + c.url + R"(","signature":"c2ln"})"}};
    const auto result = check({"https://u.example/latest.json"}, semver::Version(1, 0, 0), c.insecureTransport);
    if (c.message) {
      ASSERT_FALSE(result) << c.url;
      EXPECT_EQ(result.error().kind, UpdateErrorKind::Url);
      EXPECT_EQ(result.error().message, *c.message);
    } else {
      ASSERT_TRUE(result) << c.url << ": " << result.error().message;
      // The outer result says the check succeeded; the inner one says a release was offered.
      ASSERT_TRUE(*result) << c.url;
      EXPECT_EQ((*result)->dangerousInsecureTransportProtocol, c.insecureTransport);
    }
  }
  // An older release is no update, whatever its URL.
  script = {{200, R"({"version":"0.9.0","url":"file:///x","signature":"c2ln"})"}};
  const auto older = check({"https://u.example/latest.json"});
  ASSERT_TRUE(older) << older.error().message;
  EXPECT_FALSE(*older);
}

// A transport that offers the body in 1 MiB chunks for as long as the sink
// reads, up to 64 MiB.
class EndlessTransport final : public HttpTransport {
 public:
  explicit EndlessTransport(std::size_t& offered) : offered_(offered) {}
  std::expected<HttpResponseHead, HttpError> get(const HttpTransportRequest&, const HttpResponseSink& sink) override {
    HttpResponseHead head{200, {}};
    if (sink.onHead(head) == BodyAction::Skip) return head;
    // Each chunk is 1048576 spaces.
    const std::vector<std::uint8_t> chunk(1 << 20, ' ');
    // The bound lets the test fail instead of hanging if the sink never asks to stop.
    for (int i = 0; i < 64; ++i) {
      // Counted before the sink answers, so the chunk that makes it stop is included in the total.
      offered_ += chunk.size();
      if (sink.onChunk(chunk) == BodyAction::Skip) break;
    }
    return head;
  }

 private:
  std::size_t& offered_;
};

// The cap named in the message is 16777216 bytes, exactly 16 chunks. The sixteenth only reaches
// it; the seventeenth passes it and stops the transfer, which makes offered 17 * 1048576 =
// 17825792. A checker that measured the body only after the transfer would have let all 64 chunks
// through.
TEST(ManifestCap, TheTransferStopsOnceTheBodyPassesTheCap) {
  std::size_t offered = 0;
  UpdateSettings settings;
  settings.endpoints.push_back(url::Url::parse("https://u.example/latest.json").value());
  CheckerFacts facts;
  facts.currentVersion = semver::Version(1, 0, 0);
  facts.executablePath = std::string("/opt/quillmere/quillmere");
  auto checker =
      UpdateChecker::build(std::move(settings), std::move(facts), [&offered]() -> std::expected<HttpClient, HttpError> {
        return HttpClient(std::make_unique<EndlessTransport>(offered),
                          [](const std::string&) { return std::optional<std::string>{}; });
      });
  ASSERT_TRUE(checker);
  const auto result = checker->checkForUpdate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Manifest);
  EXPECT_EQ(result.error().message, "the release manifest is larger than 16777216 bytes");
  EXPECT_EQ(offered, maxManifestBytes + (1 << 20));  // the chunk that passed the cap is the last one offered
}

TEST(EndpointPlaceholders, EncodesTheVersionAndLeavesOtherTextAlone) {
  EXPECT_EQ(encodeVersionForUrl("1.0.0-rc.1+build.5"), "1.0.0-rc.1%2Bbuild.5");
  // The explicit length of 6 covers a, two control bytes, the two bytes of é and a space. Control
  // and non-ASCII bytes are encoded one by one, while the space stays as it is.
  EXPECT_EQ(encodeVersionForUrl(std::string("a\x01\x7f\xc3\xa9 ", 6)), "a%01%7F%C3%A9 ");
  // The arguments after the template are version, target, architecture and bundle type.
  // {{unknown}} is no known placeholder and stays, whereas the last word of the result is the
  // bundle type's value, which happens to be "unknown".
  EXPECT_EQ(replaceEndpointPlaceholders("https://x/%7B%7Barch%7D%7D/{{arch}}/{{arch}}/{{unknown}}?{{bundle_type}}", "1",
                                        "t", "a", "unknown"),
            "https://x/a/a/a/{{unknown}}?unknown");
}

TEST_F(CheckerTest, AsksForJsonAndBuildsTheUpdate) {
  script = {{200, std::string(newer)}};
  const auto result = check({"https://u.example/latest.json"});
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(*result);
  const Update& update = **result;
  EXPECT_EQ(update.version, "1.2.0");
  EXPECT_EQ(update.currentVersion, "1.0.0");
  EXPECT_EQ(update.date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(update.body, "n");
  EXPECT_EQ(update.downloadUrl.href(), "https://cdn.example/q.zip");
  EXPECT_EQ(update.signature, "c2ln");
  // ordered_json keeps members in document order and compares them in that order, so a manifest
  // with rearranged members would not be equal.
  EXPECT_EQ(update.rawManifest, nlohmann::ordered_json::parse(newer));
  EXPECT_EQ(update.target, "windows");
  EXPECT_EQ(update.applicationName, "Quillmere");
  EXPECT_EQ(update.pubkey, "cHVia2V5");
  ASSERT_TRUE(update.windows);
  EXPECT_EQ(update.windows->installerArgs, std::vector<std::string>{"/S"});
  EXPECT_EQ(update.arguments, (std::vector<std::string>{"/opt/quillmere/quillmere", "--flag"}));
  ASSERT_TRUE(update.preExitHook);
  // Calling the hook through the update shows that it is the one given in the facts, not merely
  // that some function is set.
  update.preExitHook();
  EXPECT_EQ(hookCalls, 1);

  ASSERT_EQ(headers.size(), 1u);
  // The recorded request headers are wrapped in a response head only to use its header() lookup;
  // the status of 0 plays no part.
  const HttpResponseHead asked{0, headers[0]};
  EXPECT_EQ(asked.header("accept"), "application/json");
  EXPECT_EQ(asked.header("user-agent"), updaterUserAgent());
}

TEST_F(CheckerTest, ABodyThatFailsToArriveEndsTheCheck) {
  // The first endpoint breaks off inside its body. The second would offer a release, so a checker
  // that moved on to it would return an update and fail the test.
  script = {{200, "{\"vers", true}, {200, std::string(newer)}};
  const auto result = check({"https://a.example/", "https://b.example/"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "connection reset while reading the body");
  EXPECT_EQ(urls.size(), 1u);
}

TEST_F(CheckerTest, AnEndpointThatStopsBeingAUrlEndsTheCheck) {
  // The replaced version ends the host in a number, which must then be an
  // IPv4 address; later endpoints are not tried.
  script = {{200, std::string(newer)}};
  // With version 1.0.0 the host becomes x.1.0.0, whose last label is a number while x is not, so
  // it cannot be parsed as an IPv4 address.
  const auto result = check({"https://x.{{current_version}}/", "https://b.example/"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Url);
  // The replaced URL is rejected before a request is sent.
  EXPECT_TRUE(urls.empty());
}

// Values are matched as a whole: surrounding blanks, a second sign, a list or a trailing NUL all
// give no length. 18446744073709551615 is the largest 64-bit value, and one more must give nothing
// rather than wrap to 0.
TEST(ContentLength, OnlyAnOptionalPlusAndDigitsThatFit64Bits) {
  struct Case {
    std::string value;
    std::optional<std::uint64_t> length;
  };
  const std::vector<Case> cases{
      {"1024", 1024},
      {"+1024", 1024},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"1024 ", std::nullopt},
      {" 1024", std::nullopt},
      {"-1", std::nullopt},
      {"0x10", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++1", std::nullopt},
      {"", std::nullopt},
      {"1\t", std::nullopt},
      {"1,1", std::nullopt},
      {"\xd9\xa3", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseContentLength(c.value), c.length) << '"' << c.value << '"';
}

TEST(PackageBuffer, KeepsEveryByteAcrossGrowth) {
  PackageBuffer buffer;
  std::vector<std::uint8_t> expected;
  // Appending nothing to a new buffer must succeed and leave it empty.
  EXPECT_TRUE(buffer.append({}));
  EXPECT_TRUE(buffer.empty());
  // The first two sizes add up to 65536, so the next single byte steps just past 64 KiB. The zero
  // checks an empty append between full ones, and the last, 1 MiB, brings the total to 1326404
  // bytes.
  for (const std::size_t size : {1u, 65535u, 1u, 0u, 200000u, 12288u, 3u, 1u << 20}) {
    std::vector<std::uint8_t> chunk(size);
    // A byte's value depends on its position in the whole buffer: position 37 holds 37 * 7 = 259,
    // stored as 3. Bytes that were lost or shifted by a few places during growth therefore show up
    // in the final comparison.
    for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<std::uint8_t>((expected.size() + i) * 7);
    ASSERT_TRUE(buffer.append(chunk));
    expected.insert(expected.end(), chunk.begin(), chunk.end());
  }
  ASSERT_EQ(buffer.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.data()));
}

#if defined(__linux__)
// The mapping of /proc/self/smaps that holds address, with its flags.
struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::string flags;
};

// Walks the file once. Each mapping starts with a header line such as "start-end perms" and has
// its VmFlags line further down, so the range is remembered first and the flags are filled in when
// they come. The result is empty when no mapping holds the address.
std::optional<Mapping> mappingHolding(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::optional<Mapping> found;
  for (std::string line; std::getline(smaps, line);) {
    if (line.starts_with("VmFlags:")) {
      // These flags belong to a mapping that ended before the wanted one was reached.
      if (!found) continue;
      found->flags = line;
      return found;
    }
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    // A header has its dash ahead of its first space; detail lines such as "Rss: 4 kB" do not and
    // are passed over.
    if (dash == std::string::npos || space == std::string::npos || dash > space) continue;
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    // Both bounds are hexadecimal without a prefix, the form from_chars expects for base 16.
    if (std::from_chars(line.data(), line.data() + dash, start, 16).ec != std::errc{} ||
        std::from_chars(line.data() + dash + 1, line.data() + space, end, 16).ec != std::errc{}) {
      continue;
    }
    // The end address is exclusive: it is the first byte after the mapping.
    if (start <= wanted && wanted < end) found = Mapping{start, end, {}};
  }
  return found;
}

// The huge-page hint must cover the block's whole mapping: advising only part
// of it splits the mapping, and realloc then copies the package on every
// growth instead of moving its pages.
TEST(PackageBuffer, LargeBufferIsOneMappingAdvisedForHugePages) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) GTEST_SKIP() << "no huge pages here";
  PackageBuffer buffer;
  const std::vector<std::uint8_t> chunk(1 << 20, 0x5a);
  // 40 MiB in 1 MiB steps, so the block has to grow after it is already large.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(buffer.append(chunk));
  const auto mapping = mappingHolding(buffer.data());
  ASSERT_TRUE(mapping);
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  // The mapping was found by the first byte, so its start is at or before begin; reaching past the
  // last byte proves that one mapping holds the whole package.
  EXPECT_GE(mapping->end, begin + buffer.size());
  // The kernel lists hg among the flags of a mapping that was advised to use huge pages.
  EXPECT_NE(mapping->flags.find(" hg"), std::string::npos) << mapping->flags;
}
#endif

// The same settings and facts are completed one step at a time, so each build gets past the
// previous complaint and meets the next.
TEST(UpdateCheckerBuild, NeedsEndpointsAndAnExecutableFolder) {
  const auto factory = [] { return std::expected<HttpClient, HttpError>(std::unexpected(HttpError{"unused"})); };
  UpdateSettings settings;
  CheckerFacts facts;
  facts.executablePath = std::string("/opt/q/quillmere");
  auto none = UpdateChecker::build(settings, facts, factory);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Updater does not have any endpoints set.");

  settings.endpoints.push_back(url::Url::parse("https://a.example/").value());
  // A bare file name has no parent folder, which leaves no place to extract the package to.
  facts.executablePath = std::string("quillmere");
  auto noFolder = UpdateChecker::build(settings, facts, factory);
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().message, "Failed to determine updater package extract path.");

  // The facts carry a failed path lookup as an error, and build must pass its text on unchanged.
  facts.executablePath = std::unexpected(std::string("no such process image"));
  auto noPath = UpdateChecker::build(settings, facts, factory);
  ASSERT_FALSE(noPath);
  EXPECT_EQ(noPath.error().message, "no such process image");

  facts.executablePath = std::string("/opt/q/quillmere");
  // Succeeds although the factory can only fail, so a client is not needed until a check runs.
  auto built = UpdateChecker::build(settings, facts, factory);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->executableFolder(), std::string("/opt/q"));
  // A client that cannot be built ends the check with its text.
  const auto result = built->checkForUpdate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "unused");
}

TEST(UpdaterComponent, TheShippedEndpointIsTheServiceDomainsDownloadPath) {
#ifdef QM_TEST_NAMES_UPDATER_ENDPOINTS
  // A build with its own endpoints would not carry the default address compared below.
  GTEST_SKIP() << "this build names its own update endpoints";
#endif
  const auto config = shell::buildApplicationConfig();
  const std::string expected = "https://" + std::string(build::serviceDomain) + "/download/desktop/latest.json";
  EXPECT_EQ(config.plugins.at("updater").at("endpoints"), nlohmann::json::array({expected}));
}

TEST(UpdaterComponent, PutsTheParsedSettingsIntoTheStateStore) {
  qm::testing::FakeWindowHost host;
  auto config = shell::buildApplicationConfig();
  // Taken as a copy, because config is moved into the application next and the section is still
  // needed afterwards.
  const auto section = config.plugins.at("updater");
  auto application = std::make_shared<shell::Application>(
      std::move(config), std::vector<std::unique_ptr<shell::ShellComponent>>{}, shell::SetupStep{}, "key", host);
  UpdaterComponent component;
  EXPECT_EQ(component.name(), "updater");
  ASSERT_TRUE(component.initialise(*application, section));
  const auto& settings = application->getState<UpdateSettings>();
  ASSERT_EQ(settings.endpoints.size(), 1u);
  EXPECT_EQ(settings.pubkey, section.at("pubkey").get<std::string>());

  // The same component is initialised again with a plain http endpoint, and the refusal comes back
  // as an error from initialise.
  const auto refused =
      component.initialise(*application, nlohmann::json{{"pubkey", "k"}, {"endpoints", {"http://a/"}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The configured updater endpoint must use a secure protocol like `https`.");

  // The checker of the running application: its version, name and kind.
  application->putState(shell::LaunchArguments{{"quillmere", "--x"}});
  auto checker = makeUpdateChecker(application);
  ASSERT_TRUE(checker) << checker.error().message;
}

}  // namespace
}  // namespace qm::update
