// Which WebView2 runtime to use and which profile folder it receives, decided
// the way Microsoft documents it for CreateCoreWebView2EnvironmentWithOptions
// (WebView2 Win32 globals, "webview2-idl") and for the WebView2 group
// policies ("Microsoft Edge WebView2 - Policies", Loader Override Settings).
// Pure: loader.cpp reads the environment and the registry and hands the
// values here, so the rules run in portable tests too.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform::webview2 {

// The channels in the order "most stable first", numbered as the
// WEBVIEW2_RELEASE_CHANNELS variable and the ReleaseChannels policy number
// them: WebView2 Runtime (0), Beta (1), Dev (2), Canary (3).
enum class Channel { Stable = 0, Beta = 1, Dev = 2, Canary = 3 };
inline constexpr Channel allChannels[] = {Channel::Stable, Channel::Beta, Channel::Dev, Channel::Canary};

// The EdgeUpdate ClientState key of each channel (the application GUIDs of the
// Microsoft Edge update policies); each names its runtime's versioned folder
// in the value EBWebView.
[[nodiscard]] const wchar_t* clientStateKey(Channel channel);
[[nodiscard]] const char* channelName(Channel channel);

// One setting's value from one source; nothing when that source does not set
// it. An empty environment variable counts as unset.
struct OverrideValues {
  std::optional<std::wstring> browserExecutableFolder;
  std::optional<std::wstring> userDataFolder;
  std::optional<std::wstring> releaseChannels;             // "0,1,3"
  std::optional<std::wstring> channelSearchKind;           // "1": least stable first
  std::optional<std::wstring> releaseChannelPreference;    // the deprecated spelling of channelSearchKind
  std::optional<std::wstring> additionalBrowserArguments;  // appended to the program's own
};

// The names the policies' values carry: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER's
// key is Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder.
inline constexpr const wchar_t* policyRoot = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
inline constexpr const wchar_t* browserExecutableFolderPolicy = L"BrowserExecutableFolder";
inline constexpr const wchar_t* userDataFolderPolicy = L"UserDataFolder";
inline constexpr const wchar_t* releaseChannelsPolicy = L"ReleaseChannels";
inline constexpr const wchar_t* channelSearchKindPolicy = L"ChannelSearchKind";
inline constexpr const wchar_t* releaseChannelPreferencePolicy = L"ReleaseChannelPreference";
inline constexpr const wchar_t* additionalBrowserArgumentsPolicy = L"AdditionalBrowserArguments";
inline constexpr const wchar_t* everyProgram = L"*";

// A value found under one of the policy keys: which key, which value name
// (an AppUserModelID, an executable's name or "*"), in HKLM or HKCU. DWORD
// values arrive as their decimal text.
struct PolicyValue {
  bool machine = true;
  std::wstring policy;  // "ChannelSearchKind"
  std::wstring name;
  std::wstring data;
};

// Which policy values apply to this program, per setting: HKLM before HKCU;
// within one root the AppUserModelID's value, else the executable's name's,
// else "*" (never for UserDataFolder). Value names match without regard to
// ASCII case, as the registry matches them.
[[nodiscard]] OverrideValues applicablePolicies(const std::vector<PolicyValue>& values,
                                                const std::optional<std::wstring>& appUserModelId,
                                                const std::wstring& executableName);

// A runtime registration found in the registry.
struct Registration {
  Channel channel = Channel::Stable;
  bool machine = true;
  std::wstring folder;
};

struct LookupInputs {
  std::wstring executableFolder;  // absolute, relative overrides resolve against it
  OverrideValues environment;
  OverrideValues policy;  // applicablePolicies' answer
  std::optional<std::wstring> programUserDataFolder;
  std::vector<Registration> registrations;
};

inline constexpr int installedRuntimeType = 0;
inline constexpr int fixedVersionRuntimeType = 1;

struct RuntimeCandidate {
  std::wstring folder;
  int runtimeType = installedRuntimeType;
  std::string origin;  // for error texts: "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "the user's Beta registration"
};

struct LookupPlan {
  std::vector<RuntimeCandidate> candidates;    // to be tried in this order, the first usable one wins
  std::optional<std::wstring> userDataFolder;  // what the runtime is given
  // Browser arguments from the environment or policy, to follow the
  // program's own (browserArguments).
  std::optional<std::wstring> additionalBrowserArguments;
};

// Each setting from the environment, else from policy, else the program's
// own. A browser executable folder is the only candidate (a fixed-version
// runtime) whatever the channels say; a relative one, and a relative user
// data folder, resolve against the executable's folder. Without one: the
// registered channels, in ReleaseChannels (every channel by default),
// most stable first or, with ChannelSearchKind 1, least stable first; per
// channel the machine's registration before the user's. Fails for a browser
// folder inside "\Edge\Application\", which Microsoft's loader refuses
// (ERROR_NOT_SUPPORTED).
[[nodiscard]] std::expected<LookupPlan, std::string> planRuntimeLookup(const LookupInputs& inputs);

// The browser arguments the runtime receives: the program's own, then,
// after a space, the override's, as Microsoft's loader appends them to the
// environment options' AdditionalBrowserArguments. An override that is only
// blanks adds nothing.
[[nodiscard]] std::wstring browserArguments(std::wstring_view program, const std::optional<std::wstring>& override);

// "a\.\b\..\c" -> "a\c", separators as backslashes; the root (a drive,
// "\\server\share", a leading "\") is never climbed out of.
[[nodiscard]] std::wstring normalisedPath(const std::wstring& path);

}  // namespace qm::platform::webview2
