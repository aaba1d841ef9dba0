#include "platform/win32/http_winhttp.hpp"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32_common/text.hpp"
#include "update/proxy_rule.hpp"
#include "url/percent_encoding.hpp"

namespace qm::platform {
namespace {

using update::BodyAction;
using update::HttpError;
using update::HttpResponseHead;

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// WinHTTP's own codes (12000-12999) are described by winhttp.dll's message
// table, not the system's.
std::string winHttpErrorText(DWORD code) {
  if (code >= 12000 && code < 13000) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length != 0 && buffer != nullptr) {
      std::wstring text(buffer, length);
      LocalFree(buffer);
      while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
      return win32::toUtf8(text) + " (WinHTTP error " + std::to_string(code) + ")";
    }
    return "WinHTTP error " + std::to_string(code);
  }
  return win32::errorText(code);
}

// A WinHTTP call that failed: the step, and GetLastError read at once
// (closing a handle afterwards may change it).
struct StepFailure {
  std::string_view step;
  DWORD code = 0;
};

std::unexpected<StepFailure> stepFailed(std::string_view step) {
  return std::unexpected(StepFailure{step, GetLastError()});
}

HttpError requestError(const StepFailure& failure, const std::string& url) {
  return HttpError{"error sending request for url (" + url + "): " + std::string(failure.step) + ": " +
                   winHttpErrorText(failure.code)};
}

// A string WinHTTP allocated and hands over to be freed with GlobalFree.
struct GlobalFreer {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using GlobalString = std::unique_ptr<wchar_t, GlobalFreer>;

std::wstring textOf(const GlobalString& text) { return text ? std::wstring(text.get()) : std::wstring(); }

// Proxy choice ----------------------------------------------------------------

// Who named the proxy a request goes through, which decides the
// credentials it may be given.
enum class ProxyOrigin {
  direct,       // no proxy
  environment,  // a *_PROXY variable: the name and password in its URL
  settings,     // the user's or the administrator's settings: the logged-on user's credentials
  detected,     // found only by automatic detection (WPAD): no credentials at all
};

struct ProxyRoute {
  ProxyOrigin origin = ProxyOrigin::direct;
  DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::vector<std::wstring> servers;  // named proxies, tried in this order while they cannot be reached
  std::wstring bypass;
  std::wstring username;  // an environment proxy's, as text
  std::wstring password;
};

std::expected<ProxyRoute, HttpError> environmentRoute(const std::string& proxy) {
  const auto parsed = url::Url::parse(proxy);
  if (!parsed) return std::unexpected(HttpError{"invalid proxy URL '" + proxy + "': " + parsed.error().message});
  if (parsed->scheme() != "http") {
    return std::unexpected(HttpError{"unsupported proxy scheme '" + std::string(parsed->scheme()) +
                                     "' (WinHTTP speaks to http proxies only)"});
  }
  ProxyRoute route;
  route.origin = ProxyOrigin::environment;
  route.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  const std::string port = parsed->port().empty() ? "80" : parsed->port();
  route.servers.push_back(win32::toWide(std::string(parsed->hostname()) + ":" + port));
  // The URL keeps them percent-encoded ("DOMAIN%5Cuser"); WinHTTP wants
  // the text itself.
  route.username = win32::toWide(url::percentDecode(parsed->username()));
  route.password = win32::toWide(url::percentDecode(parsed->password()));
  return route;
}

// A proxy list's entries for the request's scheme, each tried in turn; no
// entry for it: a direct connection.
ProxyRoute namedRoute(ProxyOrigin origin, const std::wstring& list, std::wstring bypass, std::string_view scheme) {
  ProxyRoute route;
  for (const auto& server : update::proxyListFor(win32::toUtf8(list), scheme)) {
    route.servers.push_back(win32::toWide(server));
  }
  if (route.servers.empty()) return {};
  route.origin = origin;
  route.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  route.bypass = std::move(bypass);
  return route;
}

// The user's proxy settings (WinHttpGetIEProxyConfigForCurrentUser).
struct UserProxySettings {
  bool autoDetect = false;
  std::wstring script;  // the configuration script's URL
  std::wstring proxy;   // the static proxy list
  std::wstring bypass;  // and its bypass list
};

std::optional<UserProxySettings> readUserProxySettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  const GlobalString script(config.lpszAutoConfigUrl);
  const GlobalString proxy(config.lpszProxy);
  const GlobalString bypass(config.lpszProxyBypass);
  return UserProxySettings{config.fAutoDetect != FALSE, textOf(script), textOf(proxy), textOf(bypass)};
}

// A configuration script's answer for a URL: its proxy list and bypass list,
// an empty list for a direct connection; or WinHTTP's error code.
struct ScriptAnswer {
  std::wstring proxy;
  std::wstring bypass;
};

