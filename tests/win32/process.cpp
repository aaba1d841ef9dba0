#include "process.hpp"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace qm::testing {

namespace {

HANDLE inheritableFile(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::filesystem::path testDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

std::filesystem::path freshTemporaryFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  auto folder = std::filesystem::path(temp) / (name + L"-" + std::to_wstring(GetCurrentProcessId()));
  removeQuietly(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<HWND> topLevelWindows(DWORD processId, const std::wstring& className) {
  struct Search {
    DWORD processId;
    const std::wstring& className;
    std::vector<HWND> found;
  } search{processId, className, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[256] = {};
        GetClassNameW(window, name, 256);
        if (owner == s->processId && s->className == name) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

ProcessResult runProcess(const std::filesystem::path& exe, const std::vector<std::wstring>& args,
                         const ProcessOptions& options) {
  // Numbered, so that a program started while another runs has its own.
  static std::atomic<unsigned> launches{0};
  const auto outputs =
      freshTemporaryFolder(L"qm-process-" + exe.stem().wstring() + L"-" + std::to_wstring(++launches));
  HANDLE out = inheritableFile(outputs / L"out.txt");
  HANDLE err = inheritableFile(outputs / L"err.txt");

  std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
  for (const auto& arg : args) commandLine += L" \"" + arg + L"\"";

  std::vector<std::pair<std::wstring, std::wstring>> previous;
  for (const auto& [name, value] : options.environment) {
    wchar_t old[4096] = {};
    const DWORD size = GetEnvironmentVariableW(name.c_str(), old, 4096);
    previous.emplace_back(name, size > 0 ? std::wstring(old, size) : std::wstring());
    SetEnvironmentVariableW(name.c_str(), value.c_str());
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      exe.parent_path().c_str(), &startup, &process);
  for (const auto& [name, value] : previous) {
    SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
  CloseHandle(out);
  CloseHandle(err);

  ProcessResult result;
  if (!started) {
    result.exitCode = static_cast<DWORD>(-1);
    result.err = "CreateProcessW failed with " + std::to_string(GetLastError());
    return result;
  }
  std::thread watcher;
  if (options.watcher) watcher = std::thread(options.watcher, process.dwProcessId);
  if (WaitForSingleObject(process.hProcess, options.timeoutMs) == WAIT_TIMEOUT) {
    result.timedOut = true;
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  if (watcher.joinable()) watcher.join();
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.out = readFile(outputs / L"out.txt");
  result.err = readFile(outputs / L"err.txt");
  removeQuietly(outputs);
  return result;
}

}  // namespace qm::testing
