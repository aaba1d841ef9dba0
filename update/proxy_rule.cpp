/*
 * Turns environment variables, fetched through the caller's lookup, into proxy settings, and
 * decides from them how a request to a URL travels. readProxyEnvironment runs first, and its
 * result feeds proxyFor and systemProxyMayApply, which share the choice by scheme and the NO_PROXY
 * test. An empty answer from proxyFor does not by itself admit the system's proxy: a NO_PROXY
 * match or a refusal also gives one, so systemProxyMayApply has to be asked. proxyListFor uses
 * none of these settings and only picks and orders the entries of a list.
 */
#include "update/proxy_rule.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "text/ascii.hpp"

namespace qm::update {
namespace {

std::optional<std::string> lookupBothCases(const EnvironmentLookup& lookup, const std::string& upper) {
  // An empty upper-case variable does not end the search; the lower-case name is still tried.
  for (const std::string& name : {upper, text::asciiLower(upper)}) {
    if (auto value = lookup(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Dotted-quad IPv4 address.
std::optional<std::uint32_t> parseIpv4(std::string_view s) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars takes no sign or leading space for an unsigned value and reports overflow through
    // ec, so a part is digits from 0 to 255.
    if (ec != std::errc{} || end == s.data() || value > 255) return std::nullopt;
    address = (address << 8) | value;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    if (part < 3) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return address;
}

bool entryMatches(std::string_view entry, std::string_view host) {
  if (entry == "*") return true;
  // An entry with a slash is settled here as an IPv4 block; if either side fails to parse, it
  // matches nothing and is not tried as a domain.
  if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
    const auto network = parseIpv4(entry.substr(0, slash));
    const auto address = parseIpv4(host);
    unsigned bits = 0;
    const std::string_view length = entry.substr(slash + 1);
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), bits);
    if (!network || !address || ec != std::errc{} || end != length.data() + length.size() || bits > 32) return false;
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (*network & mask) == (*address & mask);
  }
  // IPv6 literals are compared as written, without brackets.
  const auto unbracket = [](std::string_view s) {
    return s.size() >= 2 && s.front() == '[' && s.back() == ']' ? s.substr(1, s.size() - 2) : s;
  };
  entry = unbracket(entry);
  host = unbracket(host);
  if (entry.starts_with("*.")) entry.remove_prefix(2);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  // Blank list items and a bare "." end up empty here and must not match.
  if (entry.empty()) return false;
  if (host == entry) return true;
  return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

// The environment's proxy for the URL's scheme.
const std::optional<std::string>& schemeProxy(const ProxyEnvironment& environment, const url::Url& url) {
  // The result is a reference, so the empty case needs an object that outlives the call; the other
  // results live only as long as environment.
  static const std::optional<std::string> none;
  return url.scheme() == "https" ? environment.https : url.scheme() == "http" ? environment.http : none;
}

}  // namespace

ProxyEnvironment readProxyEnvironment(const EnvironmentLookup& lookup) {
  ProxyEnvironment environment;
  // Mere presence counts here, even with an empty value, unlike the proxy variables.
  if (lookup("REQUEST_METHOD")) {
    environment.refused = true;
    return environment;
  }
  const auto all = lookupBothCases(lookup, "ALL_PROXY");
  environment.http = lookupBothCases(lookup, "HTTP_PROXY");
  if (!environment.http) environment.http = all;
  environment.https = lookupBothCases(lookup, "HTTPS_PROXY");
  if (!environment.https) environment.https = all;
  environment.noProxy = lookupBothCases(lookup, "NO_PROXY").value_or("");
  return environment;
}

bool noProxyMatches(std::string_view noProxy, std::string_view host) {
  const std::string lowerHost = text::asciiLower(host);
  while (!noProxy.empty()) {
    const auto comma = noProxy.find(',');
    const std::string entry = text::asciiLower(trim(noProxy.substr(0, comma)));
    if (entryMatches(entry, lowerHost)) return true;
    // Leaving here is required: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
    // loop would not end.
    if (comma == std::string_view::npos) break;
    noProxy.remove_prefix(comma + 1);
  }
  return false;
}

std::string proxyFor(const ProxyEnvironment& environment, const url::Url& url) {
  const auto& proxy = schemeProxy(environment, url);
  if (!proxy || noProxyMatches(environment.noProxy, url.hostname())) return {};
  if (proxy->find("://") == std::string::npos) return "http://" + *proxy;
  return *proxy;
}

bool systemProxyMayApply(const ProxyEnvironment& environment, const url::Url& url) {
  // The refusal needs its own test, because a refused environment also has no proxies and would
  // otherwise look like an unset one.
  return !environment.refused && !schemeProxy(environment, url) && !noProxyMatches(environment.noProxy, url.hostname());
}

std::vector<std::string> proxyListFor(std::string_view list, std::string_view scheme) {
  std::vector<std::string> named;
  std::vector<std::string> general;
  while (!list.empty()) {
    const auto end = list.find_first_of("; \t");
    const std::string_view entry = list.substr(0, end);
    // The list is cut before the entry is examined, so every pass advances; adjacent separators
    // give empty entries, which are dropped below.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!entry.empty()) general.emplace_back(entry);
    } else if (equals + 1 < entry.size() && text::equalsIgnoringAsciiCase(entry.substr(0, equals), scheme)) {
      named.emplace_back(entry.substr(equals + 1));
    }
  }
  // For https, "http=a:1;c:3;https=b:2" gives b:2, then c:3.
  named.insert(named.end(), general.begin(), general.end());
  return named;
}

}  // namespace qm::update