std::expected<ScriptAnswer, DWORD> askScript(const std::wstring& url, WINHTTP_AUTOPROXY_OPTIONS options) {
  const InternetHandle query(
      WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!query) return std::unexpected(GetLastError());
  WINHTTP_PROXY_INFO found{};
  if (!WinHttpGetProxyForUrl(query.get(), url.c_str(), &options, &found)) return std::unexpected(GetLastError());
  const GlobalString proxy(found.lpszProxy);
  const GlobalString bypass(found.lpszProxyBypass);
  if (found.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return ScriptAnswer{};
  return ScriptAnswer{textOf(proxy), textOf(bypass)};
}

// Set once automatic detection found no WPAD server: it takes seconds to
// find none, and the network's answer does not change between the few
// requests of one run, so later requests skip it.
std::atomic<bool> nothingDetected{false};

// The user's settings read the way WinHTTP documents for a program that
// follows them: automatic detection (WPAD) first, then the configuration
// script they name, each answer (a direct connection included) standing;
// when neither answers, the static proxy list and its bypass list.
// Detection and the named script are asked apart so that the proxy's origin
// is known: whoever answers WPAD on the network gets no logon, neither for
// the script (fAutoLogonIfChallenged) nor as the proxy.
ProxyRoute settingsRoute(const UserProxySettings& settings, const url::Url& target) {
  const std::wstring url = win32::toWide(target.href());
  const std::string_view scheme = target.scheme();
  if (settings.autoDetect && !nothingDetected.load()) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    options.fAutoLogonIfChallenged = FALSE;
    const auto answer = askScript(url, options);
    if (answer) return namedRoute(ProxyOrigin::detected, answer->proxy, answer->bypass, scheme);
    if (answer.error() == ERROR_WINHTTP_AUTODETECTION_FAILED) nothingDetected.store(true);
  }
  if (!settings.script.empty()) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.script.c_str();
    // The settings name this server: it may have the user's logon.
    options.fAutoLogonIfChallenged = TRUE;
    const auto answer = askScript(url, options);
    if (answer) return namedRoute(ProxyOrigin::settings, answer->proxy, answer->bypass, scheme);
  }
  return namedRoute(ProxyOrigin::settings, settings.proxy, settings.bypass, scheme);
}

// Whether this WinHTTP takes WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY: Windows
// 8.1 and later do, earlier ones refuse it in WinHttpOpen. Tried rather
// than read from the version, which reports Windows 8 on every later
// release to a program whose manifest lists no supported systems. Wine's
// WinHTTP (8.0) accepts the type but ignores it and connects directly
// whatever the settings say, so under Wine (its ntdll exports
// wine_get_version) the settings are read here instead.
bool automaticProxyTaken() {
  static const bool taken = [] {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) return false;
    const InternetHandle trial(
        WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    return trial != nullptr;
  }();
  return taken;
}

// Where the environment leaves the choice to the system. WinHTTP's
// automatic type, as Microsoft recommends from Windows 8.1, fails over
// between proxies, follows each interface's settings and authenticates by
// itself, but does not say which proxy it took or where it came from: it is
// used only while the user's settings leave automatic detection off, so
// that every proxy it can take is one the user's or the administrator's
// settings name. Otherwise the settings are read here.
ProxyRoute systemRoute(const url::Url& target) {
  const auto settings = readUserProxySettings();
  if (!settings) return {};
  if (!settings->autoDetect && automaticProxyTaken()) {
    ProxyRoute route;
    route.origin = ProxyOrigin::settings;
    route.access = WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
    return route;
  }
  return settingsRoute(*settings, target);
}

// The environment's proxy, else where it leaves the choice to the system
// the user's settings, else a direct connection.
std::expected<ProxyRoute, HttpError> chooseRoute(const update::HttpTransportRequest& request) {
  if (!request.proxy.empty()) return environmentRoute(request.proxy);
  if (request.systemProxy) return systemRoute(request.url);
  return ProxyRoute{};
}

// Session ---------------------------------------------------------------------

// A session of the request's own, through one proxy of the route. The proxy
// and its bypass list ("<local>", wildcards, which WinHTTP reads itself) go
// to WinHttpOpen, not onto the request later: some WinHTTPs (Wine's) take a
// proxy only there. The User-Agent comes with the request's headers; none
// of WinHTTP's own.
std::expected<InternetHandle, StepFailure> openSession(const ProxyRoute& route, std::size_t server) {
  const bool named = route.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  InternetHandle session(
      WinHttpOpen(nullptr, route.access, named ? route.servers[server].c_str() : WINHTTP_NO_PROXY_NAME,
                  named && !route.bypass.empty() ? route.bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return stepFailed("WinHttpOpen");

  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    // Systems without TLS 1.3 in WinHTTP refuse the flag: TLS 1.2 alone.
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      return stepFailed("setting TLS 1.2");
    }
  }
  // No timeouts at all: 0 is "infinite" for every one of them.
  if (!WinHttpSetTimeouts(session.get(), 0, 0, 0, 0)) return stepFailed("WinHttpSetTimeouts");
  // The wait for the response headers is apart from those (90 s unless
  // set); INFINITE is the longest it takes.
  DWORD responseTimeout = INFINITE;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                        sizeof responseTimeout)) {
    return stepFailed("setting the response timeout");
  }
  return session;
}

