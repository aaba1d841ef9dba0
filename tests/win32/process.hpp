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

// A stand-in runtime registered in the prefix's registry as the Evergreen
// runtime registers itself (32-bit view), removed again when this ends.
class RuntimeRegistration {
 public:
  // root: HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
  RuntimeRegistration(HKEY root, const std::filesystem::path& folder);
  RuntimeRegistration(const RuntimeRegistration&) = delete;
  RuntimeRegistration& operator=(const RuntimeRegistration&) = delete;
  ~RuntimeRegistration();
  [[nodiscard]] bool registered() const { return registered_; }

 private:
  HKEY root_;
  bool registered_ = false;
};

// A runtime folder `parent\name` holding, unless `withLibrary` is false, the
// stand-in client library where the runtime keeps its own.
std::filesystem::path makeRuntimeFolder(const std::filesystem::path& parent, const std::wstring& name,
                                        bool withLibrary = true);
std::vector<std::string> readLines(const std::filesystem::path& path);

}  // namespace qm::testing
