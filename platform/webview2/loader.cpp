/*
 * Finds a library that can create WebView2 environments and hides which kind it is. Loader::find
 * chooses between a loader DLL beside the executable, used through two exports, and a runtime's
 * client library, found by giving environment variables, policies and registrations to
 * planRuntimeLookup and trying its candidates in order. createInternal_ records the route:
 * non-null means the client library, and the version query and createEnvironment branch on it. On
 * that route this code applies the profile folder and browser argument overrides itself.
 */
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
  // A missing export comes back as null, so callers must test the result before calling it.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The relative path inside folder, joined the way std::filesystem's
// operator/ joins it.
std::wstring joinPath(std::wstring_view folder, std::wstring_view relative) {
  std::wstring joined(folder);
  // A bare drive gets no separator: "C:" with "x" gives "C:x", which is relative to that drive's
  // current folder, while "C:\rt" with "x" gives "C:\rt\x".
  const bool bareDrive = folder.size() == 2 && folder[1] == L':';
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/' && !bareDrive) joined += L'\\';
  joined += relative;
  return joined;
}

// The executable's folder, with its separator.
std::expected<std::wstring, std::string> executableFolder() {
  auto exe = win32::executablePath();
  if (!exe) return std::unexpected("cannot locate the executable: " + exe.error());
  // Keeps the last separator, so a file name can be appended directly. With no separator at all,
  // npos + 1 wraps to 0 and the folder is empty.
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

// A string value, or a DWORD as its decimal text; nothing when absent, empty
// or of another type.
std::optional<std::wstring> registryText(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  // The first call asks only for the type and size. The value is then read by a second call
  // restricted to the type found, so a value that changes type in between counts as absent.
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type == REG_DWORD) {
    DWORD number = 0;
    size = sizeof number;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &number, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::to_wstring(number);
  }
  // The size is in bytes: 20 bytes give 10 characters plus one spare. A value that outgrows this
  // buffer before the second call makes that call fail and is treated as absent.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts at the first null character, which drops the terminator and the spare. A value holding
  // only a terminator becomes empty and is reported as nothing.
  text.resize(std::wcslen(text.c_str()));
  if (text.empty()) return std::nullopt;
  return text;
}

// The view is added to the access rights: KEY_WOW64_32KEY selects the 32-bit view, 0 the process's
// default one. A missing key and one that cannot be opened look the same to the caller.
std::optional<win32::UniqueRegistryKey> openKey(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return std::nullopt;
  return win32::UniqueRegistryKey(opened);
}

// The result follows the order of allChannels, with the machine's entry before the user's within a
// channel. A channel registered in both places yields two entries.
std::vector<Registration> registrations() {
  std::vector<Registration> found;
  for (const Channel channel : allChannels) {
    for (const bool machine : {true, false}) {
      auto key = openKey(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, clientStateKey(channel), KEY_WOW64_32KEY);
      if (!key) continue;
      if (auto folder = registryText(key->get(), runtimeFolderValue))
        found.push_back({channel, machine, std::move(*folder)});
    }
  }
  return found;
}

// The AppUserModelID the process gave itself (sys::setApplicationIdentity),
// as Microsoft's loader takes the process's own for the policies' names.
std::optional<std::wstring> appUserModelId() {
  auto identity = sys::applicationIdentity();
  if (!identity || identity->empty()) return std::nullopt;
  return win32::toWide(*identity);
}

// The policy values that could apply to this program: under each policy's
// key, the values named by its AppUserModelID, its executable's name or "*".
std::vector<PolicyValue> policyValues(const std::optional<std::wstring>& id, const std::wstring& executableName) {
  // The list borrows the character data of both parameters, so they must outlive it. Every match
  // is collected without choosing between them; loadInstalledRuntime passes the whole set to
  // applicablePolicies.
  std::vector<const wchar_t*> names{executableName.c_str(), everyProgram};
  if (id) names.push_back(id->c_str());
  std::vector<PolicyValue> found;
  for (const wchar_t* policy :
       {browserExecutableFolderPolicy, userDataFolderPolicy, releaseChannelsPolicy, channelSearchKindPolicy,
        releaseChannelPreferencePolicy, additionalBrowserArgumentsPolicy}) {
    for (const bool machine : {true, false}) {
      auto key = openKey(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, std::wstring(policyRoot) + policy, 0);
      if (!key) continue;
      for (const wchar_t* name : names) {
        if (auto data = registryText(key->get(), name)) found.push_back({machine, policy, name, std::move(*data)});
      }
    }
  }
  return found;
}

// A variable set to an empty string counts as unset, so it overrides nothing.
std::optional<std::wstring> variable(const char* name) {
  auto value = sys::environmentVariable(name);
  if (!value || value->empty()) return std::nullopt;
  return win32::toWide(*value);
}

OverrideValues environmentOverrides() {
  OverrideValues found;
  found.browserExecutableFolder = variable("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  found.userDataFolder = variable("WEBVIEW2_USER_DATA_FOLDER");
  found.releaseChannels = variable("WEBVIEW2_RELEASE_CHANNELS");
  found.channelSearchKind = variable("WEBVIEW2_CHANNEL_SEARCH_KIND");
  found.releaseChannelPreference = variable("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");
  found.additionalBrowserArguments = variable("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  return found;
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
  // The query for "\" yields the fixed version block. info points into data and is valid only as
  // long as that buffer lives.
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  // Each DWORD packs two 16-bit numbers, high word first: 0x008F0000 and 0x0E42003A give
  // "143.0.3650.58".
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionLS));
}

}  // namespace

