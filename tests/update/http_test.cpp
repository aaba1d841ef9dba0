// The check and the download against real servers on loopback: the system
// HTTP transport (libcurl natively, WinHTTP under Wine) end to end.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/update/loopback_server.hpp"
#include "update/http_client.hpp"
#include "update/package_download.hpp"
#include "update/signed_version.hpp"
#include "update/update_checker.hpp"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "platform/win32/http_winhttp.hpp"
#else
#include "platform/posix/http_curl.hpp"
#endif

namespace qm::update {
namespace {

using testing::LoopbackServer;
using Environment = std::map<std::string, std::string>;

// The tests share one server instance, so its request counters run on from test to test. That is
// why they compare a count taken before with one taken after instead of expecting a fixed number.
LoopbackServer& server() { return LoopbackServer::instance(); }

// The returned factory makes a new transport and client at each call. It holds its own copy of the
// environment, so the map passed in may be a temporary. Proxy variables are looked up in that map,
// which keeps the proxy settings of the machine's real environment out of the tests.
HttpClientFactory clientFactory(Environment environment = {}, bool trustTestCa = true) {
  return [environment, trustTestCa]() -> std::expected<HttpClient, HttpError> {
#ifdef _WIN32
    // This branch has no use for the parameter; the cast keeps the compiler from warning about it.
    static_cast<void>(trustTestCa);
    auto transport = platform::makeWinHttpTransport();
#else
    // Without a CA file the transport is left with its default roots, which lets a test see the
    // server's certificate refused.
    auto transport = platform::makeCurlTransport(trustTestCa ? std::optional(server().caFile()) : std::nullopt);
#endif
    if (!transport) return std::unexpected(transport.error());
    return HttpClient(std::move(*transport), [environment](const std::string& name) -> std::optional<std::string> {
      const auto found = environment.find(name);
      // An absent name gives nullopt, which is distinct from a variable that is set but empty.
      if (found == environment.end()) return std::nullopt;
      return found->second;
    });
  };
}

// Keeps ASCII letters, digits, '-', '.' and '_' and escapes the other bytes, so JSON or a whole
// URL can travel as one query value. '{' is 0x7B: the high half 7 and the low half 11 pick '7' and
// 'B' from hex, giving %7B.
std::string urlEncode(std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte above 0x7F would shift as a negative number and index outside
    // hex.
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
  // The body is escaped because a raw '&' or '#' in it would end the query value early.
  return server().http("/status/" + std::to_string(status) + "?body=" + urlEncode(body));
}

// Builds the smallest manifest these tests need, with one platform entry. The version is pasted in
// unescaped, so it must not contain quotes or backslashes.
std::string manifest(std::string_view version) {
  return R"({"version":")" + std::string(version) +
         R"(","platforms":{"windows-x86_64":{"url":"https://cdn.example/q.zip","signature":"c2ln"}}})";
}

// Runs one whole update check as version 1.0.0, so manifests offering 1.0.1 or 2.0.0 count as
// newer. The result has three states: an error, success with an empty optional (no update), or
// success with an Update. Tests therefore look at the outer result before the inner one. An error
// from building the checker comes back the same way as one from the check itself.
std::expected<std::optional<Update>, UpdateError> check(const std::vector<std::string>& endpoints,
                                                        HttpClientFactory factory = clientFactory()) {
  UpdateSettings settings;
  // The endpoints are mostly plain http on loopback, which the settings have to permit explicitly.
  settings.dangerousInsecureTransportProtocol = true;
  // value() throws on a URL that does not parse, so a mistyped endpoint ends the test instead of
  // being left out of the list.
  for (const auto& endpoint : endpoints) settings.endpoints.push_back(url::Url::parse(endpoint).value());
  CheckerFacts facts;
  facts.currentVersion = semver::Version(1, 0, 0);
  facts.installerKind = InstallerKind::Nsis;
  facts.executablePath = std::string("/opt/quillmere/quillmere");
  auto checker = UpdateChecker::build(std::move(settings), std::move(facts), std::move(factory));
  if (!checker) return std::unexpected(checker.error());
  return checker->checkForUpdate();
}

// Reads every body into text.
HttpResponseSink readInto(std::string& text) {
  // The head is accepted whatever its status, so bodies of error answers are read as well. The
  // sink keeps a reference to text, which must outlive the request, and appends without clearing.
  // A string reused for a second request still holds the first body.
  return {[](const HttpResponseHead&) { return BodyAction::Read; },
          [&text](std::span<const std::uint8_t> chunk) {
            text.append(chunk.begin(), chunk.end());
            return BodyAction::Read;
          }};
}

class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a server that did not start
    // shows up as this one message and not as a string of connection errors.
    if (!server().ready()) GTEST_FAIL() << "the loopback server is not running";
  }
};

using Check = LoopbackTest;

TEST_F(Check, AnswerOf204StopsBeforeLaterEndpoints) {
  // The second endpoint offers a newer version, so an empty result can come about only if the 204
  // ended the check before that endpoint was used.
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

  // Here no endpoint delivers a manifest and no request fails outright, so the general message is
  // returned. The 302 counts as one more answer outside 2xx.
  const auto none = check({answer(404), answer(503), answer(302)});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Could not fetch a valid release JSON from the remote");
}

