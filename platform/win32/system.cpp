// Win32 realisation of the system services of shell/system.hpp.
#include "shell/system.hpp"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/win32_common/executable_path.hpp"
#include "platform/win32_common/handles.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::sys {

std::expected<void, SystemError> fillRandom(std::span<std::uint8_t> out) {
  // ProcessPrng (bcryptprimitives.dll, Windows 10+) is the preferred source;
  // Wine 8 lacks it, so BCryptGenRandom with the system-preferred generator
  // is the documented fallback.
  using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
  static const ProcessPrngFn processPrng = [] {
    HMODULE module = LoadLibraryW(L"bcryptprimitives.dll");
    return module ? reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
                  : nullptr;
  }();
  if (processPrng != nullptr && processPrng(out.data(), out.size())) return {};
  const NTSTATUS status =
      BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return std::unexpected(SystemError{"BCryptGenRandom failed with status " + std::to_string(status)});
  return {};
}

std::expected<void, SystemError> runOnThreadWithStack(std::size_t stackBytes, std::function<void()> body) {
  auto entry = [](LPVOID arg) -> DWORD {
    (*static_cast<std::function<void()>*>(arg))();
    return 0;
  };
  HANDLE thread = CreateThread(nullptr, stackBytes, entry, &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return std::unexpected(SystemError{platform::win32::errorText(GetLastError())});
  const platform::win32::UniqueHandle owned(thread);
  WaitForSingleObject(owned.get(), INFINITE);
  return {};
}

void failFast(int failFastCode) {
  // __fastfail: MinGW has no intrinsic, so issue its documented x64 form,
  // int 0x29 with the code in ecx. It does not return on Windows 8 and later.
  asm volatile("int $0x29" : : "c"(static_cast<unsigned>(failFastCode)) : "memory");
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(failFastCode));
  for (;;) {}
}

void exitProcess(int exitCode) {
  // ExitProcess would first stop every other thread wherever it stands (the
  // updater's inside WinHTTP, say) and then run each library's detach code,
  // which can wait forever on a lock one of them held. What this process
  // must still write is its own buffered output; the system closes the rest.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  for (;;) {}
}

std::vector<std::string> commandLineArguments(int /*argc*/, char** /*argv*/) {
  // The wide command line, split by the usual Windows rules, keeps every
  // character that the ANSI argv would lose.
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  std::vector<std::string> arguments;
  if (!argv) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(platform::win32::toUtf8(argv.get()[i]));
  return arguments;
}

std::optional<std::string> currentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring buffer(size, L'\0');
  const DWORD written = GetCurrentDirectoryW(size, buffer.data());
  if (written == 0 || written >= size) return std::nullopt;
  buffer.resize(written);
  return platform::win32::toUtf8Strict(buffer);
}

std::expected<std::string, SystemError> executablePath() {
  auto path = platform::win32::executablePath();
  if (!path) return std::unexpected(SystemError{std::move(path.error())});
  return platform::win32::toUtf8(*path);
}

// Large pages on Windows need the SeLockMemoryPrivilege, which a user's
// process does not hold.
void adviseHugePages(std::span<std::uint8_t>) {}

namespace {

std::mutex identityMutex;
std::optional<std::string> identity;

}  // namespace

std::expected<void, SystemError> setApplicationIdentity(const std::string& identifier) {
  {
    std::lock_guard lock(identityMutex);
    identity = identifier;
  }
  const HRESULT result = SetCurrentProcessExplicitAppUserModelID(platform::win32::toWide(identifier).c_str());
  if (FAILED(result)) {
    return std::unexpected(SystemError{"cannot set the AppUserModelID: " +
                                       platform::win32::errorText(static_cast<unsigned long>(result))});
  }
  return {};
}

std::optional<std::string> applicationIdentity() {
  std::lock_guard lock(identityMutex);
  return identity;
}

std::optional<std::string> environmentVariable(const std::string& name) {
  const std::wstring wideName = platform::win32::toWide(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string{};
  }
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(written);
  return platform::win32::toUtf8Strict(value);
}

}  // namespace qm::sys
