// UTF-8 <-> UTF-16 for Win32 calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::platform::win32 {

// Invalid input is replaced with U+FFFD.
[[nodiscard]] std::wstring toWide(std::string_view utf8);
[[nodiscard]] std::string toUtf8(std::wstring_view utf16);
// Nothing when the UTF-16 text holds unpaired surrogates.
[[nodiscard]] std::optional<std::string> toUtf8Strict(std::wstring_view utf16);
// Text of a Win32 error code, as FormatMessageW gives it, plus the code.
[[nodiscard]] std::string errorText(unsigned long code);

}  // namespace qm::platform::win32