TEST_F(Check, ARequestFailureIsRememberedPastLaterStatusAnswers) {
  // The order matters: the refused connection comes first and the 500 after it. The later status
  // answer must not replace the Http error, whose message names the URL that failed, with the
  // general one.
  const auto result = check({server().refused("/latest.json"), answer(500)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Http);
  EXPECT_NE(result.error().message.find(server().refused("/latest.json")), std::string::npos) << result.error().message;

  // A manifest accepted later forgets the failure.
  const auto recovered = check({server().refused("/latest.json"), answer(200, manifest("1.0.1"))});
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_TRUE(*recovered);
}

TEST_F(Check, ABodyThatIsNotJsonStopsAtOnce) {
  // A valid manifest waits at the second endpoint, so getting a Json error shows that it was not
  // used. This is stricter than for JSON that parses but is not a usable manifest, where the check
  // goes on.
  const auto result = check({answer(200, "<html>maintenance</html>"), answer(200, manifest("2.0.0"))});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Json);
}

TEST_F(Check, AnInvalidManifestIsRememberedAndTheNextEndpointAsked) {
  // This text parses as JSON, but its null platforms leave no download URL. With only a 404 after
  // it, the remembered manifest error is what the caller sees; with a good manifest after it, the
  // error is dropped.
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
  // The /headers endpoint answers with the request's headers as a JSON object under lower-case
  // names, so the test sees what was really sent, including anything the transport adds by itself.
  const auto head = client->get(url::Url::parse(server().http("/headers")).value(),
                                withDefaultAccept({}, "application/json"), readInto(body), RedirectScope::httpAllowed);
  ASSERT_TRUE(head) << head.error().message;
  const auto headers = nlohmann::json::parse(body);
  // value() with a default turns a missing header into an empty string, so the comparison fails
  // with a readable message and does not throw.
  EXPECT_EQ(headers.value("user-agent", ""), updaterUserAgent());
  EXPECT_EQ(headers.value("accept", ""), "application/json");
  EXPECT_FALSE(headers.contains("accept-encoding")) << body;
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(updaterUserAgent().rfind("quillmere-updater/", 0), 0u);
}

// The path and query leave exactly as the URL parser serialised them: no
// second round of escaping, no decoding.
TEST_F(Check, SendsTheRequestTargetExactlyAsSerialised) {
  auto client = clientFactory()();
  ASSERT_TRUE(client);
  // Mixes forms that a second pass would change: %2F and %7E could be decoded, '+' could become a
  // space or %2B, and the '%' of the malformed %zz could be escaped to %25.
  const std::string target = "/target/a%2Fb/%7E%20x/caf%C3%A9?q=%41+b&r=%zz&s=a%2Bb";
  const auto url = url::Url::parse(server().http(target)).value();
  // Makes sure the parser itself left the text alone. A difference in the echoed body further down
  // then comes from the client or the transport.
  ASSERT_EQ(std::string(url.pathname()) + url.search(), target);
  std::string body;
  const auto head = client->get(url, {}, readInto(body), RedirectScope::httpAllowed);
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(body, target);
}

using Redirects = LoopbackTest;

TEST_F(Redirects, TenAreFollowedAndAnEleventhFails) {
  // Both redirect routes have to obey the same limit, and each round starts with a new client and
  // an empty body.
  for (const std::string route : {"/redirect/", "/redirect-abs/"}) {
    auto client = clientFactory()();
    ASSERT_TRUE(client);
    std::string body;
    const HttpResponseSink sink = readInto(body);
    const auto ten =
        client->get(url::Url::parse(server().http(route + "10")).value(), {}, sink, RedirectScope::httpAllowed);
    ASSERT_TRUE(ten) << ten.error().message;
    EXPECT_EQ(ten->status, 200);
    // Since readInto appends, text from any of the ten redirect answers would stand in front of
    // "done".
    EXPECT_EQ(body, "done") << "the sink sees only the final response";

    const auto eleven =
        client->get(url::Url::parse(server().http(route + "11")).value(), {}, sink, RedirectScope::httpAllowed);
    ASSERT_FALSE(eleven) << route;
    EXPECT_NE(eleven.error().message.find("too many redirects"), std::string::npos);
  }
}

