// A stand-in installer for the Win32 tests: writes the command line it was
// started with, as UTF-8, to the file named by QM_ECHO_FILE.
#include <windows.h>

#include <string>

int main() {
  wchar_t target[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"QM_ECHO_FILE", target, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  const std::wstring line = GetCommandLineW();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), size, nullptr, nullptr);
  // Written beside the target and renamed, so a reader never sees half of it.
  const std::wstring partial = std::wstring(target) + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || !MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return 4;
  return 0;
}
