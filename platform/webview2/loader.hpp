// WebView2Loader.dll, loaded at run time from the executable's own folder
// only, so no other folder on the search path can supply it.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/webview2/webview2_interfaces.hpp"
#include "platform/win32_common/handles.hpp"

namespace qm::platform::webview2 {

inline constexpr const wchar_t* loaderFileName = L"WebView2Loader.dll";

class Loader {
 public:
  // Fails when the library beside the executable is missing or lacks an export.
  [[nodiscard]] static std::expected<Loader, std::string> loadBesideExecutable();

  // The version of a runtime available to this user, with no browser folder;
  // nothing when none is installed.
  [[nodiscard]] std::optional<std::wstring> availableBrowserVersion() const;

  [[nodiscard]] HRESULT createEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                                          ICoreWebView2EnvironmentOptions* options,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  Loader(win32::UniqueModule module, CreateCoreWebView2EnvironmentWithOptionsFn create,
         GetAvailableCoreWebView2BrowserVersionStringFn version)
      : module_(std::move(module)), create_(create), version_(version) {}

  win32::UniqueModule module_;
  CreateCoreWebView2EnvironmentWithOptionsFn create_;
  GetAvailableCoreWebView2BrowserVersionStringFn version_;
};

}  // namespace qm::platform::webview2