// The transport never follows a redirect by itself (WinHTTP would by
// default), so the client's rule decides every hop.
TEST_F(Redirects, OnlyTheInsecureTransportSettingLetsARedirectLeaveHttps) {
  const std::string target = server().http("/status/200?body=plain");
  // start is the URL asked for first, scope the rule for redirects from it, and followed whether
  // the final answer should be reached.
  struct Case {
    std::string start;
    RedirectScope scope;
    bool followed;
  };
  // The first row starts on plain http under httpsOnly and still gets as far as the redirect, so
  // the scope judges the redirect's target and not the starting URL. The ftp and file rows fail
  // even under httpAllowed, which adds http to https and nothing else.
  std::vector<Case> cases{
      {server().http("/to?url=" + urlEncode(target)), RedirectScope::httpsOnly, false},
      {server().http("/to?url=" + urlEncode(target)), RedirectScope::httpAllowed, true},
      {server().http("/to?url=" + urlEncode("ftp://127.0.0.1/x")), RedirectScope::httpAllowed, false},
      {server().http("/to?url=" + urlEncode("file:///etc/passwd")), RedirectScope::httpAllowed, false},
  };
#ifndef _WIN32
  // WinHTTP trusts only the system's roots, so https hops run natively.
  cases.push_back({server().https("/to?url=" + urlEncode(target)), RedirectScope::httpsOnly, false});
  // This start URL and target are the same as in the row before, and only the scope differs, so
  // the scope alone decides whether the step from https down to http is taken.
  cases.push_back({server().https("/to?url=" + urlEncode(target)), RedirectScope::httpAllowed, true});
  cases.push_back({server().https("/to?url=" + urlEncode(server().https("/status/200?body=secure"))),
                   RedirectScope::httpsOnly, true});
#endif
  for (const auto& c : cases) {
    auto client = clientFactory()();
    ASSERT_TRUE(client);
    std::string body;
    const auto head = client->get(url::Url::parse(c.start).value(), {}, readInto(body), c.scope);
    if (c.followed) {
      ASSERT_TRUE(head) << c.start << ": " << head.error().message;
      EXPECT_EQ(head->status, 200) << c.start;
      EXPECT_TRUE(body == "plain" || body == "secure") << c.start << ": " << body;
    } else {
      ASSERT_FALSE(head) << c.start << " answered " << head->status;
      // Only the beginning of the message is compared, so one check serves both scopes.
      EXPECT_TRUE(head.error().message.starts_with("redirect to a URL that is not ")) << head.error().message;
      // The redirect answer itself must not reach the sink, even when the request ends there.
      EXPECT_EQ(body, "") << c.start;
    }
  }
}

// Past the cap nothing more is read, and the check ends with its error.
TEST_F(Check, AManifestOverTheCapEndsTheCheck) {
  // The message below gives the cap as 16777216 bytes, which is 16 * 1024 * 1024. The body is one
  // byte longer, the smallest size that must fail. The good manifest behind it shows that this
  // error, unlike a bad status, does not move the check on to the next endpoint.
  const auto result =
      check({server().http("/bytes/" + std::to_string(maxManifestBytes + 1)), answer(200, manifest("2.0.0"))});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the release manifest is larger than 16777216 bytes");
}

using Proxies = LoopbackTest;

// The user name and password of a proxy URL are percent-decoded before they
// are sent, and a 407 is answered with them; wrong ones leave the 407.
TEST_F(Proxies, AnAuthenticatingProxyGetsTheDecodedCredentials) {
  struct Case {
    const char* userInfo;
    int status;
  };
  for (const Case& c : {Case{"DOMAIN%5Cuser:p%40ss%20w", 200}, Case{"DOMAIN%5Cuser:wrong", 407}}) {
    auto client = clientFactory({{"HTTP_PROXY", server().authenticatingProxy(c.userInfo)}})();
    ASSERT_TRUE(client);
    std::string body;
    const auto head =
        client->get(url::Url::parse(answer(200, "through")).value(), {}, readInto(body), RedirectScope::httpAllowed);
    // A 407 that remains is still an answer: get succeeds and reports the status, and the caller
    // has to look at it.
    ASSERT_TRUE(head) << c.userInfo << ": " << head.error().message;
    EXPECT_EQ(head->status, c.status) << c.userInfo;
    if (c.status == 200) {
      EXPECT_EQ(body, "through");
    }
  }
}

#ifdef _WIN32
// WinHTTP speaks to http proxies only: any other kind fails the request
// with an error that names it, rather than going direct.
TEST_F(Proxies, AProxyKindWinHttpCannotSpeakFailsNamingTheKind) {
  for (const std::string kind : {"socks5", "https"}) {
    auto client = clientFactory({{"ALL_PROXY", kind + "://127.0.0.1:1"}})();
    ASSERT_TRUE(client);
    std::string body;
    const auto head =
        client->get(url::Url::parse(answer(200, "direct")).value(), {}, readInto(body), RedirectScope::httpAllowed);
    ASSERT_FALSE(head) << kind;
    // The quoted kind must appear in the message. A plain connection failure would also make the
    // request fail, but would not show that the proxy kind was recognised and turned down.
    EXPECT_NE(head.error().message.find("'" + kind + "'"), std::string::npos) << head.error().message;
  }
}
#endif

// Returns how many requests the proxy has seen so far. Going direct matters because a count
// fetched through the proxy would raise the number it reports.
int proxyCount() {
  // Never through a proxy, whatever the user's settings say.
  auto client = clientFactory({{"NO_PROXY", "*"}})();
  std::string body;
  const auto head =
      client->get(url::Url::parse(server().http("/count")).value(), {}, readInto(body), RedirectScope::httpAllowed);
  // ASSERT macros return void and so cannot be used in a function that returns int. If the request
  // failed, the body is empty and std::stoi throws, which also ends the test.
  EXPECT_TRUE(head);
  return std::stoi(body);
}

