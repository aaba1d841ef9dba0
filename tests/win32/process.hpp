// Starting a Windows program from a test and collecting what it wrote.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qm::testing {

struct ProcessResult {
  DWORD exitCode = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::vector<std::pair<std::wstring, std::wstring>> environment;  // added to this process's
  // Runs on a thread of the test while the program runs, with its process id.
  std::function<void(DWORD processId)> watcher;
  DWORD timeoutMs = 60000;
  std::filesystem::path workingDirectory;  // the executable's folder when empty
};

ProcessResult runProcess(const std::filesystem::path& exe, const std::vector<std::wstring>& args,
                         const ProcessOptions& options = {});

// The folder of the running test executable.
std::filesystem::path testDirectory();

// A fresh, empty folder under the temporary folder.
std::filesystem::path freshTemporaryFolder(const std::wstring& name);

// Removes a file or folder tree; what cannot be removed stays.
void removeQuietly(const std::filesystem::path& path);

// The top-level windows of one process that are of the window class.
std::vector<HWND> topLevelWindows(DWORD processId, const std::wstring& className);

std::string readFile(const std::filesystem::path& path);

// The current user's Local AppData folder.
std::wstring localAppData();

// What a watcher saw of a program's task dialogs: how many it dismissed, and
// the title and texts of the first.
struct DialogSeen {
  std::atomic<int> count{0};
  std::string title;
  std::vector<std::string> texts;
};
// Until the process ends: records each visible task dialog and dismisses it.
void watchForDialog(DWORD processId, DialogSeen& seen);

// The text of the missing-runtime dialog, with its link markup.
extern const char* const missingRuntimeDialogText;

// The EdgeUpdate application GUIDs of the WebView2 Runtime and of Edge's
// Beta, Dev and Canary channels.
inline constexpr const wchar_t* stableChannel = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* betaChannel = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
inline constexpr const wchar_t* devChannel = L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
inline constexpr const wchar_t* canaryChannel = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// A stand-in runtime registered in the prefix's registry as a WebView2
// channel registers itself (32-bit view), removed again when this ends.
class RuntimeRegistration {
 public:
  // root: HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
  RuntimeRegistration(HKEY root, const std::filesystem::path& folder, const wchar_t* channel = stableChannel);
  RuntimeRegistration(const RuntimeRegistration&) = delete;
  RuntimeRegistration& operator=(const RuntimeRegistration&) = delete;
  ~RuntimeRegistration();
  [[nodiscard]] bool registered() const { return registered_; }

 private:
  HKEY root_;
  std::wstring key_;
  bool registered_ = false;
};

// A WebView2 policy value (Software\Policies\Microsoft\Edge\WebView2\<policy>,
// value `name`) set in the prefix's registry, removed again when this ends.
class PolicySetting {
 public:
  PolicySetting(HKEY root, const std::wstring& policy, const std::wstring& name, const std::wstring& data);
  PolicySetting(HKEY root, const std::wstring& policy, const std::wstring& name, DWORD data);
  PolicySetting(const PolicySetting&) = delete;
  PolicySetting& operator=(const PolicySetting&) = delete;
  ~PolicySetting();
  [[nodiscard]] bool set() const { return set_; }

 private:
  HKEY root_;
  std::wstring key_;
  std::wstring name_;
  bool set_ = false;
};

// A runtime folder `parent\name` holding, unless `withLibrary` is false, the
// stand-in client library where the runtime keeps its own.
std::filesystem::path makeRuntimeFolder(const std::filesystem::path& parent, const std::wstring& name,
                                        bool withLibrary = true);
std::vector<std::string> readLines(const std::filesystem::path& path);

}  // namespace qm::testing
