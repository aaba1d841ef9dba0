// Percent-encoding per the URL Standard, section 1.3.
#pragma once

#include <string>
#include <string_view>

namespace qm::url {

// The Standard's percent-encode sets, each a superset of the one before.
enum class EncodeSet {
  c0Control,
  fragment,
  query,
  specialQuery,
  path,
  userinfo,
};

[[nodiscard]] bool inEncodeSet(unsigned char byte, EncodeSet set);

// Appends the UTF-8 text with every byte in the set percent-encoded. Bytes
// of non-ASCII code points are in every set, so UTF-8 percent-encoding a
// code point is percent-encoding each of its bytes.
void appendPercentEncoded(std::string& out, std::string_view utf8, EncodeSet set);

// "percent-decode": %XX with two hex digits becomes the byte; any other '%'
// stays as it is.
[[nodiscard]] std::string percentDecode(std::string_view text);

}  // namespace qm::url
