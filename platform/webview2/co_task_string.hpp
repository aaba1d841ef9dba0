// Strings that cross the WebView2 interfaces are allocated with
// CoTaskMemAlloc; the receiver frees them.
#pragma once

// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <cstring>
#include <string>
#include <string_view>

namespace qm::platform::webview2 {

// Copies and frees a string the callee allocated; null gives "".
[[nodiscard]] inline std::wstring takeCoTaskString(LPWSTR text) {
  if (text == nullptr) return {};
  std::wstring copy(text);
  CoTaskMemFree(text);
  return copy;
}

// A copy for an out-parameter, owned by the caller; null when out of memory.
[[nodiscard]] inline LPWSTR newCoTaskString(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
  out[text.size()] = L'\0';
  return out;
}

}  // namespace qm::platform::webview2
