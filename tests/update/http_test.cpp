// The check and the download against real servers on loopback: the system
// HTTP transport (libcurl natively, WinHTTP under Wine) end to end.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/update/loopback_server.hpp"
#include "update/http_client.hpp"
#include "update/package_download.hpp"
#include "update/update_checker.hpp"

#ifdef _WIN32
#include "platform/win32/http_winhttp.hpp"
#else
#include "platform/posix/http_curl.hpp"
#endif

namespace qm::update {
namespace {

using testing::LoopbackServer;
using Environment = std::map<std::string, std::string>;

LoopbackServer& server() { return LoopbackServer::instance(); }

HttpClientFactory clientFactory(Environment environment = {}, bool trustTestCa = true) {
  return [environment, trustTestCa]() -> std::expected<HttpClient, HttpError> {
#ifdef _WIN32
    static_cast<void>(trustTestCa);
    auto transport = platform::makeWinHttpTransport();
#else
    auto transport = platform::makeCurlTransport(trustTestCa ? std::optional(server().caFile()) : std::nullopt);
#endif
    if (!transport) return std::unexpected(transport.error());
    return HttpClient(std::move(*transport), [environment](const std::string& name) -> std::optional<std::string> {
      const auto found = environment.find(name);
      if (found == environment.end()) return std::nullopt;
      return found->second;
    });
  };
}

std::string urlEncode(std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_') {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
  return out;
}

// An endpoint on the plain server answering with status and body.
std::string answer(int status, std::string_view body = {}) {
  return server().http("/status/" + std::to_string(status) + "?body=" + urlEncode(body));
}

std::string manifest(std::string_view version) {
  return R"({"version":")" + std::string(version) +
         R"(","platforms":{"windows-x86_64":{"url":"https://cdn.example/q.zip","signature":"c2ln"}}})";
}

std::expected<std::optional<Update>, UpdateError> check(const std::vector<std::string>& endpoints,
                                                        HttpClientFactory factory = clientFactory()) {
  UpdateSettings settings;
  settings.dangerousInsecureTransportProtocol = true;
  for (const auto& endpoint : endpoints) settings.endpoints.push_back(net::Url::parse(endpoint).value());
  CheckerFacts facts;
  facts.currentVersion = semver::Version(1, 0, 0);
  facts.installerKind = InstallerKind::Nsis;
  facts.executablePath = std::filesystem::path("/opt/quillmere/quillmere");
  auto checker = UpdateChecker::build(std::move(settings), std::move(facts), std::move(factory));
  if (!checker) return std::unexpected(checker.error());
  return checker->checkForUpdate();
}

// Reads every body into text.
HttpResponseSink readInto(std::string& text) {
  return {[](const HttpResponseHead&) { return BodyAction::Read; },
          [&text](std::span<const std::uint8_t> chunk) {
            text.append(chunk.begin(), chunk.end());
            return BodyAction::Read;
          }};
}

class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server().ready()) GTEST_FAIL() << "the loopback server is not running";
  }
};

using Check = LoopbackTest;

TEST_F(Check, AnswerOf204StopsBeforeLaterEndpoints) {
  const auto result = check({answer(204), answer(200, manifest("2.0.0"))});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(*result);
}

TEST_F(Check, Non2xxMovesOnToTheNextEndpoint) {
  const auto result = check({answer(404), answer(200, manifest("2.0.0"))});
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->version, "2.0.0");
  EXPECT_EQ((*result)->downloadUrl.href(), "https://cdn.example/q.zip");
  EXPECT_EQ((*result)->rawManifest.at("version"), "2.0.0");

  const auto none = check({answer(404), answer(503), answer(302)});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Could not fetch a valid release JSON from the remote");
}

TEST_F(Check, ARequestFailureIsRememberedPastLaterStatusAnswers) {
  const auto result = check({server().refused("/latest.json"), answer(500)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Http);
  EXPECT_NE(result.error().message.find(server().refused("/latest.json")), std::string::npos)
      << result.error().message;

  // A manifest accepted later forgets the failure.
  const auto recovered = check({server().refused("/latest.json"), answer(200, manifest("1.0.1"))});
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_TRUE(*recovered);
}

TEST_F(Check, ABodyThatIsNotJsonStopsAtOnce) {
  const auto result = check({answer(200, "<html>maintenance</html>"), answer(200, manifest("2.0.0"))});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Json);
}

