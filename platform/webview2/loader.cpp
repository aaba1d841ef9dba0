#include "platform/webview2/loader.hpp"

#include <filesystem>

#include "platform/webview2/co_task_string.hpp"
#include "platform/win32_common/text.hpp"
#include "shell/system.hpp"

namespace qm::platform::webview2 {

namespace {
template <typename Fn>
Fn exportOf(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}  // namespace

std::expected<Loader, std::string> Loader::loadBesideExecutable() {
  auto exe = sys::executablePath();
  if (!exe) return std::unexpected("cannot locate the executable: " + exe.error().message);
  const std::filesystem::path path = exe->parent_path() / loaderFileName;
  // A full path, and the library's own dependencies from its folder and
  // System32 only.
  HMODULE raw = LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (raw == nullptr) {
    return std::unexpected("cannot load " + win32::toUtf8(path.native()) + ": " + win32::errorText(GetLastError()));
  }
  win32::UniqueModule module(raw);
  auto create = exportOf<CreateCoreWebView2EnvironmentWithOptionsFn>(raw, createEnvironmentExport);
  auto version = exportOf<GetAvailableCoreWebView2BrowserVersionStringFn>(raw, browserVersionExport);
  if (create == nullptr || version == nullptr) return std::unexpected(win32::toUtf8(path.native()) + " is not a WebView2 loader");
  return Loader(std::move(module), create, version);
}

std::optional<std::wstring> Loader::availableBrowserVersion() const {
  LPWSTR version = nullptr;
  const HRESULT result = version_(nullptr, &version);
  std::wstring text = takeCoTaskString(version);
  // Some loader versions answer S_OK with no string when nothing is found.
  if (FAILED(result) || text.empty()) return std::nullopt;
  return text;
}

HRESULT Loader::createEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  return create_(browserFolder, userDataFolder, options, handler);
}

}  // namespace qm::platform::webview2
