/*
 * Parses URL text into a record and flattens that record into one string with component offsets.
 * Url::parse cleans the input, turns a base URL back into a Record if there is one, runs the
 * Parser state machine over the bytes and hands the result to UrlBuilder::build. The states share
 * a cursor, a text buffer and a few flags. The run loop advances the cursor after every step, so a
 * state that wants its successor to see the same character first moves the cursor back by one. The
 * accessors mostly slice the finished string by its offsets.
 */
#include "url/url.hpp"

#include <optional>
#include <vector>

#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "url/host.hpp"
#include "url/percent_encoding.hpp"

namespace qm::url {
namespace {

std::unexpected<UrlError> fail(std::string message) { return std::unexpected(UrlError{std::move(message)}); }

// The special schemes and their default ports (0: file has none).
std::optional<std::uint16_t> specialSchemePort(std::string_view scheme, bool& special) {
  static constexpr std::pair<std::string_view, std::uint16_t> schemes[] = {{"ftp", 21},    {"file", 0}, {"http", 80},
                                                                           {"https", 443}, {"ws", 80},  {"wss", 443}};
  for (const auto& [name, port] : schemes) {
    if (scheme == name) {
      special = true;
      // For "file" the result is empty although special is true, so a caller must read special to
      // tell it from an unknown scheme.
      return port == 0 ? std::nullopt : std::optional<std::uint16_t>(port);
    }
  }
  special = false;
  return std::nullopt;
}

bool isSpecialScheme(std::string_view scheme) {
  bool special = false;
  (void)specialSchemePort(scheme, special);
  return special;
}

// A Windows drive letter: an ASCII alpha followed by ':' or '|'; normalized
// when the second is ':'.
bool isWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && text::isAsciiAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool isNormalizedWindowsDriveLetter(std::string_view s) { return isWindowsDriveLetter(s) && s[1] == ':'; }

// "starts with a Windows drive letter": a drive letter, then the end or one
// of / \ ? #.
bool startsWithWindowsDriveLetter(std::string_view s) {
  // "C:" and "C|/x" qualify, but "C:x" does not, since the letter pair must be a whole segment.
  if (s.size() < 2 || !isWindowsDriveLetter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool isSingleDotSegment(std::string_view s) { return s == "." || text::equalsIgnoringAsciiCase(s, "%2e"); }
bool isDoubleDotSegment(std::string_view s) {
  return s == ".." || text::equalsIgnoringAsciiCase(s, ".%2e") || text::equalsIgnoringAsciiCase(s, "%2e.") ||
         text::equalsIgnoringAsciiCase(s, "%2e%2e");
}

// The URL record of the Standard while it is being built.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  // No value means no host at all; an empty string is a host that is present but empty, and
  // build() still writes "//" for it.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  // When set, this replaces path: build() then writes it as it stands and ignores the segments.
  std::optional<std::string> opaquePath;
  // An empty but present query still writes its '?', and the fragment likewise its '#'.
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Worked out from the scheme on each call, so it is false until the scheme has been stored.
  [[nodiscard]] bool special() const { return isSpecialScheme(scheme); }

  void shortenPath() {
    if (scheme == "file" && path.size() == 1 && isNormalizedWindowsDriveLetter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
};

enum class State {
  schemeStart,
  scheme,
  noScheme,
  specialRelativeOrAuthority,
  pathOrAuthority,
  relative,
  relativeSlash,
  specialAuthoritySlashes,
  specialAuthorityIgnoreSlashes,
  authority,
  host,
  port,
  file,
  fileSlash,
  fileHost,
  pathStart,
  path,
  opaquePath,
  query,
  fragment,
};

// Lies outside the range of an unsigned char, so no input byte can be mistaken for the end.
constexpr int eof = -1;

}  // namespace

// Turns a record into a Url: serialises it and notes where each component
// lies in the serialisation.
class UrlBuilder {
 public:
  static Url build(const Record& r) {
    Url url;
    std::string& out = url.href_;
    const auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
    out = r.scheme;
    url.schemeEnd_ = here();
    out.push_back(':');
    url.hasHost_ = r.host.has_value();
    url.special_ = r.special();
    url.port_ = r.port;
    url.opaquePath_ = r.opaquePath.has_value();
    if (r.host) {
      out += "//";
      url.usernameStart_ = here();
      out += r.username;
      url.usernameEnd_ = url.passwordStart_ = url.passwordEnd_ = here();
      if (!r.password.empty()) {
        out.push_back(':');
        url.passwordStart_ = here();
        out += r.password;
        url.passwordEnd_ = here();
      }
      if (!r.username.empty() || !r.password.empty()) out.push_back('@');
      url.hostStart_ = here();
      out += *r.host;
      url.hostEnd_ = here();
      if (r.port) {
        out.push_back(':');
        out += std::to_string(*r.port);
      }
    } else {
      url.usernameStart_ = url.usernameEnd_ = url.passwordStart_ = url.passwordEnd_ = here();
      url.hostStart_ = url.hostEnd_ = here();
      // Keeps a path that starts with an empty segment from reading as an
      // authority when the serialisation is parsed again.
      if (!r.opaquePath && r.path.size() > 1 && r.path[0].empty()) out += "/.";
    }
    // Taken after any "/." written above, so pathname(), and a record rebuilt from it, do not
    // contain that marker.
    url.pathStart_ = here();
    if (r.opaquePath) {
      out += *r.opaquePath;
    } else {
      for (const auto& segment : r.path) {
        out.push_back('/');
        out += segment;
      }
    }
    if (r.query) {
      url.queryStart_ = here();
      out.push_back('?');
      out += *r.query;
    }
    if (r.fragment) {
      url.fragmentStart_ = here();
      out.push_back('#');
      out += *r.fragment;
    }
    return url;
  }

  // The record of a parsed URL, for use as a base.
  static Record record(const Url& url) {
    Record r;
    r.scheme = url.scheme();
    r.username = url.username();
    r.password = url.password();
    if (url.hasHost_) r.host = std::string(url.hostname());
    r.port = url.port_;
    const std::string_view path = url.pathname();
    if (url.opaquePath_) {
      r.opaquePath = std::string(path);
    } else if (!path.empty()) {
      // Every segment follows a '/'.
      std::size_t start = 1;
      // Reverses the joining in build(): "/a//b" gives "a", "" and "b", and "/" gives one empty
      // segment. An empty pathname leaves the list empty.
      for (;;) {
        const auto slash = path.find('/', start);
        r.path.emplace_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
      }
    }
    if (url.queryStart_ != Url::npos) {
      const auto end = url.fragmentStart_ != Url::npos ? url.fragmentStart_ : url.href_.size();
      // Skips the '?' itself, so a bare "?" comes back as a present, empty query.
      r.query = url.href_.substr(url.queryStart_ + 1, end - url.queryStart_ - 1);
    }
    if (url.fragmentStart_ != Url::npos) r.fragment = url.href_.substr(url.fragmentStart_ + 1);
    return r;
  }
};

namespace {

// The basic URL parser (URL Standard, section 4.4) without state override.
class Parser {
 public:
  Parser(std::string input, const Record* base) : input_(std::move(input)), base_(base) {}

  std::expected<Record, UrlError> run() {
    for (;; ++p_) {
      // The step runs before the end test, so the end of input is handled as a character of its
      // own. A state that moves p_ back there keeps the loop going, and its successor receives eof
      // in turn.
      if (auto step = this->step(); !step) return std::unexpected(step.error());
      if (p_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return std::move(url_);
  }

 private:
  std::string input_;
  // Not owned and null without a base; the record must outlive the parser.
  const Record* base_;
  Record url_;
  State state_ = State::schemeStart;
  // Text of the component being read. States clear it once used because the next one appends to
  // it, but schemeStart and fileHost hand theirs on deliberately.
  std::string buffer_;
  // Signed because stepping back from the first character makes it -1 until the loop advances it.
  std::ptrdiff_t p_ = 0;
  bool atSignSeen_ = false;
  bool insideBrackets_ = false;
  bool passwordTokenSeen_ = false;

  [[nodiscard]] int c() const {
    return p_ >= 0 && p_ < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p_)])
               : eof;
  }
  // Starts after the current character, whereas fromPointer() includes it.
  [[nodiscard]] std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view{};
  }
  [[nodiscard]] std::string_view fromPointer() const {
    const auto at = static_cast<std::size_t>(p_);
    return at <= input_.size() ? std::string_view(input_).substr(at) : std::string_view{};
  }
  [[nodiscard]] bool special() const { return url_.special(); }
  [[nodiscard]] bool isSlash(int ch) const { return ch == '/' || (ch == '\\' && special()); }
  [[nodiscard]] bool baseHasOpaquePath() const { return base_ && base_->opaquePath.has_value(); }

  // Works on one byte, so a multi-byte UTF-8 character takes several calls. It must not be called
  // at eof, where the cast would yield a bogus byte.
  void appendCodePoint(std::string& out, EncodeSet set) const {
    const char ch = static_cast<char>(c());
    appendPercentEncoded(out, std::string_view(&ch, 1), set);
  }

  std::expected<void, UrlError> step() {
    const int ch = c();
    switch (state_) {
      case State::schemeStart:
        if (ch != eof && text::isAsciiAlpha(static_cast<char>(ch))) {
          buffer_.push_back(text::asciiLower(static_cast<char>(ch)));
          state_ = State::scheme;
        } else {
          state_ = State::noScheme;
          --p_;
        }
        return {};
      case State::scheme:
        if (ch != eof && (text::isAsciiAlpha(static_cast<char>(ch)) || text::isAsciiDigit(static_cast<char>(ch)) ||
                          ch == '+' || ch == '-' || ch == '.')) {
          buffer_.push_back(text::asciiLower(static_cast<char>(ch)));
        } else if (ch == ':') {
          url_.scheme = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::file;
          } else if (special() && base_ && base_->scheme == url_.scheme) {
            // With a base of the same special scheme, "https:x" is read as relative to that base
            // unless "//" follows the colon.
            state_ = State::specialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::specialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::pathOrAuthority;
            ++p_;
          } else {
            url_.opaquePath.emplace();
            state_ = State::opaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::noScheme;
          // The text only looked like a scheme, as "foo/bar" does up to the slash. The loop's
          // increment turns -1 into 0, so everything is read again from the start.
          p_ = -1;
        }
        return {};
      case State::noScheme:
        // A base with an opaque path has no segments to resolve against, so it accepts nothing but
        // a fragment: "#x" works against "mailto:a", while "x" fails.
        if (!base_ || (baseHasOpaquePath() && ch != '#')) return fail("relative URL without a base");
        if (baseHasOpaquePath() && ch == '#') {
          url_.scheme = base_->scheme;
          url_.opaquePath = base_->opaquePath;
          url_.query = base_->query;
          url_.fragment.emplace();
          state_ = State::fragment;
        } else if (base_->scheme != "file") {
          state_ = State::relative;
          --p_;
        } else {
          state_ = State::file;
          --p_;
        }
        return {};
      case State::specialRelativeOrAuthority:
        if (ch == '/' && remaining().starts_with('/')) {
          state_ = State::specialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::relative;
          --p_;
        }
        return {};
      case State::pathOrAuthority:
        if (ch == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --p_;
        }
        return {};
      case State::relative:
        // Must come before isSlash(), which asks whether url_ is special to decide if a backslash
        // counts.
        url_.scheme = base_->scheme;
        if (isSlash(ch)) {
          state_ = State::relativeSlash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          if (ch == '?') {
            url_.query.emplace();
            state_ = State::query;
          } else if (ch == '#') {
            url_.fragment.emplace();
            state_ = State::fragment;
          } else if (ch != eof) {
            // Against a base ending in "/a/b?q", "c" drops the query and last segment to give
            // "/a/c". "?x" keeps the path and replaces the query, and empty input keeps both.
            url_.query.reset();
            url_.shortenPath();
            state_ = State::path;
            --p_;
          }
        }
        return {};
      case State::relativeSlash:
        if (special() && (ch == '/' || ch == '\\')) {
          state_ = State::specialAuthorityIgnoreSlashes;
        } else if (ch == '/') {
          state_ = State::authority;
        } else {
          // After a single slash only the authority comes from the base; path and query start out
          // empty.
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state_ = State::path;
          --p_;
        }
        return {};
      case State::specialAuthoritySlashes:
        state_ = State::specialAuthorityIgnoreSlashes;
        if (ch == '/' && remaining().starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        return {};
      case State::specialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state_ = State::authority;
          --p_;
        }
        return {};
      case State::authority: return authority(ch);
      case State::host: return host(ch);
      case State::port: return port(ch);
      case State::file:
        url_.scheme = "file";
        // Gives a file URL a present but empty host, even when no authority is written.
        url_.host = "";
        if (ch == '/' || ch == '\\') {
          state_ = State::fileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (ch == '?') {
            url_.query.emplace();
            state_ = State::query;
          } else if (ch == '#') {
            url_.fragment.emplace();
            state_ = State::fragment;
          } else if (ch != eof) {
            url_.query.reset();
            // A drive letter starts a new absolute path, so the base's segments are dropped
            // altogether instead of losing just the last one.
            if (!startsWithWindowsDriveLetter(fromPointer())) {
              url_.shortenPath();
            } else {
              url_.path.clear();
            }
            state_ = State::path;
            --p_;
          }
        } else {
          state_ = State::path;
          --p_;
        }
        return {};
      case State::fileSlash:
        if (ch == '/' || ch == '\\') {
          state_ = State::fileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            if (!startsWithWindowsDriveLetter(fromPointer()) && !base_->path.empty() &&
                isNormalizedWindowsDriveLetter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = State::path;
          --p_;
        }
        return {};
      case State::fileHost: return fileHost(ch);
      case State::pathStart:
        if (special()) {
          state_ = State::path;
          if (ch != '/' && ch != '\\') --p_;
        } else if (ch == '?') {
          url_.query.emplace();
          state_ = State::query;
        } else if (ch == '#') {
          url_.fragment.emplace();
          state_ = State::fragment;
        } else if (ch != eof) {
          state_ = State::path;
          if (ch != '/') --p_;
        }
        return {};
      case State::path: path(ch); return {};
      case State::opaquePath:
        if (ch == '?') {
          url_.query.emplace();
          state_ = State::query;
        } else if (ch == '#') {
          url_.fragment.emplace();
          state_ = State::fragment;
        } else if (ch != eof) {
          appendCodePoint(*url_.opaquePath, EncodeSet::c0Control);
        }
        return {};
      case State::query:
        if (ch == '#') {
          url_.fragment.emplace();
          state_ = State::fragment;
        } else if (ch != eof) {
          appendCodePoint(*url_.query, special() ? EncodeSet::specialQuery : EncodeSet::query);
        }
        return {};
      case State::fragment:
        if (ch != eof) appendCodePoint(*url_.fragment, EncodeSet::fragment);
        return {};
    }
    return {};
  }

  std::expected<void, UrlError> authority(int ch) {
    if (ch == '@') {
      // Another '@' shows that the previous one belonged to the credentials, so it is put back
      // escaped: "a@b@h" gives the username "a%40b" and the host "h".
      if (atSignSeen_) buffer_.insert(0, "%40");
      atSignSeen_ = true;
      for (const char b : buffer_) {
        // Only the first colon separates name and password; later ones, even after a further '@',
        // are part of the password.
        if (b == ':' && !passwordTokenSeen_) {
          passwordTokenSeen_ = true;
          continue;
        }
        appendPercentEncoded(passwordTokenSeen_ ? url_.password : url_.username, std::string_view(&b, 1),
                             EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
      if (atSignSeen_ && buffer_.empty()) return fail("credentials without a host");
      p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      buffer_.push_back(static_cast<char>(ch));
    }
    return {};
  }

  std::expected<void, UrlError> host(int ch) {
    // Colons between brackets belong to an IPv6 address, so in "[::1]:80" only the last one starts
    // the port.
    if (ch == ':' && !insideBrackets_) {
      if (buffer_.empty()) return fail("missing host");
      auto parsed = parseHost(buffer_, !special());
      if (!parsed) return std::unexpected(parsed.error());
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::port;
    } else if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
      --p_;
      // Other schemes may have nothing between the slashes and the path, so their empty text goes
      // on to parseHost.
      if (special() && buffer_.empty()) return fail("missing host");
      auto parsed = parseHost(buffer_, !special());
      if (!parsed) return std::unexpected(parsed.error());
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::pathStart;
    } else {
      if (ch == '[') insideBrackets_ = true;
      if (ch == ']') insideBrackets_ = false;
      buffer_.push_back(static_cast<char>(ch));
    }
    return {};
  }

  std::expected<void, UrlError> port(int ch) {
    if (ch != eof && text::isAsciiDigit(static_cast<char>(ch))) {
      buffer_.push_back(static_cast<char>(ch));
      return {};
    }
    if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
      // A colon without digits is accepted and leaves the port unset.
      if (!buffer_.empty()) {
        unsigned long value = 0;
        for (const char d : buffer_) {
          value = value * 10 + static_cast<unsigned long>(d - '0');
          // Tested after every digit, so value never exceeds 655359 and a long run of digits
          // cannot overflow it.
          if (value > 65535) return fail("port out of range");
        }
        bool isSpecial = false;
        const auto defaultPort = specialSchemePort(url_.scheme, isSpecial);
        if (defaultPort && *defaultPort == value) {
          url_.port.reset();
        } else {
          url_.port = static_cast<std::uint16_t>(value);
        }
        buffer_.clear();
      }
      state_ = State::pathStart;
      --p_;
      return {};
    }
    return fail("invalid port");
  }

  std::expected<void, UrlError> fileHost(int ch) {
    if (ch == eof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
      --p_;
      if (isWindowsDriveLetter(buffer_)) {
        // The drive letter quirk: the buffer is kept and becomes the first
        // path segment.
        state_ = State::path;
      } else if (buffer_.empty()) {
        url_.host = "";
        state_ = State::pathStart;
      } else {
        auto parsed = parseHost(buffer_, !special());
        if (!parsed) return std::unexpected(parsed.error());
        if (*parsed == "localhost") parsed->clear();
        url_.host = std::move(*parsed);
        buffer_.clear();
        state_ = State::pathStart;
      }
    } else {
      buffer_.push_back(static_cast<char>(ch));
    }
    return {};
  }

  void path(int ch) {
    if (ch == eof || ch == '/' || (special() && ch == '\\') || ch == '?' || ch == '#') {
      const bool slash = ch == '/' || (special() && ch == '\\');
      // A dot segment at the end of the path leaves an empty segment to keep the trailing slash:
      // "/a/b/.." gives "/a/" and "/a/." gives "/a/". When a slash follows, the next segment takes
      // that place.
      if (isDoubleDotSegment(buffer_)) {
        url_.shortenPath();
        if (!slash) url_.path.emplace_back();
      } else if (isSingleDotSegment(buffer_) && !slash) {
        url_.path.emplace_back();
      } else if (!isSingleDotSegment(buffer_)) {
        // Only the first segment of a file path can be a drive, so "C|" is rewritten to "C:" there
        // and left alone elsewhere.
        if (url_.scheme == "file" && url_.path.empty() && isWindowsDriveLetter(buffer_)) buffer_[1] = ':';
        url_.path.push_back(std::move(buffer_));
      }
      // Needed after the move too, because a moved-from string has unspecified contents.
      buffer_.clear();
      if (ch == '?') {
        url_.query.emplace();
        state_ = State::query;
      } else if (ch == '#') {
        url_.fragment.emplace();
        state_ = State::fragment;
      }
      return;
    }
    appendCodePoint(buffer_, EncodeSet::path);
  }
};

// Leading and trailing C0 controls and spaces are stripped, and every ASCII
// tab or newline removed, before parsing.
std::string preprocess(std::string_view input) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and the ends of
  // non-ASCII text would be stripped.
  const auto isC0OrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && isC0OrSpace(input.front())) input.remove_prefix(1);
  while (!input.empty() && isC0OrSpace(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return text::sanitiseUtf8(out);
}

}  // namespace

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  std::optional<Record> baseRecord;
  if (base) baseRecord = UrlBuilder::record(*base);
  // The parser keeps only a pointer to baseRecord, so that local has to live until run() has
  // returned.
  Parser parser(preprocess(input), baseRecord ? &*baseRecord : nullptr);
  auto record = parser.run();
  if (!record) return std::unexpected(record.error());
  return UrlBuilder::build(*record);
}

std::string Url::protocol() const { return href_.substr(0, schemeEnd_ + 1); }
std::string_view Url::scheme() const { return std::string_view(href_).substr(0, schemeEnd_); }
std::string_view Url::username() const {
  return std::string_view(href_).substr(usernameStart_, usernameEnd_ - usernameStart_);
}
std::string_view Url::password() const {
  return std::string_view(href_).substr(passwordStart_, passwordEnd_ - passwordStart_);
}
std::string_view Url::hostname() const { return std::string_view(href_).substr(hostStart_, hostEnd_ - hostStart_); }
std::string Url::host() const {
  std::string out(hostname());
  if (port_) {
    out.push_back(':');
    out += std::to_string(*port_);
  }
  return out;
}
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
std::string_view Url::pathname() const {
  // The path ends at whichever comes first of the query, the fragment and the end of the string.
  const std::uint32_t end = queryStart_ != npos      ? queryStart_
                            : fragmentStart_ != npos ? fragmentStart_
                                                     : static_cast<std::uint32_t>(href_.size());
  return std::string_view(href_).substr(pathStart_, end - pathStart_);
}
std::string Url::search() const {
  if (queryStart_ == npos) return {};
  const std::uint32_t end = fragmentStart_ != npos ? fragmentStart_ : static_cast<std::uint32_t>(href_.size());
  // A lone "?" yields an empty string here, although href() keeps it. hash() treats a lone "#" the
  // same way.
  return end - queryStart_ > 1 ? href_.substr(queryStart_, end - queryStart_) : std::string();
}
std::string Url::hash() const {
  if (fragmentStart_ == npos || fragmentStart_ + 1 == href_.size()) return {};
  return href_.substr(fragmentStart_);
}
bool Url::hasHost() const { return hasHost_; }
bool Url::isSpecial() const { return special_; }
std::optional<std::uint16_t> Url::portNumber() const { return port_; }

}  // namespace qm::url
