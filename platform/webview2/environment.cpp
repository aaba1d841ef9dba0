#include "platform/webview2/environment.hpp"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <filesystem>
#include <system_error>

#include "platform/webview2/co_task_string.hpp"
#include "platform/webview2/com_object.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::platform::webview2 {

std::expected<std::optional<std::wstring>, std::string> prepareProfileFolder(std::string_view folderName) {
  PWSTR localAppData = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData);
  std::wstring base = takeCoTaskString(localAppData);
  if (FAILED(found) || base.empty()) return std::optional<std::wstring>{};
  std::wstring folder = base + L"\\" + win32::toWide(folderName);
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  if (error) {
    return std::unexpected("cannot create the profile folder " + win32::toUtf8(folder) + ": " + error.message());
  }
  return std::optional<std::wstring>{std::move(folder)};
}

std::wstring userUiLanguage() {
  // LCIDToLocaleName accepts at most LOCALE_NAME_MAX_LENGTH (85) characters;
  // every neutral or specific name fits in 32.
  wchar_t name[32] = {};
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  const int written = LCIDToLocaleName(locale, name, 32, LOCALE_ALLOW_NEUTRAL_NAMES);
  if (written <= 1) return {};
  return std::wstring(name, static_cast<std::size_t>(written - 1));
}

namespace {

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(EnvironmentOptionValues values) : values_(std::move(values)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copyOut(values_.additionalBrowserArguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return copyIn(value, values_.additionalBrowserArguments);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copyOut(values_.language, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return copyIn(value, values_.language); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copyOut(values_.targetCompatibleBrowserVersion, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return copyIn(value, values_.targetCompatibleBrowserVersion);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = allowSingleSignOn_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    allowSingleSignOn_ = allow;
    return S_OK;
  }

 private:
  static HRESULT copyOut(const std::wstring& from, LPWSTR* to) {
    if (to == nullptr) return E_POINTER;
    *to = newCoTaskString(from);
    return *to == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  static HRESULT copyIn(LPCWSTR from, std::wstring& to) {
    to = from == nullptr ? std::wstring{} : std::wstring(from);
    return S_OK;
  }

  EnvironmentOptionValues values_;
  BOOL allowSingleSignOn_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions(EnvironmentOptionValues values) {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(values)));
}

}  // namespace qm::platform::webview2
