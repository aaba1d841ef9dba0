/*
 * Converts text between UTF-8 and UTF-16 with the Win32 calls and words system error codes. Each
 * conversion asks the system for the size first, then fills a string of exactly that size. Both
 * UTF-8 functions go through convert and differ in the flags they pass and in what a failure
 * becomes.
 */
#include "platform/win32_common/text.hpp"

#include <windows.h>

namespace qm::platform::win32 {

std::wstring toWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

namespace {
std::optional<std::string> convert(std::wstring_view utf16, DWORD flags) {
  // The API fails on a zero length, so empty input must return before the size test, which would
  // report it as invalid.
  if (utf16.empty()) return std::string{};
  const int size =
      WideCharToMultiByte(CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()), out.data(), size, nullptr, nullptr);
  return out;
}
}  // namespace

std::string toUtf8(std::wstring_view utf16) { return convert(utf16, 0).value_or(std::string{}); }

std::optional<std::string> toUtf8Strict(std::wstring_view utf16) { return convert(utf16, WC_ERR_INVALID_CHARS); }

std::string errorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  // With no message for the code, text stays empty and the result is only the " (os error N)"
  // suffix.
  if (length != 0 && buffer != nullptr) {
    text = toUtf8(std::wstring_view(buffer, length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  // FormatMessageW allocated this buffer, so it is released here; LocalFree accepts null.
  LocalFree(buffer);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace qm::platform::win32
