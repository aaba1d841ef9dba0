/*
 * Runs a program as a child process with its output sent to files, and hands back the exit code,
 * the text and whether it timed out. The child inherits this process's environment, which is
 * changed just for the launch and then put back. A watcher can run on a second thread meanwhile;
 * watchForDialog ends when the process does, so the process is waited for before the thread is
 * joined. The registry objects write in their constructors and delete in their destructors, so
 * they must outlive the run that is to see them.
 */
#include "process.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace qm::testing {

namespace {

// The TRUE makes the handle inheritable, without which the child could not write to it. An
// existing file is emptied.
HANDLE inheritableFile(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// A null module means the running executable, so test files are found whatever the current
// directory is.
std::filesystem::path testDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

// The process id keeps test programs that run at once apart: "qm-new-window" in process 1234
// becomes "qm-new-window-1234". A second call with the same name in one process empties the folder
// again.
std::filesystem::path freshTemporaryFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  auto folder = std::filesystem::path(temp) / (name + L"-" + std::to_wstring(GetCurrentProcessId()));
  removeQuietly(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void removeQuietly(const std::filesystem::path& path) {
  // Passing an error code selects the overload that reports file system errors there and does not
  // throw them.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Binary mode keeps line endings as written. A file that cannot be opened reads as empty text.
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
  // The callback is a plain function pointer and cannot capture, so the search travels through the
  // LPARAM. EnumWindows returns only after the last callback, which keeps the pointer and the
  // className reference valid.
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

// Accepts both kinds of line ending and keeps empty lines: "a\r\n\r\nb\n" gives "a", "" and "b",
// with no extra entry for the final line break.
std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::wstring localAppData() {
  PWSTR path = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  std::wstring text = path != nullptr ? path : L"";
  // The buffer is to be freed whether or not the lookup succeeded, and freeing null does nothing.
  // A failed lookup gives an empty string.
  CoTaskMemFree(path);
  return text;
}

namespace {

// Sends the messages itself because GetWindowTextW cannot read the text of a control in another
// process. The call waits for that window's thread to answer.
std::string windowText(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // One character more than the length, for the terminator that WM_GETTEXT writes; the resize
  // below drops it again.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  // The first conversion only measures the UTF-8 size. The length is passed explicitly, so no
  // terminator is counted.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Creates the key if it is missing. The view picks the 32-bit or default registry, and size counts
// bytes, including the terminator for strings.
bool setValue(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& name, DWORD type, const void* data,
              DWORD size) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const bool set = RegSetValueExW(opened, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return set;
}

}  // namespace

void watchForDialog(DWORD processId, DialogSeen& seen) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  // The wait is both the pause between polls and the exit test. If the process could not be
  // opened, the wait fails at once and the loop ends.
  while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    // Task dialogs are dialog-class windows (#32770).
    const auto dialogs = topLevelWindows(processId, L"#32770");
    const auto shown = std::find_if(dialogs.begin(), dialogs.end(), [](HWND w) { return IsWindowVisible(w); });
    if (shown == dialogs.end()) continue;
    const HWND dialog = *shown;
    // Only the first dialog finds the count at 0 and has its texts recorded; later ones are just
    // counted. Only the count is atomic, so the title and texts are to be read after the watcher
    // has ended.
    if (seen.count++ == 0) {
      seen.title = windowText(dialog);
      EnumChildWindows(
          dialog,
          [](HWND child, LPARAM param) -> BOOL {
            auto* texts = reinterpret_cast<std::vector<std::string>*>(param);
            if (auto text = windowText(child); !text.empty()) texts->push_back(text);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&seen.texts));
    }
    // Posted, so this thread does not wait for the dialog. The pause gives it time to close, as
    // the next poll would otherwise count it again.
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    Sleep(500);
  }
  CloseHandle(process);
}

const char* const missingRuntimeDialogText =
    "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
    "<a href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</a>\n\n"
    "You may have it installed on another user account, but it is not available for this one.\n";

RuntimeRegistration::RuntimeRegistration(HKEY root, const std::filesystem::path& folder, const wchar_t* channel)
    : root_(root), key_(std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel) {
  const std::wstring value = folder.wstring();
  // The size includes the terminator: a path of 5 characters takes (5 + 1) * 2 = 12 bytes.
  registered_ = setValue(root, key_, KEY_WOW64_32KEY, L"EBWebView", REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Removes the key with all its values, and has to name the same 32-bit view as the constructor to
// reach it.
RuntimeRegistration::~RuntimeRegistration() { RegDeleteKeyExW(root_, key_.c_str(), KEY_WOW64_32KEY, 0); }

PolicySetting::PolicySetting(HKEY root, const std::wstring& policy, const std::wstring& name, const std::wstring& data)
    : root_(root), key_(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\" + policy), name_(name) {
  set_ = setValue(root, key_, 0, name, REG_SZ, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

PolicySetting::PolicySetting(HKEY root, const std::wstring& policy, const std::wstring& name, DWORD data)
    : root_(root), key_(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\" + policy), name_(name) {
  set_ = setValue(root, key_, 0, name, REG_DWORD, &data, sizeof data);
}

// Deletes just the one value and leaves the key, so another setting under the same policy is not
// disturbed.
PolicySetting::~PolicySetting() { RegDeleteKeyValueW(root_, key_.c_str(), name_.c_str()); }

std::filesystem::path makeRuntimeFolder(const std::filesystem::path& parent, const std::wstring& name,
                                        bool withLibrary) {
  const auto folder = parent / name;
  const auto libraryFolder = folder / L"EBWebView" / L"x64";
  std::filesystem::create_directories(libraryFolder);
  // Without the library the folder tree still exists, which gives a runtime folder that has no
  // client to load.
  if (withLibrary) {
    std::filesystem::copy_file(testDirectory() / L"stand_in_client" / L"EmbeddedBrowserWebView.dll",
                               libraryFolder / L"EmbeddedBrowserWebView.dll");
  }
  return folder;
}

ProcessResult runProcess(const std::filesystem::path& exe, const std::vector<std::wstring>& args,
                         const ProcessOptions& options) {
  // Numbered, so that a program started while another runs has its own.
  static std::atomic<unsigned> launches{0};
  // The first launch of Quillmere.exe by process 1234 uses "qm-process-Quillmere-1-1234".
  const auto outputs = freshTemporaryFolder(L"qm-process-" + exe.stem().wstring() + L"-" + std::to_wstring(++launches));
  HANDLE out = inheritableFile(outputs / L"out.txt");
  HANDLE err = inheritableFile(outputs / L"err.txt");

  std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
  // Arguments are quoted but not escaped, so they must not contain quotes or end in a backslash.
  for (const auto& arg : args) commandLine += L" \"" + arg + L"\"";

  std::vector<std::pair<std::wstring, std::wstring>> previous;
  for (const auto& [name, value] : options.environment) {
    wchar_t old[4096] = {};
    const DWORD size = GetEnvironmentVariableW(name.c_str(), old, 4096);
    // A variable that was unset is saved as an empty string, which the restore below turns back
    // into unset.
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
  const auto directory = options.workingDirectory.empty() ? exe.parent_path() : options.workingDirectory;
  // The command line is passed as a writable buffer because CreateProcessW may modify it. TRUE
  // lets the child inherit the two output handles, and the null environment gives it a copy of
  // this process's variables.
  const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      directory.c_str(), &startup, &process);
  // The child has its own copy by now, so the variables can be put back while it runs.
  for (const auto& [name, value] : previous) {
    SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
  CloseHandle(out);
  CloseHandle(err);

  ProcessResult result;
  if (!started) {
    // A failed launch is returned as a result with exit code 4294967295, and no watcher is
    // started.
    result.exitCode = static_cast<DWORD>(-1);
    result.err = "CreateProcessW failed with " + std::to_string(GetLastError());
    return result;
  }
  std::thread watcher;
  if (options.watcher) watcher = std::thread(options.watcher, process.dwProcessId);
  if (WaitForSingleObject(process.hProcess, options.timeoutMs) == WAIT_TIMEOUT) {
    result.timedOut = true;
    // A program that runs too long ends with exit code 99. Termination is asynchronous, so the
    // second wait makes sure it is over before its output is read.
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  // The process handle stays open until the watcher is done, so the process id cannot be reused
  // while the watcher still looks for it.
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