TEST_F(Proxies, TheEnvironmentsProxyCarriesTheRequestUnlessExcepted) {
  // The requests in this test go to a plain http URL, and throughProxy says whether the proxy
  // should see them.
  struct Case {
    Environment environment;
    bool throughProxy;
  };
  const std::string proxy = server().proxy();
  // Upper-case and lower-case names both work, and ALL_PROXY serves any scheme. REQUEST_METHOD
  // marks a CGI process, where HTTP_PROXY may stem from a request's Proxy header and is ignored.
  // The NO_PROXY row has a space after the comma, so entries must be trimmed before they are
  // compared.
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
    // One endpoint means one request, so the count rises by exactly 1 through the proxy and by 0
    // when the request goes direct.
    EXPECT_EQ(proxyCount() - before, c.throughProxy ? 1 : 0) << ::testing::PrintToString(c.environment);
  }
}

#ifdef _WIN32
// "127.0.0.1:port" of a loopback URL.
std::string hostAndPort(const std::string& url) {
  const auto start = url.find("://") + 3;
  return url.substr(start, url.find('/', start) - start);
}

// The user's proxy settings in the throw-away prefix, as the system keeps
// them for WinHttpGetIEProxyConfigForCurrentUser: the value
// DefaultConnectionSettings under HKCU\...\Internet Settings\Connections, a
// version, a counter and the flags (1 direct, 2 a static proxy, 4 a
// configuration script; automatic detection off), then the proxy list, the
// bypass list and the configuration script's URL, each as a length and its
// bytes. The value it replaced comes back when this ends.
class UserProxySettings {
 public:
  // Saves the current value before writing the new one, so the destructor can put it back. A
  // constructor returns nothing, so success is left in set() and the caller has to check it before
  // relying on the settings.
  UserProxySettings(const std::string& proxy, const std::string& bypass, const std::string& script = {}) {
    // Opens the key, or creates it where the prefix does not have it yet. The rights cover both
    // reading the old value and writing the new one.
    RegCreateKeyExW(HKEY_CURRENT_USER, connections, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                    nullptr);
    DWORD size = 0;
    // The first call passes no buffer and learns the size; the second fills a buffer of that size.
    // When the value does not exist, previous_ stays empty.
    if (RegQueryValueExW(key_, value, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      previous_.emplace(size);
      RegQueryValueExW(key_, value, nullptr, nullptr, previous_->data(), &size);
    }
    std::vector<BYTE> blob;
    // Writes four bytes, lowest first: 0x46 becomes 46 00 00 00.
    auto number = [&blob](DWORD n) {
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(n >> (8 * i)));
    };
    // The length goes first and no terminator follows, so an empty text is just four zero bytes.
    auto text = [&](const std::string& t) {
      number(static_cast<DWORD>(t.size()));
      blob.insert(blob.end(), t.begin(), t.end());
    };
    number(0x46);
    number(1);
    // A static proxy alone gives 1 | 2 = 3, a script alone 1 | 4 = 5, both together 7, and neither
    // leaves 1, a direct connection.
    number(1 | (proxy.empty() ? 0 : 2) | (script.empty() ? 0 : 4));
    text(proxy);
    text(bypass);
    text(script);
    // resize fills the 32 added bytes with zeros.
    blob.resize(blob.size() + 32);
    set_ = RegSetValueExW(key_, value, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
  }
  // A copy would restore the old value twice and close the same key twice.
  UserProxySettings(const UserProxySettings&) = delete;
  UserProxySettings& operator=(const UserProxySettings&) = delete;
  // Restores the old value, or deletes the value if there was none, since leaving it behind would
  // carry this case's proxy into later tests. The key is closed last because both branches still
  // need it.
  ~UserProxySettings() {
    if (previous_) {
      RegSetValueExW(key_, value, 0, REG_BINARY, previous_->data(), static_cast<DWORD>(previous_->size()));
    } else {
      RegDeleteValueW(key_, value);
    }
    RegCloseKey(key_);
  }
  [[nodiscard]] bool set() const { return set_; }

 private:
  static constexpr const wchar_t* connections =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  static constexpr const wchar_t* value = L"DefaultConnectionSettings";
  HKEY key_ = nullptr;
  // Empty means that the value did not exist, which is different from one that existed with no
  // bytes in it.
  std::optional<std::vector<BYTE>> previous_;
  bool set_ = false;
};

// A configuration script that sends every request through proxy.
std::string scriptFor(const std::string& proxy) { return server().http("/pac?proxy=" + urlEncode(proxy)); }

// Of a proxy list, one that refuses connections gives way to the next. A
// configuration script's list is taken the same way, but Wine's WinHTTP
// keeps only the first proxy of a script's answer, so here the list is the
// settings' own.
TEST_F(Proxies, WithoutAnEnvironmentProxyTheUsersProxySettingsCarryTheRequest) {
  // settings and bypass are written to the registry, while environment reaches the client through
  // its lookup function. This lets a row set the two sources against each other.
  struct Case {
    std::string settings;  // the user's static proxy list
    std::string bypass;    // and bypass list
    Environment environment;
    bool throughProxy;
    std::string script;  // the configuration script's URL
  };
  // The settings' proxy lists take host and port without a scheme, so the server's URLs are cut
  // down to that form.
  const std::string proxy = hostAndPort(server().proxy());
  const std::string refused = hostAndPort(server().refused("/"));
  // Entries are separated by semicolons and may be bound to a scheme: an https= entry does not
  // serve the plain http request made here. NO_PROXY also exempts a host from the settings' proxy,
  // and with REQUEST_METHOD set the settings' proxy is not used either. Rows that name the
  // refusing proxy first pass only if another source or the next entry takes over.
  const std::vector<Case> cases{
      {refused + ";" + proxy, "", {}, true, ""},
      {"http=" + refused + ";https=" + refused + ";http=" + proxy, "", {}, true, ""},
      {"", "", {}, true, scriptFor(proxy)},
      {refused, "", {}, true, scriptFor(proxy)},  // the script's answer stands
      {proxy, "", {}, true, ""},
      {"http=" + proxy, "", {}, true, ""},
      {"https=" + proxy, "", {}, false, ""},
      {proxy, "127.0.0.1", {}, false, ""},
      {proxy, "", {{"NO_PROXY", "127.0.0.1"}}, false, ""},
      {proxy, "", {{"REQUEST_METHOD", "GET"}}, false, ""},
      // The environment's proxy first: the settings' one refuses connections.
      {hostAndPort(server().refused("/")), "", {{"HTTP_PROXY", server().proxy()}}, true, ""},
      {"", "", {}, false, ""},
  };
  for (const auto& c : cases) {
    // Lives for one round of the loop, so the old settings are back before the next row, even when
    // an ASSERT leaves the test early.
    const UserProxySettings settings(c.settings, c.bypass, c.script);
    // If the write had failed, the row would run with whatever settings were there before, and its
    // result would mean nothing.
    ASSERT_TRUE(settings.set());
    const int before = proxyCount();
    const auto result = check({answer(200, manifest("2.0.0"))}, clientFactory(c.environment));
    ASSERT_TRUE(result) << c.settings << " " << c.script << " " << result.error().message;
    EXPECT_EQ(proxyCount() - before, c.throughProxy ? 1 : 0)
        << c.settings << " " << c.bypass << " " << c.script << " " << ::testing::PrintToString(c.environment);
  }
}

// Works like proxyCount, but reads the separate counter of the proxy that demands Negotiate or
// NTLM.
int negotiateCount() {
  auto client = clientFactory({{"NO_PROXY", "*"}})();
  std::string body;
  const auto head = client->get(url::Url::parse(server().http("/count/negotiate")).value(), {}, readInto(body),
                                RedirectScope::httpAllowed);
  EXPECT_TRUE(head);
  return std::stoi(body);
}

// A proxy the user's settings name (statically or by their configuration
// script) that asks for the logged-on user's credentials (407 offering
// Negotiate and NTLM) gets the request again, with them, once. An
// environment proxy whose URL names nobody gets nothing. Wine cannot make
// a Negotiate or NTLM token for the logged-on user, so here the second try
// carries none and meets the 407 again: what shows is whether the challenge
// was taken up, by what the proxy sees.
TEST_F(Proxies, AChallengeFromAProxyTheSettingsNameIsAnsweredWithTheLoggedOnUser) {
  struct Case {
    std::string settings;
    std::string script;
    Environment environment;
    // 2 stands for the first request and one repeat after the 407; 1 means that the challenge was
    // left unanswered. A count above 2 would show that the client kept on trying.
    int seen;  // requests the proxy sees
  };
  const std::string negotiating = server().negotiatingProxy();
  const std::vector<Case> cases{
      {hostAndPort(negotiating), "", {}, 2},
      {"", scriptFor(hostAndPort(negotiating)), {}, 2},
      {"", "", {{"HTTP_PROXY", negotiating}}, 1},
  };
  for (const auto& c : cases) {
    const UserProxySettings settings(c.settings, "", c.script);
    ASSERT_TRUE(settings.set());
    const int before = negotiateCount();
    auto client = clientFactory(c.environment)();
    ASSERT_TRUE(client);
    std::string body;
    // Uses get and not check, because a final 407 is an ordinary answer here, whereas check would
    // report it as a missing manifest.
    const auto head =
        client->get(url::Url::parse(answer(200, "through")).value(), {}, readInto(body), RedirectScope::httpAllowed);
    ASSERT_TRUE(head) << c.settings << c.script << ": " << head.error().message;
    EXPECT_EQ(negotiateCount() - before, c.seen) << c.settings << c.script << ::testing::PrintToString(c.environment);
    // Where a token can be made, the second try goes through and the body must be the endpoint's.
    // Otherwise the status stays 407 and the request count above carries the test.
    if (head->status == 200) {
      EXPECT_EQ(body, "through");
    }
  }
}

// WinHTTP trusts only the system's roots: the test CA goes into the
// machine's root store of the throw-away prefix.
void trustTestCa() {
  // The lambda is called on the spot, so the stream's variables stay local and pem can be const.
  const std::string pem = [] {
    std::ifstream in(server().caFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  DWORD size = 0;
  // The first call has no output buffer and only reports the size needed. The flag makes it expect
  // the BEGIN and END lines around the base64, and the result is the binary certificate.
  ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                   &size, nullptr, nullptr));
  std::vector<BYTE> der(size);
  ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                   &size, nullptr, nullptr));
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  ASSERT_NE(root, nullptr);
  // Replacing an existing entry lets this run again before each Tls test without failing on the
  // copy added earlier. EXPECT, unlike ASSERT, carries on after a failure, so the store is still
  // closed.
  EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                               CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
  CertCloseStore(root, 0);
}
#endif

