// The web view's environment: the per-user profile folder, the browser
// arguments, the language and the runtime version the application targets.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview2/com_ptr.hpp"
#include "platform/webview2/webview2_interfaces.hpp"

namespace qm::platform::webview2 {

// Turns off the runtime's own out-of-UI prompts, its PDF viewer prompts and
// SmartScreen lookups of every page the service loads.
inline constexpr std::wstring_view additionalBrowserArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
inline constexpr std::wstring_view targetCompatibleBrowserVersion = L"143.0.3650.58";

// Local AppData + "\" + folderName, created with every missing parent.
// Nothing when Local AppData cannot be resolved: the runtime's default
// profile folder applies then. Fails with the file system's error.
[[nodiscard]] std::expected<std::optional<std::wstring>, std::string> prepareProfileFolder(std::string_view folderName);

// The user's default UI language as a locale name ("en-US"), or "" when it
// has none.
[[nodiscard]] std::wstring userUiLanguage();

struct EnvironmentOptionValues {
  std::wstring additionalBrowserArguments;
  std::wstring language;
  std::wstring targetCompatibleBrowserVersion;
};

// Our ICoreWebView2EnvironmentOptions, read by the loader.
[[nodiscard]] ComPtr<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions(EnvironmentOptionValues values);

}  // namespace qm::platform::webview2