TEST_F(Check, AnInvalidManifestIsRememberedAndTheNextEndpointAsked) {
  const auto invalid = answer(200, R"({"version":"2.0.0","platforms":null})");
  const auto remembered = check({invalid, answer(404)});
  ASSERT_FALSE(remembered);
  EXPECT_EQ(remembered.error().message, "the `url` field was not set on the updater response");

  const auto next = check({invalid, answer(200, manifest("2.0.0"))});
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_TRUE(*next);
}

TEST_F(Check, SendsTheUpdaterHeadersAndNoContentCoding) {
  auto client = clientFactory()();
  ASSERT_TRUE(client);
  std::string body;
  const auto head = client->get(net::Url::parse(server().http("/headers")).value(),
                                withDefaultAccept({}, "application/json"), readInto(body));
  ASSERT_TRUE(head) << head.error().message;
  const auto headers = nlohmann::json::parse(body);
  EXPECT_EQ(headers.value("user-agent", ""), updaterUserAgent());
  EXPECT_EQ(headers.value("accept", ""), "application/json");
  EXPECT_FALSE(headers.contains("accept-encoding")) << body;
  EXPECT_EQ(updaterUserAgent().rfind("quillmere-updater/", 0), 0u);
}

using Redirects = LoopbackTest;

TEST_F(Redirects, TenAreFollowedAndAnEleventhFails) {
  for (const std::string route : {"/redirect/", "/redirect-abs/"}) {
    auto client = clientFactory()();
    ASSERT_TRUE(client);
    std::string body;
    const HttpResponseSink sink = readInto(body);
    const auto ten = client->get(net::Url::parse(server().http(route + "10")).value(), {}, sink);
    ASSERT_TRUE(ten) << ten.error().message;
    EXPECT_EQ(ten->status, 200);
    EXPECT_EQ(body, "done") << "the sink sees only the final response";

    const auto eleven = client->get(net::Url::parse(server().http(route + "11")).value(), {}, sink);
    ASSERT_FALSE(eleven) << route;
    EXPECT_NE(eleven.error().message.find("too many redirects"), std::string::npos);
  }
}

using Proxies = LoopbackTest;

int proxyCount() {
  auto client = clientFactory()();
  std::string body;
  const auto head = client->get(net::Url::parse(server().http("/count")).value(), {}, readInto(body));
  EXPECT_TRUE(head);
  return std::stoi(body);
}

TEST_F(Proxies, TheEnvironmentsProxyCarriesTheRequestUnlessExcepted) {
  struct Case {
    Environment environment;
    bool throughProxy;
  };
  const std::string proxy = server().proxy();
  const std::vector<Case> cases{
      {{{"HTTP_PROXY", proxy}}, true},
      {{{"http_proxy", proxy}}, true},
      {{{"ALL_PROXY", proxy}}, true},
      {{{"HTTPS_PROXY", proxy}}, false},  // the wrong scheme's variable
      {{{"HTTP_PROXY", proxy}, {"REQUEST_METHOD", "GET"}}, false},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "example.org, 127.0.0.1"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    const int before = proxyCount();
    const auto result = check({answer(200, manifest("2.0.0"))}, clientFactory(c.environment));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(proxyCount() - before, c.throughProxy ? 1 : 0) << ::testing::PrintToString(c.environment);
  }
}

#ifndef _WIN32
// WinHTTP trusts only the system's roots, so TLS is exercised natively.
using Tls = LoopbackTest;

TEST_F(Tls, VerifiesTheServerAgainstTrustedRootsAndTheHostName) {
  const std::string endpoint = server().https("/status/200?body=" + urlEncode(manifest("2.0.0")));
  const auto trusted = check({endpoint});
  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_TRUE(*trusted);

  // The system's roots do not include the test CA.
  const auto untrusted = check({endpoint}, clientFactory({}, false));
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;

  // The certificate names 127.0.0.1 and localhost, not this name.
  const auto port = net::Url::parse(endpoint).value().port();
  const auto wrongName = check({"https://127.0.0.2:" + port + "/status/204"});
  ASSERT_FALSE(wrongName);
}