std::optional<unsigned> runtimeBuild(std::wstring_view version) {
  unsigned parts[4] = {};
  std::size_t index = 0;
  std::size_t digits = 0;
  for (const wchar_t c : version) {
    if (c == L'.') {
      // Rejects an empty part, as in ".1" or "1..2", and a fourth dot. Returning when index
      // reaches 4 also keeps the writes below inside parts.
      if (digits == 0 || ++index == 4) return std::nullopt;
      digits = 0;
      continue;
    }
    // Nine digits at most keep a part at or below 999,999,999, so the arithmetic cannot overflow a
    // 32-bit unsigned.
    if (c < L'0' || c > L'9' || ++digits > 9) return std::nullopt;
    parts[index] = parts[index] * 10 + static_cast<unsigned>(c - L'0');
  }
  // "143.0.3650" stops at index 2 and "143.0.3650." ends without a digit, so both give nothing.
  if (index != 3 || digits == 0) return std::nullopt;
  return parts[2];
}

std::wstring lastFolderComponent(std::wstring_view folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.remove_suffix(1);
  // "C:\rt\143.0.3650.58\" gives "143.0.3650.58". Text without a separator is returned whole, and
  // text made only of separators gives an empty string.
  const auto separator = folder.find_last_of(L"\\/");
  return std::wstring(separator == std::wstring_view::npos ? folder : folder.substr(separator + 1));
}

std::expected<Loader, std::string> Loader::find() {
  auto folder = executableFolder();
  if (!folder) return std::unexpected(folder.error());
  // Existence alone decides the route. If the DLL is there but cannot be used, find fails with
  // that error and does not turn to the installed runtime.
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
  // The module stays in the local handle until both exports are known, so a rejected library never
  // ends up in a Loader.
  if (loader.create_ == nullptr || loader.version_ == nullptr) {
    return std::unexpected(win32::toUtf8(path) + " is not a WebView2 loader");
  }
  loader.module_ = std::move(*module);
  return loader;
}

std::expected<Loader, std::string> Loader::loadInstalledRuntime() {
  auto exe = win32::executablePath();
  if (!exe) return std::unexpected("cannot locate the executable: " + exe.error());
  const auto separator = exe->find_last_of(L"\\/");
  LookupInputs inputs;
  inputs.executableFolder = exe->substr(0, separator);
  inputs.environment = environmentOverrides();
  const auto id = appUserModelId();
  inputs.policy = applicablePolicies(policyValues(id, exe->substr(separator + 1)), id, exe->substr(separator + 1));
  inputs.registrations = registrations();
  auto plan = planRuntimeLookup(inputs);
  if (!plan) return std::unexpected(plan.error());
  const auto& candidates = plan->candidates;
  if (candidates.empty()) return std::unexpected("no WebView2 runtime is registered");

  std::string reasons;
  for (const auto& candidate : candidates) {
    const std::wstring library = joinPath(candidate.folder, clientLibraryPath);
    const std::string where = candidate.origin + " (" + win32::toUtf8(candidate.folder) + ")";
    // Each rejected candidate adds its origin, folder and reason, so if none works the final error
    // lists them all, separated by "; ".
    auto fail = [&](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + where + ": " + reason; };
    // The folder's name is tried first, and the library's version resource is read only when that
    // name is not four numbers. In that case a missing library is reported as "no runtime
    // version"; otherwise it shows up when loading fails.
    std::wstring version = lastFolderComponent(candidate.folder);
    if (!runtimeBuild(version)) {
      auto fromFile = fileVersionOf(library);
      if (!fromFile) {
        fail("no runtime version");
        continue;
      }
      version = std::move(*fromFile);
    }
    // Only the third number counts: 143.0.3650.58 has build 3650 and passes the minimum of 1185,
    // while 97.0.1072.55 has 1072 and is passed over. The check comes before loading, so this loop
    // does not load a runtime it finds too old.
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
    loader.userDataFolderOverride_ = plan->userDataFolder;
    loader.additionalBrowserArguments_ = plan->additionalBrowserArguments;
    return loader;
  }
  return std::unexpected(reasons);
}

std::optional<std::wstring> Loader::availableBrowserVersion() const {
  if (createInternal_ != nullptr) return runtimeVersion_;
  LPWSTR version = nullptr;
  // version_ is set here: a Loader comes from one of two functions, and the one that leaves
  // createInternal_ null requires both exports.
  const HRESULT result = version_(nullptr, &version);
  std::wstring text = takeCoTaskString(version);
  // Some loader versions answer S_OK with no string when nothing is found.
  if (FAILED(result) || text.empty()) return std::nullopt;
  return text;
}

HRESULT Loader::createEnvironment(PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  if (createInternal_ != nullptr) {
    // The pointer borrows from this Loader's own string, which lasts through the call below.
    if (userDataFolderOverride_) userDataFolder = userDataFolderOverride_->c_str();
    if (additionalBrowserArguments_ && options != nullptr) {
      LPWSTR own = nullptr;
      if (const HRESULT read = options->get_AdditionalBrowserArguments(&own); FAILED(read)) return read;
      // The getter's string passes to takeCoTaskString, and the combined arguments are written
      // back into the caller's options object, which this call therefore changes. That must
      // precede createInternal_, which receives the same object.
      const std::wstring arguments = browserArguments(takeCoTaskString(own), additionalBrowserArguments_);
      if (const HRESULT written = options->put_AdditionalBrowserArguments(arguments.c_str()); FAILED(written))
        return written;
    }
    return createInternal_(TRUE, runtimeType_, userDataFolder, options, handler);
  }
  // The null first argument names no browser folder, so the loader DLL looks for a runtime itself.
  return create_(nullptr, userDataFolder, options, handler);
}

}  // namespace qm::platform::webview2
