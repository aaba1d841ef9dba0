// UTF-8 decoding and encoding for the URL parser and IDNA.
#pragma once

#include <string>
#include <string_view>

namespace qm::url {

// Decodes UTF-8; every ill-formed sequence becomes U+FFFD, as the Standard's
// "UTF-8 decode without BOM" and JavaScript's USVString conversion do. A
// leading byte order mark is kept (it is a code point like any other here).
[[nodiscard]] std::u32string decodeUtf8(std::string_view text);

void appendUtf8(std::string& out, char32_t codePoint);
[[nodiscard]] std::string encodeUtf8(std::u32string_view text);

// The same text with ill-formed sequences replaced by U+FFFD.
[[nodiscard]] std::string sanitiseUtf8(std::string_view text);

}  // namespace qm::url