TEST_F(Tls, HttpsGoesThroughTheProxyByConnect) {
  const int before = proxyCount();
  const auto result = check({server().https("/status/200?body=" + urlEncode(manifest("2.0.0")))},
                            clientFactory({{"https_proxy", server().proxy()}}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(proxyCount() - before, 1);
}
#endif

// Download -------------------------------------------------------------------

struct Recorded {
  std::vector<std::size_t> chunks;
  std::vector<std::optional<std::uint64_t>> lengths;
  int finished = 0;
  int verified = 0;
  std::size_t verifiedSize = 0;
};

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

// The stand-in verifier accepts (or not) and vouches for `trustedComment`;
// the release offered is 1.1.0.
std::expected<std::vector<std::uint8_t>, UpdateError> download(
    const std::string& url, Recorded& recorded, bool verifies = true,
    std::string trustedComment = "timestamp:1700000000\tfile:Quillmere-1.1.0-setup.exe\tversion:1.1.0") {
  Update update;
  update.downloadUrl = net::Url::parse(url).value();
  update.version = "1.1.0";
  update.signature = "sig";
  update.pubkey = "key";
  DownloadServices services{clientFactory(), [&recorded, verifies, trustedComment](
                                                 std::span<const std::uint8_t> package, std::string_view sig,
                                                 std::string_view key) -> std::expected<std::string, UpdateError> {
                              ++recorded.verified;
                              recorded.verifiedSize = package.size();
                              EXPECT_EQ(sig, "sig");
                              EXPECT_EQ(key, "key");
                              if (!verifies) return std::unexpected(UpdateError{UpdateErrorKind::SignatureInvalid, "bad signature"});
                              return trustedComment;
                            }};
  const auto buffer = downloadPackage(
      update,
      [&](std::size_t size, std::optional<std::uint64_t> length) {
        EXPECT_EQ(recorded.finished, 0) << "chunk after finish";
        recorded.chunks.push_back(size);
        recorded.lengths.push_back(length);
      },
      [&] { ++recorded.finished; }, services);
  if (!buffer) return std::unexpected(buffer.error());
  return std::vector<std::uint8_t>(buffer->bytes().begin(), buffer->bytes().end());
}

using Download = LoopbackTest;

TEST_F(Download, ReadsTheWholeBodyThenVerifiesIt) {
  Recorded recorded;
  const auto bytes = download(server().http("/bytes/300000"), recorded);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(*bytes, pattern(300000));
  std::size_t total = 0;
  for (const auto size : recorded.chunks) total += size;
  EXPECT_EQ(total, 300000u);
  EXPECT_EQ(recorded.finished, 1);
  EXPECT_EQ(recorded.verified, 1);
  EXPECT_EQ(recorded.verifiedSize, 300000u);
  for (const auto& length : recorded.lengths) EXPECT_EQ(length, 300000u);
}

TEST_F(Download, ContentLengthIsTakenOnlyInItsStrictForm) {
  struct Case {
    std::string query;
    std::optional<std::uint64_t> length;
  };
  // The body is chunked, so the header does not frame it. (libcurl refuses
  // a Content-Length of "-1" or a lone "+" outright as a malformed answer, so
  // those are covered by the parser's own table.)
  const std::vector<Case> cases{
      {"cl=%2B1024", 1024}, {"cl=1024%20", std::nullopt}, {"cl=0x10", std::nullopt}, {"nocl", std::nullopt},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    const auto bytes = download(server().http("/bytes/1024?" + c.query), recorded);
    ASSERT_TRUE(bytes) << c.query << ": " << bytes.error().message;
    EXPECT_EQ(bytes->size(), 1024u) << c.query;
    ASSERT_FALSE(recorded.lengths.empty()) << c.query;
    for (const auto& length : recorded.lengths) EXPECT_EQ(length, c.length) << c.query;
  }
}

TEST_F(Download, StatusOutside2xxFailsWithItsReasonPhrase) {
  struct Case {
    int status;
    std::optional<std::string> message;  // nothing: success
  };
  const std::vector<Case> cases{
      {404, "Download request failed with status: 404 Not Found"},
      {500, "Download request failed with status: 500 Internal Server Error"},
      {599, "Download request failed with status: 599 <unknown status code>"},
      {299, std::nullopt},
      {200, std::nullopt},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    const auto bytes = download(answer(c.status, "body"), recorded);
    if (c.message) {
      ASSERT_FALSE(bytes) << c.status;
      EXPECT_EQ(bytes.error().kind, UpdateErrorKind::DownloadStatus);
      EXPECT_EQ(bytes.error().message, *c.message);
      EXPECT_TRUE(recorded.chunks.empty());
      EXPECT_EQ(recorded.finished, 0);
      EXPECT_EQ(recorded.verified, 0);
    } else {
      ASSERT_TRUE(bytes) << c.status << ": " << bytes.error().message;
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "body");
    }
  }
}

TEST_F(Download, AnEmptyBodyFinishesWithoutChunksAndIsStillVerified) {
  Recorded recorded;
  const auto bytes = download(server().http("/bytes/0"), recorded);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_TRUE(bytes->empty());
  EXPECT_TRUE(recorded.chunks.empty());
  EXPECT_EQ(recorded.finished, 1);
  EXPECT_EQ(recorded.verified, 1);
}

TEST_F(Download, ABodyCutShortFailsAndKeepsNothing) {
  Recorded recorded;
  const auto bytes = download(server().http("/cut/70000/100000"), recorded);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, UpdateErrorKind::Http);
  EXPECT_EQ(recorded.finished, 0);
  EXPECT_EQ(recorded.verified, 0);
}

