// Win32 realisation of shell/profile_files.hpp.
#include "shell/profile_files.hpp"

// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "platform/webview2/co_task_string.hpp"
#include "platform/win32_common/handles.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::sys {
namespace {

using platform::win32::errorText;
using platform::win32::toUtf8;
using platform::win32::toWide;
using platform::win32::UniqueHandle;

// The error code comes in as a value, so callers read GetLastError before any further call can
// overwrite it.
std::unexpected<SystemError> failure(std::string_view what, const std::string& path, DWORD error) {
  return std::unexpected(SystemError{std::string(what) + " " + path + ": " + errorText(error)});
}

}  // namespace

std::expected<std::string, SystemError> profileFolderPath(std::string_view name) {
  // The name must be a single path component: separators, a colon or a dot name could lead outside
  // Local AppData.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string_view::npos) {
    return std::unexpected(SystemError{"invalid profile folder name '" + std::string(name) + "'"});
  }
  PWSTR localAppData = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData);
  // The caller frees the buffer whether the call succeeds or not.
  const std::wstring base = platform::webview2::takeCoTaskString(localAppData);
  if (FAILED(found) || base.empty()) return std::unexpected(SystemError{"Local AppData cannot be resolved"});
  return toUtf8(base) + "\\" + std::string(name);
}

// A missing file or folder gives an empty optional, not an error, while an existing empty file
// gives an empty string.
std::expected<std::optional<std::string>, SystemError> readSmallFile(const std::string& path, std::size_t maxBytes) {
  UniqueHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::optional<std::string>{};
    return failure("cannot open", path, error);
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return failure("cannot read", path, GetLastError());
  // Checked before the buffer is allocated. The limit is inclusive: with maxBytes 100, a file of
  // 100 bytes is read and one of 101 is refused.
  if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    return std::unexpected(SystemError{path + " is larger than " + std::to_string(maxBytes) + " bytes"});
  }
  std::string contents(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < contents.size()) {
    DWORD got = 0;
    // A read may deliver less than asked, so each pass continues at done with what is left.
    if (!ReadFile(file.get(), contents.data() + done, static_cast<DWORD>(contents.size() - done), &got, nullptr)) {
      return failure("cannot read", path, GetLastError());
    }
    if (got == 0) break;  // the file shrank while it was read
    done += got;
  }
  // Drops the zero filler that remains when the file ended early.
  contents.resize(done);
  return std::optional(std::move(contents));
}

// Writes everything to a neighbouring ".new" file and renames it over the target, so a failure
// before the rename leaves the old contents in place. The folder must already exist.
std::expected<void, SystemError> replaceFile(const std::string& path, std::string_view contents) {
  const std::string temporary = path + ".new";
  const std::wstring wideTemporary = toWide(temporary);
  // CREATE_ALWAYS empties a leftover from an interrupted run; share mode 0 makes a second writer
  // fail here while this one has the file open.
  UniqueHandle file(
      CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failure("cannot create", temporary, GetLastError());
  // The handle is closed first because a file opened without sharing cannot be deleted while open.
  // The caller's error is already saved, so neither call here can change it.
  const auto abandon = [&](std::string_view what, DWORD error) {
    file.reset();
    DeleteFileW(wideTemporary.c_str());
    return failure(what, temporary, error);
  };
  std::size_t written = 0;
  while (written < contents.size()) {
    DWORD put = 0;
    if (!WriteFile(file.get(), contents.data() + written, static_cast<DWORD>(contents.size() - written), &put,
                   nullptr)) {
      return abandon("cannot write", GetLastError());
    }
    written += put;
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  if (!FlushFileBuffers(file.get())) return abandon("cannot flush", GetLastError());
  // Closed explicitly because the unshared handle would block the rename, and so that a failed
  // close is reported.
  if (!file.close()) return abandon("cannot close", GetLastError());
  if (!MoveFileExW(wideTemporary.c_str(), toWide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return abandon("cannot rename", GetLastError());
  }
  return {};
}

}  // namespace qm::sys
