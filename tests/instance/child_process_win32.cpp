/*
 * Runs a program through CreateProcessW and owns its process handle. start joins the arguments
 * into the single command line Windows takes, quoting where needed so that the child can split it
 * back into the same list. The handle stays open after the child ends and is closed by the
 * destructor, which first kills a child not yet seen to end.
 */
#include <windows.h>

#include "child_process.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::testing {

namespace {

// The quoting CommandLineToArgvW undoes: backslashes are literal unless they
// precede a quote.
std::wstring quoteArgument(const std::wstring& argument) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Doubled backslashes, plus one to escape the quote: a\"b becomes "a\\\"b".
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(*it);
  }
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace

void setEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(platform::win32::toWide(name).c_str(), platform::win32::toWide(value).c_str());
}

std::expected<ChildProcess, std::string> ChildProcess::start(const ChildOptions& options) {
  for (const auto& [name, value] : options.environment) setEnvironment(name, value);
  std::wstring commandLine;
  for (const auto& argument : options.arguments) {
    if (!commandLine.empty()) commandLine.push_back(L' ');
    commandLine += quoteArgument(platform::win32::toWide(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const std::wstring directory = options.workingDirectory.wstring();
  // CreateProcessW may write to the command line, hence data(); the null environment makes the
  // child inherit ours.
  if (!CreateProcessW(options.executable.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.c_str(), &startup, &process)) {
    return std::unexpected(platform::win32::errorText(GetLastError()));
  }
  CloseHandle(process.hThread);
  return ChildProcess(reinterpret_cast<std::intptr_t>(process.hProcess));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : native_(other.native_), ended_(other.ended_) {
  // Zero marks a moved-from object, whose destructor must not close the handle again.
  other.native_ = 0;
  other.ended_ = true;
}

ChildProcess::~ChildProcess() {
  if (native_ == 0) return;
  if (!ended_) {
    kill();
    (void)wait(std::chrono::seconds(10));
  }
  CloseHandle(reinterpret_cast<HANDLE>(native_));
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto handle = reinterpret_cast<HANDLE>(native_);
  if (WaitForSingleObject(handle, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(handle, &code);
  ended_ = true;
  return static_cast<int>(code);
}

void ChildProcess::kill() { TerminateProcess(reinterpret_cast<HANDLE>(native_), 137); }

}  // namespace qm::testing
