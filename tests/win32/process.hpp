// Starting a Windows program from a test and collecting what it wrote.
#pragma once

#include <windows.h>

#include <filesystem>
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
std::vector<std::string> readLines(const std::filesystem::path& path);

}  // namespace qm::testing
