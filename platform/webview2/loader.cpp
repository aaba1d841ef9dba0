#include "platform/webview2/loader.hpp"

// clang-format off
#include <windows.h>
#include <winver.h>
// clang-format on

#include <cwchar>
#include <vector>

#include "platform/webview2/co_task_string.hpp"
#include "platform/win32_common/executable_path.hpp"
#include "platform/win32_common/text.hpp"
#include "shell/system.hpp"

namespace qm::platform::webview2 {

namespace {

template <typename Fn>
Fn exportOf(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The relative path inside folder, joined the way std::filesystem's
// operator/ joins it.
std::wstring joinPath(std::wstring_view folder, std::wstring_view relative) {
  std::wstring joined(folder);
  const bool bareDrive = folder.size() == 2 && folder[1] == L':';
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/' && !bareDrive) joined += L'\\';
  joined += relative;
  return joined;
}

// The executable's folder, with its separator.
std::expected<std::wstring, std::string> executableFolder() {
  auto exe = win32::executablePath();
  if (!exe) return std::unexpected("cannot locate the executable: " + exe.error());
  exe->resize(exe->find_last_of(L"\\/") + 1);
  return std::move(*exe);
}

// A full path, and the library's own dependencies from its folder and
// System32 only.
std::expected<win32::UniqueModule, std::string> loadLibraryAt(const std::wstring& path) {
  HMODULE raw = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (raw == nullptr) {
    return std::unexpected("cannot load " + win32::toUtf8(path) + ": " + win32::errorText(GetLastError()));
  }
  return win32::UniqueModule(raw);
}

std::optional<std::wstring> registeredFolder(HKEY root) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, runtimeClientStateKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const win32::UniqueRegistryKey key(opened);
  DWORD size = 0;
  if (RegGetValueW(key.get(), nullptr, runtimeFolderValue, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring folder(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(folder.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, runtimeFolderValue, RRF_RT_REG_SZ, nullptr, folder.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  folder.resize(std::wcslen(folder.c_str()));
  if (folder.empty()) return std::nullopt;
  return folder;
}

// The file version of a library ("143.0.3650.58"), for a fixed-version
// runtime whose folder is not named by its version.
std::optional<std::wstring> fileVersionOf(const std::wstring& library) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(library.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> data(size);
  if (!GetFileVersionInfoW(library.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
         L"." + std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionLS));
}

struct RuntimeFolder {
  std::wstring folder;
  int runtimeType;
  std::string origin;  // for the error text
};

}  // namespace

std::optional<unsigned> runtimeBuild(std::wstring_view version) {
  unsigned parts[4] = {};
  std::size_t index = 0;
  std::size_t digits = 0;
  for (const wchar_t c : version) {
    if (c == L'.') {
      if (digits == 0 || ++index == 4) return std::nullopt;
      digits = 0;
      continue;
    }
    if (c < L'0' || c > L'9' || ++digits > 9) return std::nullopt;
    parts[index] = parts[index] * 10 + static_cast<unsigned>(c - L'0');
  }
  if (index != 3 || digits == 0) return std::nullopt;
  return parts[2];
}

std::wstring lastFolderComponent(std::wstring_view folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.remove_suffix(1);
  const auto separator = folder.find_last_of(L"\\/");
  return std::wstring(separator == std::wstring_view::npos ? folder : folder.substr(separator + 1));
}

std::expected<Loader, std::string> Loader::find() {
  auto folder = executableFolder();
  if (!folder) return std::unexpected(folder.error());
  if (GetFileAttributesW((*folder + loaderFileName).c_str()) != INVALID_FILE_ATTRIBUTES) return loadBesideExecutable();
  return loadInstalledRuntime();
}

std::expected<Loader, std::string> Loader::loadBesideExecutable() {
  auto folder = executableFolder();
  if (!folder) return std::unexpected(folder.error());
  const std::wstring path = *folder + loaderFileName;
  auto module = loadLibraryAt(path);
  if (!module) return std::unexpected(module.error());
  Loader loader;
  loader.create_ = exportOf<CreateCoreWebView2EnvironmentWithOptionsFn>(module->get(), createEnvironmentExport);
  loader.version_ = exportOf<GetAvailableCoreWebView2BrowserVersionStringFn>(module->get(), browserVersionExport);
  if (loader.create_ == nullptr || loader.version_ == nullptr) {
    return std::unexpected(win32::toUtf8(path) + " is not a WebView2 loader");
  }
  loader.module_ = std::move(*module);
  return loader;
}

std::expected<Loader, std::string> Loader::loadInstalledRuntime() {
  std::vector<RuntimeFolder> candidates;
  // An administrator's choice of runtime is the only one tried.
  if (auto variable = sys::environmentVariable(browserFolderVariable); variable && !variable->empty()) {
    candidates.push_back({win32::toWide(*variable), fixedVersionRuntimeType, browserFolderVariable});
  } else {
    if (auto folder = registeredFolder(HKEY_LOCAL_MACHINE)) {
      candidates.push_back({std::move(*folder), installedRuntimeType, "the machine's registration"});
    }
    if (auto folder = registeredFolder(HKEY_CURRENT_USER)) {
      candidates.push_back({std::move(*folder), installedRuntimeType, "the user's registration"});
    }
  }
  if (candidates.empty()) return std::unexpected("no WebView2 runtime is registered");

  std::string reasons;
  for (const auto& candidate : candidates) {
    const std::wstring library = joinPath(candidate.folder, clientLibraryPath);
    const std::string where = candidate.origin + " (" + win32::toUtf8(candidate.folder) + ")";
    auto fail = [&](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + where + ": " + reason; };
    std::wstring version = lastFolderComponent(candidate.folder);
    if (!runtimeBuild(version)) {
      auto fromFile = fileVersionOf(library);
      if (!fromFile) {
        fail("no runtime version");
        continue;
      }
      version = std::move(*fromFile);
    }
    if (const auto build = runtimeBuild(version); !build || *build < minimumRuntimeBuild) {
      fail("runtime " + win32::toUtf8(version) + " is older than build " + std::to_string(minimumRuntimeBuild));
      continue;
    }
    auto module = loadLibraryAt(library);
    if (!module) {
      fail(module.error());
      continue;
    }
    auto create = exportOf<CreateWebViewEnvironmentWithOptionsInternalFn>(module->get(), clientCreateEnvironmentExport);
    if (create == nullptr) {
      fail(win32::toUtf8(library) + " is not a WebView2 client library");
      continue;
    }
    Loader loader;
    loader.module_ = std::move(*module);
    loader.createInternal_ = create;
    loader.runtimeType_ = candidate.runtimeType;
    loader.runtimeVersion_ = std::move(version);
    return loader;
  }
  return std::unexpected(reasons);
}

std::optional<std::wstring> Loader::availableBrowserVersion() const {
  if (createInternal_ != nullptr) return runtimeVersion_;
  LPWSTR version = nullptr;
  const HRESULT result = version_(nullptr, &version);
  std::wstring text = takeCoTaskString(version);
  // Some loader versions answer S_OK with no string when nothing is found.
  if (FAILED(result) || text.empty()) return std::nullopt;
  return text;
}

HRESULT Loader::createEnvironment(PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  if (createInternal_ != nullptr) return createInternal_(TRUE, runtimeType_, userDataFolder, options, handler);
  return create_(nullptr, userDataFolder, options, handler);
}

}  // namespace qm::platform::webview2