// Request ---------------------------------------------------------------------

// One exchange's handles, closed request first.
struct Exchange {
  InternetHandle session;
  InternetHandle connection;
  InternetHandle request;
};

// Through a detected proxy WinHTTP gives nobody the logged-on user's
// credentials by itself either. Its automatic logon policy is set to high
// (default credentials are not used); Microsoft notes that the high level
// does not hold for a server named by an IP address or "localhost", which a
// WPAD answer may well name, so WinHTTP's automatic authentication is off
// too and every challenge comes back to answerProxyChallenge, which leaves
// it unanswered.
std::expected<void, StepFailure> setAuthenticationPolicy(HINTERNET request, const ProxyRoute& route) {
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  if (route.origin == ProxyOrigin::detected) {
    DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy)) {
      return stepFailed("setting the logon policy");
    }
    disabled |= WINHTTP_DISABLE_AUTHENTICATION;
  }
  if (!WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled)) {
    return stepFailed("disabling redirects");
  }
  if (route.origin == ProxyOrigin::environment && !route.username.empty()) {
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(route.username.data()),
                     static_cast<DWORD>(route.username.size()));
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(route.password.data()),
                     static_cast<DWORD>(route.password.size()));
  }
  return {};
}

std::expected<Exchange, StepFailure> openExchange(const update::HttpTransportRequest& request, const ProxyRoute& route,
                                                  std::size_t server) {
  auto session = openSession(route, server);
  if (!session) return std::unexpected(session.error());
  Exchange exchange{std::move(*session), nullptr, nullptr};

  const bool secure = request.url.scheme() == "https";
  std::string host(request.url.hostname());
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  const auto port =
      request.url.portNumber().value_or(secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  exchange.connection.reset(WinHttpConnect(exchange.session.get(), win32::toWide(host).c_str(), port, 0));
  if (!exchange.connection) return stepFailed("WinHttpConnect");

  const std::wstring target = win32::toWide(std::string(request.url.pathname()) + request.url.search());
  // The target is already serialised by the URL parser: WinHTTP must send
  // it as it is, not escape it again.
  const DWORD openFlags =
      (secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  exchange.request.reset(WinHttpOpenRequest(exchange.connection.get(), L"GET", target.c_str(), L"HTTP/1.1",
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, openFlags));
  if (!exchange.request) return stepFailed("WinHttpOpenRequest");

  if (auto policy = setAuthenticationPolicy(exchange.request.get(), route); !policy) {
    return std::unexpected(policy.error());
  }
  std::wstring headers;
  for (const auto& [name, value] : request.headers) headers += win32::toWide(name + ": " + value + "\r\n");
  if (!headers.empty() &&
      !WinHttpAddRequestHeaders(exchange.request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return stepFailed("adding request headers");
  }
  return exchange;
}

// Authentication --------------------------------------------------------------

// The first of schemes the proxy offers, or 0.
DWORD offeredScheme(HINTERNET request, std::initializer_list<DWORD> schemes) {
  DWORD supported = 0;
  DWORD first = 0;
  DWORD authTarget = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &authTarget)) return 0;
  for (const DWORD scheme : schemes) {
    if ((supported & scheme) != 0) return scheme;
  }
  return 0;
}

// Answers a proxy's 407 by who named the proxy, and says whether to send
// the request again. An environment proxy gets the name and password of its
// URL, in the strongest scheme both sides know. A proxy the user's or the
// administrator's settings name gets the logged-on user's credentials:
// WinHttpSetCredentials with no name and password, which Negotiate and NTLM
// take as the logged-on user (Basic and Digest would need a password we do
// not have). A detected proxy gets nothing.
bool answerProxyChallenge(HINTERNET request, const ProxyRoute& route) {
  switch (route.origin) {
    case ProxyOrigin::environment: {
      if (route.username.empty()) return false;
      const DWORD scheme = offeredScheme(request, {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM,
                                                   WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC});
      return scheme != 0 && WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, route.username.c_str(),
                                                  route.password.c_str(), nullptr);
    }
    case ProxyOrigin::settings: {
      const DWORD scheme = offeredScheme(request, {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM});
      return scheme != 0 &&
             WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr);
    }
    case ProxyOrigin::detected:
    case ProxyOrigin::direct: return false;
  }
  return false;
}

