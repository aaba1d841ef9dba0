/*
 * Reads small files whole and replaces them by way of a temporary neighbour, so a failed write
 * leaves the old content in place. Reading reports any failure as nothing; replacing returns the
 * system's text.
 */
#include "platform/win32_common/profile_file.hpp"

#include <windows.h>

#include "platform/win32_common/handles.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::platform::win32 {

namespace {

constexpr DWORD largestProfileFile = 64 * 1024;

}  // namespace

std::optional<std::string> readProfileFile(const std::wstring& file) {
  UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return std::nullopt;
  LARGE_INTEGER size{};
  // Exactly 65536 bytes still pass; one more is refused before memory is set aside.
  if (!GetFileSizeEx(handle.get(), &size) || size.QuadPart > largestProfileFile) return std::nullopt;
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  // An empty file skips the read and gives an empty string, distinct from nothing. A short read
  // counts as failure.
  if (!text.empty() &&
      (!ReadFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr) || read != text.size())) {
    return std::nullopt;
  }
  return text;
}

std::expected<void, std::string> replaceProfileFile(const std::wstring& file, std::string_view text) {
  const std::wstring temporary = file + L".new";
  const auto failed = [&file](DWORD error) {
    return std::unexpected("cannot write " + toUtf8(file) + ": " + errorText(error));
  };
  {
    UniqueHandle handle(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return failed(GetLastError());
    DWORD written = 0;
    if (!WriteFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(handle.get())) {
      // Kept before the clean-up calls, which may overwrite the last error.
      const DWORD error = GetLastError();
      // Opened without sharing, the file could not be deleted while this handle is open. The
      // enclosing block likewise closes it before the move.
      handle.reset();
      DeleteFileW(temporary.c_str());
      return failed(error);
    }
  }
  if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return failed(error);
  }
  return {};
}

}  // namespace qm::platform::win32