// The certificates name the host both as localhost and as 127.0.0.1; Wine's
// WinHTTP matches DNS names only, so there the tests use localhost.
std::string byName(std::string url) {
#ifdef _WIN32
  const std::string ip = "://127.0.0.1:";
  if (const auto at = url.find(ip); at != std::string::npos) url.replace(at, ip.size(), "://localhost:");
#endif
  return url;
}

class Tls : public LoopbackTest {
 protected:
  void SetUp() override {
    // The base version has to be called explicitly, as overriding SetUp would otherwise drop its
    // check that the server is running.
    LoopbackTest::SetUp();
#ifdef _WIN32
    trustTestCa();
#endif
  }
};

TEST_F(Tls, VerifiesTheServerAgainstTrustedRootsAndTheHostName) {
  const std::string endpoint = byName(server().https("/status/200?body=" + urlEncode(manifest("2.0.0"))));
  // The same endpoint is used for the trusted and the untrusted check, so the difference in
  // outcome comes from the CA file alone.
  const auto trusted = check({endpoint});
  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_TRUE(*trusted);

#ifndef _WIN32
  // The system's roots do not include the test CA.
  const auto untrusted = check({endpoint}, clientFactory({}, false));
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;
#endif

  // Issued by the trusted CA, but for other.example, not this host.
  auto client = clientFactory()();
  ASSERT_TRUE(client);
  std::string body;
  // The client trusts the issuing CA, so the name mismatch is what has to make this request fail.
  // Asking through get and not check keeps the transport's refusal from being mixed with the
  // handling of endpoints.
  const auto wrongName = client->get(url::Url::parse(byName(server().misnamedHttps("/status/204"))).value(), {},
                                     readInto(body), RedirectScope::httpsOnly);
  ASSERT_FALSE(wrongName);
  EXPECT_EQ(body, "");
}