TEST_F(Download, AFailedVerificationReturnsNoBytes) {
  Recorded recorded;
  const auto bytes = download(server().http("/bytes/4096"), recorded, false);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, UpdateErrorKind::SignatureInvalid);
  EXPECT_EQ(recorded.finished, 1);
}

TEST_F(Download, APackageSignedForAnotherVersionReturnsNoBytes) {
  Recorded recorded;
  const auto bytes = download(server().http("/bytes/4096"), recorded, true,
                              "timestamp:1700000000\tfile:Quillmere-1.0.0-setup.exe\tversion:1.0.0");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, UpdateErrorKind::SignedVersion);
  EXPECT_EQ(bytes.error().message, "signed for version 1.0.0, offered as 1.1.0");
  EXPECT_EQ(recorded.verified, 1);
  // Another signing tool's comment names no version and is accepted.
  Recorded other;
  ASSERT_TRUE(download(server().http("/bytes/4096"), other, true, "Quillmere 1.1.0"));
}

TEST_F(Download, AsksForOctetStreamAndFollowsRedirects) {
  Recorded recorded;
  const auto headers = download(server().http("/headers"), recorded);
  ASSERT_TRUE(headers) << headers.error().message;
  const auto json = nlohmann::json::parse(std::string(headers->begin(), headers->end()));
  EXPECT_EQ(json.value("accept", ""), "application/octet-stream");

  Recorded redirected;
  const auto done = download(server().http("/redirect/10"), redirected);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(std::string(done->begin(), done->end()), "done");
}

class RecordingInstaller final : public Installer {
 public:
  std::expected<void, UpdateError> install(std::span<const std::uint8_t> package, const Update& update) override {
    packages.emplace_back(package.begin(), package.end());
    versions.push_back(update.version);
    return std::unexpected(UpdateError{UpdateErrorKind::Unsupported, "recorded"});
  }
  std::vector<std::vector<std::uint8_t>> packages;
  std::vector<std::string> versions;
};

#ifndef _WIN32
std::string base64(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  const std::string bytes = read.str();
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
  }
  return out;
}

// A key pair and signature made by Debian's minisign at test time; the
// installer sees the package only once the signature has verified.
TEST_F(Download, OnlyAPackageWithAValidMinisignSignatureReachesTheInstaller) {
  const auto dir = std::filesystem::path(QM_LOOPBACK_STATE_DIR) / "minisign";
  std::filesystem::create_directories(dir);
  const auto package = pattern(100000);
  std::ofstream(dir / "package.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  const std::string quoted = "'" + dir.string() + "'";
  ASSERT_EQ(std::system(("minisign -G -W -f -p " + quoted + "/key.pub -s " + quoted + "/key.sec >/dev/null 2>&1 && " +
                         "minisign -S -s " + quoted + "/key.sec -m " + quoted + "/package.bin >/dev/null 2>&1")
                            .c_str()),
            0);

  Update update;
  update.version = "2.0.0";
  update.signature = base64(dir / "package.bin.minisig");
  update.pubkey = base64(dir / "key.pub");
  const DownloadServices services{clientFactory(), minisignVerifier()};
  RecordingInstaller installer;
  int chunks = 0;
  int finished = 0;
  const auto onChunk = [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; };
  const auto onFinish = [&] { ++finished; };

  update.downloadUrl = net::Url::parse(server().http("/bytes/100000")).value();
  const auto installed = applyUpdate(update, onChunk, onFinish, installer, services);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "recorded") << "the installer's own result is passed on";
  ASSERT_EQ(installer.packages.size(), 1u);
  EXPECT_EQ(installer.packages[0], package);
  EXPECT_EQ(installer.versions[0], "2.0.0");
  EXPECT_GT(chunks, 0);
  EXPECT_EQ(finished, 1);

  // One byte more than was signed.
  update.downloadUrl = net::Url::parse(server().http("/bytes/100001")).value();
  const auto refused = applyUpdate(update, onChunk, onFinish, installer, services);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message, "recorded");
  EXPECT_EQ(installer.packages.size(), 1u);
}
#endif

}  // namespace
}  // namespace qm::update
