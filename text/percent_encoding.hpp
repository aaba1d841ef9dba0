// Percent-encoding (RFC 3986, section 2.1): the one loop every caller shares;
// each caller keeps its own set of bytes to encode.
#pragma once

#include <string>
#include <string_view>

namespace qm::text {

// Appends the bytes, each one inSet picks written as '%' and two upper-case
// hex digits.
template <typename InSet>
void appendPercentEncoded(std::string& out, std::string_view bytes, InSet inSet) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!inSet(byte)) {
      out.push_back(c);
      continue;
    }
    out.push_back('%');
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0xF]);
  }
}

template <typename InSet>
[[nodiscard]] std::string percentEncoded(std::string_view bytes, InSet inSet) {
  std::string out;
  out.reserve(bytes.size());
  appendPercentEncoded(out, bytes, inSet);
  return out;
}

}  // namespace qm::text