TEST_F(Tls, HttpsGoesThroughTheProxyByConnect) {
  // The proxy variable is the lower-case one for https this time. The proxy sees the CONNECT that
  // opens the tunnel; the request inside is encrypted, so the count rises by 1 and not by 2.
  const int before = proxyCount();
  const auto result = check({byName(server().https("/status/200?body=" + urlEncode(manifest("2.0.0"))))},
                            clientFactory({{"https_proxy", server().proxy()}}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(proxyCount() - before, 1);
}

// Download -------------------------------------------------------------------

struct Recorded {
  // Both vectors grow by one entry per chunk callback, so entries at the same index belong to the
  // same chunk.
  std::vector<std::size_t> chunks;
  std::vector<std::optional<std::uint64_t>> lengths;
  // The calls are counted, not merely flagged, so a callback or verifier that runs twice is
  // noticed.
  int finished = 0;
  int verified = 0;
  std::size_t verifiedSize = 0;
};

// Builds the body the server sends for /bytes/N, so the two must stay in step. The period 251 is
// prime and does not line up with common buffer sizes: the byte at 4096 is 4096 % 251 = 80, not 0.
// A lost, repeated or swapped block therefore shows up in the comparison.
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
  // Runs downloadPackage with the real transport and a verifier that does no cryptography, so a
  // test decides by itself whether the signature holds and which trusted comment it yields. The
  // signature and key are fixed words that the verifier expects to receive unchanged.
  Update update;
  update.downloadUrl = url::Url::parse(url).value();
  update.dangerousInsecureTransportProtocol = true;  // the servers here are plain http
  update.version = "1.1.0";
  update.signature = "sig";
  update.pubkey = "key";
  // The verifier keeps a reference to recorded, which therefore has to outlive the download, and
  // copies of the other two values.
  DownloadServices services{
      clientFactory(),
      [&recorded, verifies, trustedComment](std::span<const std::uint8_t> package, std::string_view sig,
                                            std::string_view key) -> std::expected<std::string, UpdateError> {
        ++recorded.verified;
        // The size shows that the verifier was handed the complete package and not just the last
        // chunk.
        recorded.verifiedSize = package.size();
        EXPECT_EQ(sig, "sig");
        EXPECT_EQ(key, "key");
        if (!verifies) return std::unexpected(UpdateError{UpdateErrorKind::SignatureInvalid, "bad signature"});
        return trustedComment;
      }};
  const auto buffer = downloadPackage(
      update,
      [&](std::size_t size, std::optional<std::uint64_t> length) {
        // Chunks must be reported before the finish callback, so finished still has to be 0 here.
        EXPECT_EQ(recorded.finished, 0) << "chunk after finish";
        recorded.chunks.push_back(size);
        recorded.lengths.push_back(length);
      },
      [&] { ++recorded.finished; }, services);
  if (!buffer) return std::unexpected(buffer.error());
  // Copies the package out, because the buffer that owns the bytes is destroyed when this function
  // returns.
  return std::vector<std::uint8_t>(buffer->bytes.bytes().begin(), buffer->bytes.bytes().end());
}

using Download = LoopbackTest;

TEST_F(Download, ReadsTheWholeBodyThenVerifiesIt) {
  Recorded recorded;
  const auto bytes = download(server().http("/bytes/300000"), recorded);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(*bytes, pattern(300000));
  std::size_t total = 0;
  for (const auto size : recorded.chunks) total += size;
  // How the body is split depends on the transport and the timing, so the test adds the chunk
  // sizes up and does not expect a certain number of them.
  EXPECT_EQ(total, 300000u);
  EXPECT_EQ(recorded.finished, 1);
  EXPECT_EQ(recorded.verified, 1);
  EXPECT_EQ(recorded.verifiedSize, 300000u);
  // The length passed along is the size of the whole body, repeated with each chunk, not the size
  // of the chunk or what is left.
  for (const auto& length : recorded.lengths) EXPECT_EQ(length, 300000u);
}

TEST_F(Download, ContentLengthIsTakenOnlyInItsStrictForm) {
  struct Case {
    // The query tells the server which Content-Length text to send: %2B1024 arrives as "+1024",
    // which is accepted, and 1024%20 as "1024 ", whose trailing space makes it unusable.
    std::string query;
    std::optional<std::uint64_t> length;
  };
  // The body is chunked, so the header does not frame it. (libcurl refuses
  // a Content-Length of "-1" or a lone "+" outright as a malformed answer, so
  // those are covered by the parser's own table.)
  const std::vector<Case> cases{
      {"cl=%2B1024", 1024},
      {"cl=1024%20", std::nullopt},
      {"cl=0x10", std::nullopt},
      {"nocl", std::nullopt},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    const auto bytes = download(server().http("/bytes/1024?" + c.query), recorded);
    // An unusable length is no error. The download succeeds, and the callback gets nullopt as the
    // length.
    ASSERT_TRUE(bytes) << c.query << ": " << bytes.error().message;
    EXPECT_EQ(bytes->size(), 1024u) << c.query;
    // Without this, a download that reported no chunks would pass the loop below unnoticed.
    ASSERT_FALSE(recorded.lengths.empty()) << c.query;
    for (const auto& length : recorded.lengths) EXPECT_EQ(length, c.length) << c.query;
  }
}

TEST_F(Download, StatusOutside2xxFailsWithItsReasonPhrase) {
  struct Case {
    int status;
    std::optional<std::string> message;  // nothing: success
  };
  // 599 has no registered reason phrase and gets the placeholder text. 299 shows that the whole
  // 2xx range is accepted, not just 200.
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
      // The error answer has a body too, yet none of it may be reported as package data, and
      // neither the finish callback nor the verifier may run.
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
  // An empty package takes the normal path to its end. This verifier accepts it, so success here
  // does not mean that an empty file would pass a real signature check.
  const auto bytes = download(server().http("/bytes/0"), recorded);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_TRUE(bytes->empty());
  EXPECT_TRUE(recorded.chunks.empty());
  EXPECT_EQ(recorded.finished, 1);
  EXPECT_EQ(recorded.verified, 1);
}

TEST_F(Download, ABodyCutShortFailsAndKeepsNothing) {
  Recorded recorded;
  // The body stops at 70000 of the 100000 bytes announced. Chunks may already have been reported
  // by then, so the test makes no claim about them; finish and verification must not happen.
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
  // The finish callback marks the end of the transfer and comes before verification, so it does
  // not tell the caller that the package was accepted.
  EXPECT_EQ(recorded.finished, 1);
}

TEST_F(Download, APackageSignedForAnotherVersionReturnsNoBytes) {
  Recorded recorded;
  // The signature itself is accepted here; the fault lies in the trusted comment, whose
  // tab-separated version field says 1.0.0 while the update offers 1.1.0. This keeps an older,
  // genuinely signed package from being passed off as a newer one.
  const auto bytes = download(server().http("/bytes/4096"), recorded, true,
                              "timestamp:1700000000\tfile:Quillmere-1.0.0-setup.exe\tversion:1.0.0");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, UpdateErrorKind::SignedVersion);
  EXPECT_EQ(bytes.error().message, "signed for version 1.0.0, offered as 1.1.0");
  EXPECT_EQ(recorded.verified, 1);
  // A comment that names no version vouches for no version (the shipped
  // settings).
  if (builtUnversionedSignatures() == UnversionedSignatures::Refuse) {
    Recorded other;
    // The text contains the right number, but not in a version: field, and the number alone does
    // not count. A new Recorded keeps the counts of the first download apart.
    const auto unversioned = download(server().http("/bytes/4096"), other, true, "Quillmere 1.1.0");
    ASSERT_FALSE(unversioned);
    EXPECT_EQ(unversioned.error().kind, UpdateErrorKind::SignedVersion);
    EXPECT_EQ(unversioned.error().message, "the signature does not name the version it was made for");
  }
}

