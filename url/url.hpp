// A URL record per the WHATWG URL Standard (https://url.spec.whatwg.org/),
// with its parser and serialiser.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qm::url {

struct UrlError {
  std::string message;
};

class Url {
 public:
  // The basic URL parser without state override: parses input against an
  // optional base. Fails where the Standard returns failure.
  [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

  // The accessors of the Standard's URL API (the values JavaScript's URL
  // object returns), all as UTF-8/ASCII text.
  [[nodiscard]] const std::string& href() const { return href_; }
  [[nodiscard]] std::string protocol() const;  // scheme + ":"
  [[nodiscard]] std::string_view scheme() const;
  [[nodiscard]] std::string_view username() const;
  [[nodiscard]] std::string_view password() const;
  [[nodiscard]] std::string host() const;  // hostname, then ":" port when there is one
  [[nodiscard]] std::string_view hostname() const;
  [[nodiscard]] std::string port() const;  // empty for none or the scheme's default
  [[nodiscard]] std::string_view pathname() const;
  [[nodiscard]] std::string search() const;  // "?" + query, or empty
  [[nodiscard]] std::string hash() const;    // "#" + fragment, or empty

  // The URL's host is null (about:blank, data:, mailto:) as opposed to
  // present but empty (file:///C:/x).
  [[nodiscard]] bool hasHost() const;
  [[nodiscard]] bool isSpecial() const;
  [[nodiscard]] std::optional<std::uint16_t> portNumber() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  // The serialisation plus component offsets into it: one string, no
  // per-component allocations. A component absent from href_ has an empty
  // range; query and fragment keep the index of their '?'/'#' or npos.
  static constexpr std::uint32_t npos = UINT32_MAX;
  std::string href_;
  std::uint32_t schemeEnd_ = 0;  // index of ':' after the scheme
  std::uint32_t usernameStart_ = 0;
  std::uint32_t usernameEnd_ = 0;
  std::uint32_t passwordStart_ = 0;
  std::uint32_t passwordEnd_ = 0;
  std::uint32_t hostStart_ = 0;
  std::uint32_t hostEnd_ = 0;
  std::uint32_t pathStart_ = 0;
  std::uint32_t queryStart_ = npos;
  std::uint32_t fragmentStart_ = npos;
  std::optional<std::uint16_t> port_;
  bool hasHost_ = false;
  bool special_ = false;
  bool opaquePath_ = false;

  friend class UrlBuilder;
};

}  // namespace qm::url
