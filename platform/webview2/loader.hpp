// Where the web view's environment comes from: WebView2Loader.dll when a
// maker ships it beside the executable (loaded from that folder only, so no
// other folder on the search path can supply it; it applies Microsoft's
// overrides itself), otherwise a runtime's own client library, found the way
// Microsoft's loader finds it, overrides included (runtime_lookup.hpp).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview2/runtime_lookup.hpp"
#include "platform/webview2/webview2_interfaces.hpp"
#include "platform/win32_common/handles.hpp"

namespace qm::platform::webview2 {

inline constexpr const wchar_t* loaderFileName = L"WebView2Loader.dll";

// Each channel registers its versioned folder under its ClientState key
// (runtime_lookup.hpp), per machine in HKLM and per user in HKCU, in the
// 32-bit registry view.
inline constexpr const wchar_t* runtimeFolderValue = L"EBWebView";
// The runtime's client library beneath its folder, and the export that
// creates an environment.
inline constexpr const wchar_t* clientLibraryPath = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
inline constexpr const char* clientCreateEnvironmentExport = "CreateWebViewEnvironmentWithOptionsInternal";
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDAPICALLTYPE*)(
    BOOL checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
// The runtime types the client library knows (runtime_lookup.hpp): an
// installed (Evergreen) runtime, or a fixed-version one in a folder of the
// host's or an administrator's choosing.

// A runtime build (the third number of its version) older than this lacks
// interfaces the adapter declares: ICoreWebView2Controller4 came with SDK
// 1.0.1185, and an SDK build needs a runtime of at least the same build.
// The interfaces that carry files dropped on the page (SDK 1.0.1774) are
// asked for when a drop arrives; an older runtime refuses such drops.
inline constexpr unsigned minimumRuntimeBuild = 1185;

// "143.0.3650.58" -> its third number; nothing unless it is four numbers.
[[nodiscard]] std::optional<unsigned> runtimeBuild(std::wstring_view version);
// The last component of a runtime folder, trailing separators ignored.
[[nodiscard]] std::wstring lastFolderComponent(std::wstring_view folder);

class Loader {
 public:
  // WebView2Loader.dll when it sits beside the executable, else the installed
  // runtime. Fails when neither is there, or the runtime is too old.
  [[nodiscard]] static std::expected<Loader, std::string> find();
  // Fails when the library beside the executable is missing or lacks an export.
  [[nodiscard]] static std::expected<Loader, std::string> loadBesideExecutable();
  // The first candidate of planRuntimeLookup (the overrides from the
  // environment and the WebView2 policies, else the channels' registrations)
  // whose folder holds the client library and whose version is recent
  // enough.
  [[nodiscard]] static std::expected<Loader, std::string> loadInstalledRuntime();

  // The version of a runtime available to this user; nothing when none is.
  [[nodiscard]] std::optional<std::wstring> availableBrowserVersion() const;

  // Starts creating an environment whose profile is `userDataFolder` (the
  // runtime's default when null), unless WEBVIEW2_USER_DATA_FOLDER or the
  // UserDataFolder policy names another; WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS
  // or the AdditionalBrowserArguments policy is appended to the options'
  // browser arguments (WebView2Loader.dll applies both itself).
  [[nodiscard]] HRESULT createEnvironment(PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  Loader() = default;

  // Kept loaded while any environment lives: the host owns the loader for as
  // long as it has windows.
  win32::UniqueModule module_;
  // Through WebView2Loader.dll.
  CreateCoreWebView2EnvironmentWithOptionsFn create_ = nullptr;
  GetAvailableCoreWebView2BrowserVersionStringFn version_ = nullptr;
  // Through the runtime's client library.
  CreateWebViewEnvironmentWithOptionsInternalFn createInternal_ = nullptr;
  int runtimeType_ = installedRuntimeType;
  std::wstring runtimeVersion_;
  std::optional<std::wstring> userDataFolderOverride_;
  std::optional<std::wstring> additionalBrowserArguments_;
};

}  // namespace qm::platform::webview2