TEST_F(Download, AsksForOctetStreamAndFollowsRedirects) {
  Recorded recorded;
  const auto headers = download(server().http("/headers"), recorded);
  ASSERT_TRUE(headers) << headers.error().message;
  const auto json = nlohmann::json::parse(std::string(headers->begin(), headers->end()));
  EXPECT_EQ(json.value("accept", ""), "application/octet-stream");

  // Ten redirects is the most the client follows, so this also shows that a download gets the same
  // limit as a direct get.
  Recorded redirected;
  const auto done = download(server().http("/redirect/10"), redirected);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(std::string(done->begin(), done->end()), "done");
}

// Installs nothing and keeps what it was given. Its fixed error "recorded" serves as a mark: a
// caller that gets this message knows that the package passed verification and reached the
// installer, while any other error means that it was stopped earlier.
class RecordingInstaller final : public Installer {
 public:
  std::expected<void, UpdateError> install(std::span<const std::uint8_t> package, const Update& update) override {
    // Copies the bytes, since the span only refers to memory owned by the caller.
    packages.emplace_back(package.begin(), package.end());
    versions.push_back(update.version);
    return std::unexpected(UpdateError{UpdateErrorKind::Unsupported, "recorded"});
  }
  // Both lists grow together, so the same index in each describes one call.
  std::vector<std::vector<std::uint8_t>> packages;
  std::vector<std::string> versions;
};

