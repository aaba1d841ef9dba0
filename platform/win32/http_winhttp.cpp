#include "platform/win32/http_winhttp.hpp"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "url/percent_encoding.hpp"
#include "platform/win32_common/text.hpp"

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

std::unexpected<HttpError> failure(std::string_view step, const std::string& url) {
  const DWORD code = GetLastError();
  return std::unexpected(
      HttpError{"error sending request for url (" + url + "): " + std::string(step) + ": " + winHttpErrorText(code)});
}

// "host:port" (or "[v6]:port") for WinHTTP's named proxy list.
struct ProxySetting {
  std::wstring server;
  std::wstring username;
  std::wstring password;
};

std::expected<ProxySetting, HttpError> proxySetting(const std::string& proxy) {
  auto url = url::Url::parse(proxy);
  if (!url) return std::unexpected(HttpError{"invalid proxy URL '" + proxy + "': " + url.error().message});
  if (url->scheme() != "http") {
    return std::unexpected(HttpError{"unsupported proxy scheme '" + std::string(url->scheme()) +
                                     "' (WinHTTP speaks to http proxies only)"});
  }
  ProxySetting setting;
  const std::string port = url->port().empty() ? "80" : url->port();
  setting.server = win32::toWide(std::string(url->hostname()) + ":" + port);
  // The URL keeps them percent-encoded ("DOMAIN%5Cuser"); WinHTTP wants
  // the text itself.
  setting.username = win32::toWide(url::percentDecode(url->username()));
  setting.password = win32::toWide(url::percentDecode(url->password()));
  return setting;
}

// A string WinHTTP allocated and hands over to be freed with GlobalFree.
struct GlobalFreer {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using GlobalString = std::unique_ptr<wchar_t, GlobalFreer>;

bool isEmpty(const GlobalString& text) { return !text || *text == L'\0'; }

// The proxy list and bypass list for WinHttpOpen; an empty proxy list: a
// direct connection.
struct SystemProxy {
  std::wstring proxy;
  std::wstring bypass;
};

// The one proxy of a list in the user's settings that serves a scheme:
// entries are "[<scheme>=][<scheme>://]<server>[:<port>]", separated by ";"
// or white space (WINHTTP_PROXY_INFO); "http=a:1;https=b:2" names one per
// scheme, an entry without "<scheme>=" serves every scheme. Picked here so
// every WinHTTP gets a single server.
std::wstring proxyForScheme(std::wstring_view list, std::wstring_view scheme) {
  std::wstring any;
  while (!list.empty()) {
    const auto end = list.find_first_of(L"; \t");
    std::wstring_view entry = list.substr(0, end);
    list = end == std::wstring_view::npos ? std::wstring_view() : list.substr(end + 1);
    if (entry.empty()) continue;
    const auto equals = entry.find(L'=');
    if (equals == std::wstring_view::npos) {
      if (any.empty()) any = entry;
    } else if (entry.substr(0, equals) == scheme) {
      return std::wstring(entry.substr(equals + 1));
    }
  }
  return any;
}

// Set once automatic detection found no WPAD server: it takes seconds to
// find none, and the network's answer does not change between the few
// requests of one run, so later requests skip it.
std::atomic<bool> nothingDetected{false};

// The user's proxy configuration for a URL, read the way WinHTTP documents
// for a program that follows the user's Internet settings
// (WinHttpGetIEProxyConfigForCurrentUser): when automatic detection (WPAD)
// or an automatic configuration script is on, WinHttpGetProxyForUrl asks it,
// and its answer, a direct connection included, stands; when it finds
// nothing, the static proxy and its bypass list; else a direct connection.
SystemProxy systemProxyFor(const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  const GlobalString configUrl(config.lpszAutoConfigUrl);
  const GlobalString staticProxy(config.lpszProxy);
  const GlobalString staticBypass(config.lpszProxyBypass);
  const bool detect = config.fAutoDetect && !nothingDetected.load();
  if (detect || !isEmpty(configUrl)) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (detect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!isEmpty(configUrl)) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = configUrl.get();
    }
    // A script behind an authenticating server gets the user's logon.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    const InternetHandle query(
        WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (query && WinHttpGetProxyForUrl(query.get(), url.c_str(), &options, &found)) {
      const GlobalString proxy(found.lpszProxy);
      const GlobalString bypass(found.lpszProxyBypass);
      if (found.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || isEmpty(proxy)) return {};
      return {proxy.get(), isEmpty(bypass) ? std::wstring() : std::wstring(bypass.get())};
    }
    if (GetLastError() == ERROR_WINHTTP_AUTODETECTION_FAILED) nothingDetected.store(true);
  }
  if (isEmpty(staticProxy)) return {};
  return {staticProxy.get(), isEmpty(staticBypass) ? std::wstring() : std::wstring(staticBypass.get())};
}

bool isChunked(const HttpResponseHead& head) {
  const auto value = head.header("transfer-encoding");
  return value && value->find("chunked") != std::string_view::npos;
}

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

