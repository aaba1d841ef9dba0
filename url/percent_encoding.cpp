#include "url/percent_encoding.hpp"

#include "text/ascii.hpp"
#include "text/percent_encoding.hpp"

namespace qm::url {

bool inEncodeSet(unsigned char b, EncodeSet set) {
  // C0 control percent-encode set: C0 controls and everything above U+007E.
  if (b < 0x20 || b > 0x7E) return true;
  if (set == EncodeSet::c0Control) return false;
  if (set == EncodeSet::fragment) return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
  // The query set; the special-query set adds the apostrophe.
  const bool query = b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
  if (set == EncodeSet::query) return query;
  if (set == EncodeSet::specialQuery) return query || b == '\'';
  // The path set adds ? ` { }. The Standard has since added ^ as well; the
  // browsers' parsers (and Node's) keep it literal, so we do too.
  const bool path = query || b == '?' || b == '`' || b == '{' || b == '}';
  if (set == EncodeSet::path) return path;
  return path || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || b == '[' || b == '\\' || b == ']' ||
         b == '^' || b == '|';
}

void appendPercentEncoded(std::string& out, std::string_view utf8, EncodeSet set) {
  text::appendPercentEncoded(out, utf8, [set](unsigned char b) { return inEncodeSet(b, set); });
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && text::isAsciiHexDigit(text[i + 1]) &&
        text::isAsciiHexDigit(text[i + 2])) {
      out.push_back(static_cast<char>(text::asciiHexValue(text[i + 1]) * 16 + text::asciiHexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace qm::url