#ifndef _WIN32
// Returns a file's content as base64, three bytes to four characters. A lone last byte 'M' (0x4D)
// gives the group 0x4D0000, whose top two six-bit parts are 19 and 16, so the result is "TQ==". An
// empty file gives an empty string.
std::string base64(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  const std::string bytes = read.str();
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended, which would
    // set bits above the group.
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
  // These are the bytes the server sends for /bytes/100000, so a signature over the local file
  // also fits the download.
  const auto package = pattern(100000);
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before minisign reads it.
  std::ofstream(dir / "package.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  const std::string quoted = "'" + dir.string() + "'";
  // The key pair comes first, without a password (-W) so that nothing waits for input, and with -f
  // to overwrite keys from an earlier run. Signing starts only if that worked. The trusted comment
  // version:2.0.0 has to match update.version below.
  ASSERT_EQ(std::system(("minisign -G -W -f -p " + quoted + "/key.pub -s " + quoted + "/key.sec >/dev/null 2>&1 && " +
                         "minisign -S -s " + quoted + "/key.sec -m " + quoted +
                         "/package.bin -t version:2.0.0 >/dev/null 2>&1")
                            .c_str()),
            0);

  Update update;
  update.version = "2.0.0";
  update.dangerousInsecureTransportProtocol = true;
  // Signature and public key are handed over as base64 of the entire minisign files, comment lines
  // included.
  update.signature = base64(dir / "package.bin.minisig");
  update.pubkey = base64(dir / "key.pub");
  const DownloadServices services{clientFactory(), minisignVerifier()};
  RecordingInstaller installer;
  int chunks = 0;
  int finished = 0;
  const auto onChunk = [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; };
  const auto onFinish = [&] { ++finished; };

  update.downloadUrl = url::Url::parse(server().http("/bytes/100000")).value();
  // The installer fails by design, so even the accepted package gives an error, and the message
  // has to be compared to tell the cases apart.
  const auto installed = applyUpdate(update, onChunk, onFinish, installer, services);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "recorded") << "the installer's own result is passed on";
  ASSERT_EQ(installer.packages.size(), 1u);
  EXPECT_EQ(installer.packages[0], package);
  EXPECT_EQ(installer.versions[0], "2.0.0");
  EXPECT_GT(chunks, 0);
  EXPECT_EQ(finished, 1);

  // One byte more than was signed.
  update.downloadUrl = url::Url::parse(server().http("/bytes/100001")).value();
  // The signature is left as it was and only the URL changes. An installer count that stays at 1
  // proves that the altered package was not handed on.
  const auto refused = applyUpdate(update, onChunk, onFinish, installer, services);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message, "recorded");
  EXPECT_EQ(installer.packages.size(), 1u);

  // The same package signed with minisign's default trusted comment, which
  // names no version (the shipped settings refuse it).
  if (builtUnversionedSignatures() == UnversionedSignatures::Accept) return;
  // Signing again without -t writes package.bin.minisig anew, so the signature has to be read from
  // the file once more. The package and the key stay the same, which leaves the comment as the one
  // reason for refusal.
  ASSERT_EQ(
      std::system(("minisign -S -s " + quoted + "/key.sec -m " + quoted + "/package.bin >/dev/null 2>&1").c_str()), 0);
  update.signature = base64(dir / "package.bin.minisig");
  update.downloadUrl = url::Url::parse(server().http("/bytes/100000")).value();
  const auto unversioned = applyUpdate(update, onChunk, onFinish, installer, services);
  ASSERT_FALSE(unversioned);
  EXPECT_EQ(unversioned.error().message, "the signature does not name the version it was made for");
  EXPECT_EQ(installer.packages.size(), 1u);
}
#endif

}  // namespace
}  // namespace qm::update