// Sends the request and waits for the head; its status. A proxy's 407 is
// answered once (answerProxyChallenge).
std::expected<DWORD, StepFailure> sendForStatus(HINTERNET request, const ProxyRoute& route) {
  for (bool answered = false;;) {
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
      return stepFailed("WinHttpSendRequest");
    }
    if (!WinHttpReceiveResponse(request, nullptr)) return stepFailed("WinHttpReceiveResponse");
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return stepFailed("reading the status");
    }
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || answered || !answerProxyChallenge(request, route)) return status;
    answered = true;
  }
}

// The request could not reach the proxy (or the host through it), so
// nothing has come back yet and the next proxy of the list may carry it.
bool unreachable(DWORD code) {
  return code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_CONNECTION_ERROR ||
         code == ERROR_WINHTTP_NAME_NOT_RESOLVED || code == ERROR_WINHTTP_TIMEOUT;
}

// Body ------------------------------------------------------------------------

HttpResponseHead parseRawHeaders(int status, std::wstring_view raw) {
  HttpResponseHead head;
  head.status = status;
  const std::string text = win32::toUtf8(raw);
  std::size_t start = text.find("\r\n");  // skip the status line
  while (start != std::string::npos && start + 2 < text.size()) {
    start += 2;
    const std::size_t end = text.find("\r\n", start);
    const std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    start = end;
  }
  return head;
}

std::expected<HttpResponseHead, StepFailure> readHead(HINTERNET request, DWORD status) {
  DWORD rawSize = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &rawSize,
                      WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(rawSize / sizeof(wchar_t), L'\0');
  if (rawSize != 0 && !WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                           raw.data(), &rawSize, WINHTTP_NO_HEADER_INDEX)) {
    return stepFailed("reading the headers");
  }
  raw.resize(rawSize / sizeof(wchar_t));
  return parseRawHeaders(static_cast<int>(status), raw);
}

bool isChunked(const HttpResponseHead& head) {
  const auto value = head.header("transfer-encoding");
  return value && value->find("chunked") != std::string_view::npos;
}

// Hands the body to the sink chunk by chunk, until it ends or the sink
// skips the rest. A body that ends before its announced length is an
// error, whether or not WinHTTP reports it.
std::expected<void, HttpError> readBody(HINTERNET request, const HttpResponseHead& head,
                                        const update::HttpResponseSink& sink, const std::string& url) {
  // (0 when nothing is announced: every body is at least that long.)
  const std::uint64_t expected = isChunked(head) ? 0 : head.contentLength().value_or(0);
  std::uint64_t received = 0;
  std::vector<std::uint8_t> buffer(256 * 1024);
  while (true) {
    DWORD read = 0;
    if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      return std::unexpected(requestError(stepFailed("reading the response body").error(), url));
    }
    if (read == 0) break;
    received += read;
    if (sink.onChunk(std::span<const std::uint8_t>(buffer.data(), read)) == BodyAction::Skip) return {};
  }
  if (received < expected) {
    return std::unexpected(HttpError{"error decoding response body for url (" + url + "): connection closed after " +
                                     std::to_string(received) + " of " + std::to_string(expected) + " bytes"});
  }
  return {};
}

class WinHttpTransport final : public update::HttpTransport {
 public:
  std::expected<HttpResponseHead, HttpError> get(const update::HttpTransportRequest& request,
                                                 const update::HttpResponseSink& sink) override {
    const std::string& url = request.url.href();
    const auto route = chooseRoute(request);
    if (!route) return std::unexpected(route.error());
    // A proxy that cannot be reached gives way to the next of its list.
    const std::size_t servers = std::max<std::size_t>(route->servers.size(), 1);
    for (std::size_t server = 0;; ++server) {
      const auto exchange = openExchange(request, *route, server);
      if (!exchange) return std::unexpected(requestError(exchange.error(), url));
      const auto status = sendForStatus(exchange->request.get(), *route);
      if (!status && server + 1 < servers && unreachable(status.error().code)) continue;
      if (!status) return std::unexpected(requestError(status.error(), url));
      const auto head = readHead(exchange->request.get(), *status);
      if (!head) return std::unexpected(requestError(head.error(), url));
      if (sink.onHead(*head) == BodyAction::Skip) return *head;
      if (auto body = readBody(exchange->request.get(), *head, sink, url); !body) return std::unexpected(body.error());
      return *head;
    }
  }
};

}  // namespace

std::expected<std::unique_ptr<update::HttpTransport>, update::HttpError> makeWinHttpTransport() {
  return std::make_unique<WinHttpTransport>();
}

}  // namespace qm::platform

namespace qm::update {

std::expected<std::unique_ptr<HttpTransport>, HttpError> makeSystemHttpTransport() {
  return platform::makeWinHttpTransport();
}

}  // namespace qm::update
