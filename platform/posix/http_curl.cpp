#include "platform/posix/http_curl.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <climits>
#include <string>
#include <type_traits>

namespace qm::platform {
namespace {

using update::BodyAction;
using update::HttpError;
using update::HttpResponseHead;

// libcurl is loaded when the first transport is made, not linked: linked,
// the dynamic linker would load and relocate it with its TLS, LDAP, SSH and
// Kerberos libraries before main, on every launch's critical path (13 ms of
// a window's start on a 2-core EPYC, and about 3.5 MiB), for an update check
// that starts seconds later. The header still types every call.
struct Curl {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_reset) easyReset;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
};

// The library by the soname of its ABI (4 since 2006), initialised once; it
// stays loaded for the life of the process.
std::expected<const Curl*, HttpError> curlLibrary() {
  static const std::expected<Curl, HttpError> loaded = []() -> std::expected<Curl, HttpError> {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::unexpected(HttpError{std::string("cannot load libcurl: ") + dlerror()});
    Curl curl{};
    bool complete = true;
    const auto bind = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
      complete = complete && entry != nullptr;
    };
    bind(curl.globalInit, "curl_global_init");
    bind(curl.easyInit, "curl_easy_init");
    bind(curl.easyCleanup, "curl_easy_cleanup");
    bind(curl.easyReset, "curl_easy_reset");
    bind(curl.easySetopt, "curl_easy_setopt");
    bind(curl.easyGetinfo, "curl_easy_getinfo");
    bind(curl.easyPerform, "curl_easy_perform");
    bind(curl.easyStrerror, "curl_easy_strerror");
    bind(curl.slistAppend, "curl_slist_append");
    bind(curl.slistFreeAll, "curl_slist_free_all");
    if (!complete) return std::unexpected(HttpError{"libcurl.so.4 lacks a function this program calls"});
    if (const CURLcode result = curl.globalInit(CURL_GLOBAL_DEFAULT); result != CURLE_OK) {
      return std::unexpected(HttpError{std::string("libcurl: ") + curl.easyStrerror(result)});
    }
    return curl;
  }();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

// Only made once the library has loaded.
const Curl& curl() { return **curlLibrary(); }

struct EasyDeleter {
  void operator()(CURL* easy) const { curl().easyCleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl().slistFreeAll(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// State of one exchange, shared with the callbacks.
struct Exchange {
  const update::HttpResponseSink* sink = nullptr;
  HttpResponseHead head;
  bool headDelivered = false;
  bool skipped = false;
  CURL* easy = nullptr;

  // Hands the final head to the sink once; false when the body is skipped.
  bool deliverHead() {
    if (!headDelivered) {
      headDelivered = true;
      long status = 0;
      curl().easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      head.status = static_cast<int>(status);
      skipped = sink->onHead(head) == BodyAction::Skip;
    }
    return !skipped;
  }
};

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts a response (1xx interim answers come first).
  if (line.starts_with("HTTP/")) {
    exchange.head.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // Leading whitespace is the separator; trailing whitespace is left in
    // the value, where strict readers such as the Content-Length rule see it.
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    exchange.head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (!exchange.deliverHead()) return CURL_WRITEFUNC_ERROR;
  if (exchange.sink->onChunk(std::span(reinterpret_cast<const std::uint8_t*>(data), size * count)) ==
      BodyAction::Skip) {
    exchange.skipped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

class CurlTransport final : public update::HttpTransport {
 public:
  CurlTransport(EasyHandle easy, std::optional<std::filesystem::path> caFile)
      : easy_(std::move(easy)), caFile_(std::move(caFile)) {}

  std::expected<HttpResponseHead, HttpError> get(const update::HttpTransportRequest& request,
                                                 const update::HttpResponseSink& sink) override {
    CURL* easy = easy_.get();
    curl().easyReset(easy);
    Exchange exchange{&sink, {}, false, false, easy};

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
      const std::string line = name + ": " + value;
      curl_slist* appended = curl().slistAppend(headers.get(), line.c_str());
      if (!appended) return std::unexpected(HttpError{"libcurl: out of memory for the request headers"});
      static_cast<void>(headers.release());
      headers.reset(appended);
    }
    // curl would add its own Accept when none is given; every header the
    // request sends comes from the caller.
    const std::string url = request.url.href();
    const std::string caFile = caFile_ ? caFile_->string() : std::string();

    CURLcode setup = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
      if (setup == CURLE_OK) setup = curl().easySetopt(easy, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));  // ALPN then offers http/1.1 only
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // TLS 1.2 at least; the maximum stays the library's (1.3).
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (caFile_) {
      set(CURLOPT_CAINFO, caFile.c_str());
      set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    // Proxy and exceptions are decided by our own rule; "" switches the
    // library's environment handling off.
    set(CURLOPT_PROXY, request.proxy.c_str());
    set(CURLOPT_NOPROXY, "");
    // No timeouts. curl cannot switch its connect timeout off (0 means its
    // 300 s default), so it is lifted to the largest value it takes (~24 days).
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    set(CURLOPT_TIMEOUT, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    // Larger reads: fewer system calls and callbacks for a big package.
    set(CURLOPT_BUFFERSIZE, 512L * 1024L);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_HEADERFUNCTION, onHeaderLine);
    set(CURLOPT_HEADERDATA, &exchange);
    set(CURLOPT_WRITEFUNCTION, onBody);
    set(CURLOPT_WRITEDATA, &exchange);
    if (setup != CURLE_OK) return std::unexpected(HttpError{std::string("libcurl: ") + curl().easyStrerror(setup)});

    char detail[CURL_ERROR_SIZE] = {};
    curl().easySetopt(easy, CURLOPT_ERRORBUFFER, detail);
    const CURLcode result = curl().easyPerform(easy);
    curl().easySetopt(easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    if (result == CURLE_WRITE_ERROR && exchange.skipped) return std::move(exchange.head);
    if (result != CURLE_OK) {
      std::string message = "error sending request for url (" + url + "): " + curl().easyStrerror(result);
      if (detail[0] != '\0') message += std::string(" (") + detail + ")";
      return std::unexpected(HttpError{std::move(message)});
    }
    // An empty body never reaches the write callback.
    exchange.deliverHead();
    return std::move(exchange.head);
  }

 private:
  EasyHandle easy_;
  std::optional<std::filesystem::path> caFile_;
};

}  // namespace

std::expected<std::unique_ptr<update::HttpTransport>, update::HttpError> makeCurlTransport(
    std::optional<std::filesystem::path> extraCaFile) {
  const auto library = curlLibrary();
  if (!library) return std::unexpected(library.error());
  EasyHandle easy((*library)->easyInit());
  if (!easy) return std::unexpected(HttpError{"libcurl: could not create a transfer handle"});
  return std::make_unique<CurlTransport>(std::move(easy), std::move(extraCaFile));
}

}  // namespace qm::platform

namespace qm::update {

std::expected<std::unique_ptr<HttpTransport>, HttpError> makeSystemHttpTransport() {
  return platform::makeCurlTransport();
}

}  // namespace qm::update
