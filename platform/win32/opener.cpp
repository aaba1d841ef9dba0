// Opening URLs on Windows: winebrowser under Wine, then the shell's open.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "platform/win32/opener_command_line.hpp"
#include "platform/win32_common/handles.hpp"
#include "platform/win32_common/text.hpp"
#include "shell/external_opener.hpp"

namespace qm::shell {
namespace {

using platform::win32::UniqueHandle;

constexpr DWORD handlerStartGraceMs = 500;

class Win32OpenerSystem : public OpenerSystem {
 public:
  OpenerPlatform platform() const override { return OpenerPlatform::windows; }

  bool environmentHas(std::string_view name) const override {
    const std::wstring wide = platform::win32::toWide(name);
    SetLastError(ERROR_SUCCESS);
    // An existing empty variable still needs one character for the terminator.
    return GetEnvironmentVariableW(wide.c_str(), nullptr, 0) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }

  std::expected<int, OpenError> runProcess(std::string_view program, std::string_view argument) override {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr));
    if (!nul.valid())
      return std::unexpected(OpenError{"cannot open NUL: " + platform::win32::errorText(GetLastError())});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.get();
    std::wstring commandLine = platform::win32::toWide(platform::win32::openerCommandLine(program, argument));
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
      return std::unexpected(
          OpenError{"cannot start " + std::string(program) + ": " + platform::win32::errorText(GetLastError())});
    }
    const UniqueHandle processHandle(process.hProcess);
    const UniqueHandle threadHandle(process.hThread);
    // Still running after the grace period: it started its handler and runs
    // it in the foreground (winebrowser hands over to xdg-open, which may).
    if (WaitForSingleObject(processHandle.get(), handlerStartGraceMs) == WAIT_TIMEOUT) return 0;
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(processHandle.get(), &exitCode)) {
      return std::unexpected(OpenError{"cannot read the exit code of " + std::string(program)});
    }
    return static_cast<int>(exitCode);
  }

  std::expected<void, OpenError> shellOpen(std::string_view url) override {
    const std::wstring wide = platform::win32::toWide(url);
    const auto result = ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The result is an HINSTANCE only for compatibility; above 32 is success.
    const auto code = reinterpret_cast<INT_PTR>(result);
    if (code > 32) return {};
    return std::unexpected(OpenError{"the shell could not open the URL (" + std::to_string(code) + ")"});
  }
};

}  // namespace

OpenerSystem& systemOpener() {
  static Win32OpenerSystem system;
  return system;
}

}  // namespace qm::shell
