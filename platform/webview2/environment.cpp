#include "platform/webview2/environment.hpp"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "platform/webview2/co_task_string.hpp"
#include "platform/webview2/com_object.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::platform::webview2 {
namespace {

// Creates the folder and any missing parents, like std::filesystem's
// create_directories: something of that name that is not a folder is an
// error. The error is the system's code.
std::expected<void, DWORD> createFolders(const std::wstring& folder) {
  // Each parent is tried in turn. One that exists, or cannot be made (a
  // drive root, a UNC server), is passed over: if a parent is truly
  // missing, the last call says so.
  for (std::size_t end = folder.find_first_of(L"\\/", 1); end != std::wstring::npos;
       end = folder.find_first_of(L"\\/", end + 1)) {
    (void)CreateDirectoryW(folder.substr(0, end).c_str(), nullptr);
  }
  if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) return std::unexpected(error);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::unexpected(error);
  return {};
}

}  // namespace

std::expected<std::optional<std::wstring>, std::string> prepareProfileFolder(std::string_view folderName) {
  PWSTR localAppData = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData);
  std::wstring base = takeCoTaskString(localAppData);
  if (FAILED(found) || base.empty()) return std::optional<std::wstring>{};
  std::wstring folder = base + L"\\" + win32::toWide(folderName);
  if (auto created = createFolders(folder); !created) {
    return std::unexpected("cannot create the profile folder " + win32::toUtf8(folder) + ": " +
                           win32::errorText(created.error()));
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