class WinHttpTransport final : public update::HttpTransport {
 public:
  std::expected<HttpResponseHead, HttpError> get(const update::HttpTransportRequest& request,
                                                 const update::HttpResponseSink& sink) override {
    const std::string& url = request.url.href();
    std::optional<ProxySetting> proxy;
    if (!request.proxy.empty()) {
      auto setting = proxySetting(request.proxy);
      if (!setting) return std::unexpected(setting.error());
      proxy = std::move(*setting);
    }
    // The environment's proxy, else where it leaves the choice to the system
    // the user's settings. Given to WinHttpOpen, not set on the request
    // later: the session is this request's own, and some WinHTTPs (Wine's)
    // take a proxy only there.
    SystemProxy route;
    if (proxy) {
      route.proxy = proxy->server;
    } else if (request.systemProxy) {
      route = systemProxyFor(win32::toWide(url));
      route.proxy = proxyForScheme(route.proxy, win32::toWide(std::string(request.url.scheme())));
    }
    // WinHTTP reads the bypass list ("<local>", wildcards) itself. The
    // User-Agent comes with the request's headers; none of WinHTTP's own.
    InternetHandle session(
        WinHttpOpen(nullptr, route.proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                    route.proxy.empty() ? WINHTTP_NO_PROXY_NAME : route.proxy.c_str(),
                    route.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : route.bypass.c_str(), 0));
    if (!session) return failure("WinHttpOpen", url);

    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      // Systems without TLS 1.3 in WinHTTP refuse the flag: TLS 1.2 alone.
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        return failure("setting TLS 1.2", url);
      }
    }
    // No timeouts at all: 0 is "infinite" for every one of them.
    if (!WinHttpSetTimeouts(session.get(), 0, 0, 0, 0)) return failure("WinHttpSetTimeouts", url);
    // The wait for the response headers is apart from those (90 s unless
    // set); INFINITE is the longest it takes.
    DWORD responseTimeout = INFINITE;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                          sizeof responseTimeout)) {
      return failure("setting the response timeout", url);
    }

    const bool secure = request.url.scheme() == "https";
    std::string host(request.url.hostname());
    if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const auto port =
        request.url.portNumber().value_or(secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    InternetHandle connection(WinHttpConnect(session.get(), win32::toWide(host).c_str(), port, 0));
    if (!connection) return failure("WinHttpConnect", url);

    const std::wstring target = win32::toWide(std::string(request.url.pathname()) + request.url.search());
    // The target is already serialised by the URL parser: WinHTTP must send
    // it as it is, not escape it again.
    const DWORD openFlags =
        (secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    InternetHandle exchange(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), L"HTTP/1.1",
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, openFlags));
    if (!exchange) return failure("WinHttpOpenRequest", url);

    DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    if (!WinHttpSetOption(exchange.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled)) {
      return failure("disabling redirects", url);
    }
    if (proxy && !proxy->username.empty()) {
      WinHttpSetOption(exchange.get(), WINHTTP_OPTION_PROXY_USERNAME, proxy->username.data(),
                       static_cast<DWORD>(proxy->username.size()));
      WinHttpSetOption(exchange.get(), WINHTTP_OPTION_PROXY_PASSWORD, proxy->password.data(),
                       static_cast<DWORD>(proxy->password.size()));
    }

    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += win32::toWide(name + ": " + value + "\r\n");
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(exchange.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return failure("adding request headers", url);
    }
    DWORD status = 0;
    // A proxy that asks for credentials (407) gets the proxy URL's once, in
    // the strongest scheme both sides know.
    for (bool answeredProxy = false;;) {
      if (!WinHttpSendRequest(exchange.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return failure("WinHttpSendRequest", url);
      }
      if (!WinHttpReceiveResponse(exchange.get(), nullptr)) return failure("WinHttpReceiveResponse", url);
      DWORD size = sizeof status;
      if (!WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return failure("reading the status", url);
      }
      if (status != HTTP_STATUS_PROXY_AUTH_REQ || answeredProxy || !proxy || proxy->username.empty()) break;
      answeredProxy = true;
      DWORD supported = 0;
      DWORD first = 0;
      DWORD authTarget = 0;
      if (!WinHttpQueryAuthSchemes(exchange.get(), &supported, &first, &authTarget)) break;
      DWORD scheme = 0;
      for (const DWORD known : {DWORD{WINHTTP_AUTH_SCHEME_NEGOTIATE}, DWORD{WINHTTP_AUTH_SCHEME_NTLM},
                                DWORD{WINHTTP_AUTH_SCHEME_DIGEST}, DWORD{WINHTTP_AUTH_SCHEME_BASIC}}) {
        if ((supported & known) != 0) {
          scheme = known;
          break;
        }
      }
      if (scheme == 0 || !WinHttpSetCredentials(exchange.get(), WINHTTP_AUTH_TARGET_PROXY, scheme,
                                                proxy->username.c_str(), proxy->password.c_str(), nullptr)) {
        break;
      }
    }
    DWORD rawSize = 0;
    WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &rawSize,
                        WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(rawSize / sizeof(wchar_t), L'\0');
    if (rawSize != 0 &&
        !WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                             &rawSize, WINHTTP_NO_HEADER_INDEX)) {
      return failure("reading the headers", url);
    }
    raw.resize(rawSize / sizeof(wchar_t));
    HttpResponseHead head = parseRawHeaders(static_cast<int>(status), raw);
    if (sink.onHead(head) == BodyAction::Skip) return head;

    // A body that ends before its announced length is an error, whether or
    // not WinHTTP reports it.
    // (0 when nothing is announced: every body is at least that long.)
    const std::uint64_t expected = isChunked(head) ? 0 : head.contentLength().value_or(0);
    std::uint64_t received = 0;
    std::vector<std::uint8_t> buffer(256 * 1024);
    while (true) {
      DWORD read = 0;
      if (!WinHttpReadData(exchange.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
        return failure("reading the response body", url);
      }
      if (read == 0) break;
      received += read;
      if (sink.onChunk(std::span<const std::uint8_t>(buffer.data(), read)) == BodyAction::Skip) return head;
    }
    if (received < expected) {
      return std::unexpected(HttpError{"error decoding response body for url (" + url + "): connection closed after " +
                                       std::to_string(received) + " of " + std::to_string(expected) + " bytes"});
    }
    return head;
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
