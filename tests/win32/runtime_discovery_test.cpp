// Finding the installed WebView2 runtime when no WebView2Loader.dll sits
// beside the program: host_probe.exe alone in a folder, with stand-in client
// libraries registered in the prefix's registry or named by the environment.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "process.hpp"

namespace qm::testing {
namespace {

using ::testing::HasSubstr;

// Converts each wide character to one char directly, so the result equals the log's UTF-8 text
// just for ASCII. The temporary folder and the local application data path compared in the test
// below must therefore be ASCII.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The build's identifier, which the program sets as its AppUserModelID.
constexpr const wchar_t* appUserModelId = L"com.quillmere.desktop";

// A stand-in runtime folder `work\<label>\<name>`, registered under a channel.
struct Registered {
  // Key of the runtime folder in the test's `folders` map, and the name of its parent folder under
  // `work`. DiscoveryCase::used picks the expected runtime by it, so labels must differ within one
  // case.
  const char* label;
  HKEY root;
  const wchar_t* channel;
  // The runtime's version as a folder name. The cases rely on 101.0.1184.99 being too old for the
  // program and on 143.0.3650.58 being accepted.
  const wchar_t* name;
  // False registers a folder that lacks the client library, which the program must pass over as if
  // nothing were registered there.
  bool withLibrary = true;
};

// A WebView2 policy value; "{work}" in the data stands for the test's folder.
struct Policy {
  HKEY root;
  const wchar_t* policy;
  const wchar_t* valueName;
  const wchar_t* data = nullptr;  // REG_SZ, or else the DWORD
  // Counts just when `data` is null: `nullptr, 1` writes the DWORD 1, while `L"1"` writes the same
  // choice as a string. The cases use both forms.
  DWORD number = 0;
};

// A folder `work\<path>` named by the environment or a policy, not registered.
struct Unregistered {
  const char* label;
  // Relative to `work`. Its last component becomes the runtime folder's own name and the part
  // before it the parent: `fixed\fixed-runtime` gives the folder `fixed-runtime` inside
  // `work\fixed`.
  const wchar_t* path;
  bool withLibrary = true;
};

// One row of the table at INSTANTIATE_TEST_SUITE_P. The rows are filled by position, so a new
// field belongs at the end, with a default; put in earlier, it would shift the values in the
// existing rows.
struct DiscoveryCase {
  const char* name;
  std::vector<Registered> registered;
  std::vector<std::pair<std::wstring, std::wstring>> environment;  // "{work}" as above
  std::vector<Policy> policies;
  std::vector<Unregistered> unregistered;
  // The folder the program must use, with which runtime type; nothing: the
  // runtime counts as missing.
  const char* used;
  // In the rows, 0 goes with a runtime found through a registration and 1 with a folder named by
  // the environment or a policy.
  int runtimeType = 0;
  // The profile folder the runtime must receive ("{work}" as above); the
  // program's own when null.
  const wchar_t* userDataFolder = nullptr;
  // Started from another working directory than the executable's folder.
  bool elsewhere = false;
  // What the runtime must receive after the program's own browser
  // arguments; nothing added when null.
  const char* addedArguments = nullptr;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// failure messages instead of the bytes of the struct.
void PrintTo(const DiscoveryCase& c, std::ostream* out) { *out << c.name; }

constexpr const wchar_t* current = L"143.0.3650.58";
// `const` rather than `constexpr`: the predefined HKEY values are integers cast to a pointer type,
// which a constant expression does not allow.
const HKEY machine = HKEY_LOCAL_MACHINE;
const HKEY user = HKEY_CURRENT_USER;

// Each pass replaces the first placeholder left and searches again from the start, so the loop
// ends only as long as the folder's own path does not contain "{work}". `{work}\env-runtime`
// becomes the full path of `env-runtime` inside the test's folder; text without a placeholder
// comes back as it was.
std::wstring withWork(std::wstring text, const std::filesystem::path& work) {
  for (auto at = text.find(L"{work}"); at != std::wstring::npos; at = text.find(L"{work}")) {
    text.replace(at, 6, work.wstring());
  }
  return text;
}

class RuntimeDiscovery : public ::testing::TestWithParam<DiscoveryCase> {};

// Sets the machine up as the row says, runs host_probe.exe once, undoes the setup, and only then
// checks. The evidence is threefold: the dialogs the watcher saw, the error text and exit code,
// and the log the client library wrote, whose first line tells which library was loaded and with
// what arguments.
TEST_P(RuntimeDiscovery, UsesTheRightRuntimeOrShowsTheMissingRuntimeDialog) {
  const DiscoveryCase& c = GetParam();
  const auto work = freshTemporaryFolder(L"qm-runtime-discovery");
  // Copied so that no library of the test directory lies beside it. The file name matters too, as
  // some rows set policies for `host_probe.exe`.
  std::filesystem::copy_file(testDirectory() / L"host_probe.exe", work / L"host_probe.exe");
  std::map<std::string, std::filesystem::path> folders;
  // Holds the registrations past the loop; objects local to the loop body would be gone before the
  // program starts.
  std::vector<std::unique_ptr<RuntimeRegistration>> registrations;
  for (const auto& r : c.registered) {
    folders[r.label] = makeRuntimeFolder(work / r.label, r.name, r.withLibrary);
    registrations.push_back(std::make_unique<RuntimeRegistration>(r.root, folders[r.label], r.channel));
    // Stops here when the registry entry could not be made, which would otherwise look like a
    // wrong choice of runtime.
    ASSERT_TRUE(registrations.back()->registered());
  }
  for (const auto& u : c.unregistered) {
    const std::filesystem::path path = work / u.path;
    folders[u.label] = makeRuntimeFolder(path.parent_path(), path.filename().wstring(), u.withLibrary);
  }
  std::vector<std::unique_ptr<PolicySetting>> policies;
  for (const auto& p : c.policies) {
    // A null `data` selects the constructor with the DWORD. A string goes through withWork first,
    // so policies can point into this run's folder.
    policies.push_back(p.data != nullptr
                           ? std::make_unique<PolicySetting>(p.root, p.policy, p.valueName, withWork(p.data, work))
                           : std::make_unique<PolicySetting>(p.root, p.policy, p.valueName, p.number));
    ASSERT_TRUE(policies.back()->set());
  }

  const auto log = work / L"calls.log";
  // The process id keeps the profiles of test programs running at the same time apart.
  const std::wstring profile = L"test.quillmere.discovery-" + std::to_wstring(GetCurrentProcessId());
  ProcessOptions options;
  // The environment failure makes the client library answer E_ACCESSDENIED after logging its
  // arguments, so a run ends right after discovery and needs no page script.
  options.environment = {{L"QM_STAND_IN_LOG", log.wstring()}, {L"QM_STAND_IN_FAIL", L"environment"}};
  for (const auto& [name, value] : c.environment) options.environment.emplace_back(name, withWork(value, work));
  if (c.elsewhere) {
    // A relative path in a variable must be resolved against the executable's folder: `rt` has to
    // mean `work\rt`, not `work\elsewhere\rt`.
    options.workingDirectory = work / L"elsewhere";
    std::filesystem::create_directories(options.workingDirectory);
  }
  DialogSeen seen;
  // Captured by reference, so `seen` has to outlive the runProcess call.
  options.watcher = [&seen](DWORD id) { watchForDialog(id, seen); };
  const auto result = runProcess(work / L"host_probe.exe", {L"app", profile}, options);
  // The log lies inside `work` and has to be read before that folder is removed.
  const auto calls = readLines(log);
  // Cleaning up before the first check keeps a failed ASSERT, which returns from the test, from
  // leaving folders behind for the next case.
  policies.clear();
  registrations.clear();
  removeQuietly(std::filesystem::path(localAppData()) / profile);
  removeQuietly(work);

  ASSERT_FALSE(result.timedOut) << result.err;
  // Both ways end on the fatal path: the stand-in refuses the environment.
  EXPECT_EQ(result.exitCode, 0xC0000409u) << result.err;
  // Missing runtime: one dialog with the known text, the matching error, and an empty log, which
  // shows that no client library was entered.
  if (c.used == nullptr) {
    EXPECT_EQ(seen.count.load(), 1);
    EXPECT_THAT(seen.texts, ::testing::Contains(std::string(missingRuntimeDialogText)));
    EXPECT_THAT(result.err, HasSubstr("Failed to setup app: the WebView2 runtime is not installed"));
    EXPECT_EQ(calls, std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(seen.count.load(), 0);
  EXPECT_THAT(result.err, HasSubstr("Failed to setup app: cannot create the WebView2 environment: HRESULT 0x80070005"));
  // `at` throws for a label that names none of the row's folders, so a typing mistake in `used`
  // fails the case instead of comparing with an empty path.
  const std::string library =
      narrow((folders.at(c.used) / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll").wstring());
  const std::string userData =
      narrow(c.userDataFolder != nullptr ? withWork(c.userDataFolder, work) : localAppData() + L"\\" + profile);
  ASSERT_FALSE(calls.empty());
  // The whole line is compared, and it must be the first one, since the client library logs this
  // call before the options it was given.
  EXPECT_EQ(calls.front(), "CreateWebViewEnvironmentWithOptionsInternal checkRunningInstance=1 runtimeType=" +
                               std::to_string(c.runtimeType) + " userDataFolder=" + userData + " library=" + library);
  EXPECT_THAT(calls, ::testing::Contains("Options.TargetCompatibleBrowserVersion=143.0.3650.58"));
  // The program's own switches come first, then one space and the added text: the
  // BrowserArgumentsVariable case expects them followed by `--lang=de --disable-gpu`. With nothing
  // added the line must end after the own switches, because Contains compares whole lines here.
  const std::string own = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  EXPECT_THAT(calls, ::testing::Contains("Options.AdditionalBrowserArguments=" + own +
                                         (c.addedArguments != nullptr ? std::string(" ") + c.addedArguments : "")));
}

// Several rows set up two candidates so that the choice shows an order: MachineBeforeUser
// registers the same version under both roots, lists the user's first and still expects `machine`.
// The lambda at the end makes the row's name part of the test name, so names must be unique and
// are best kept to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Registrations, RuntimeDiscovery,
    ::testing::Values(
        DiscoveryCase{"Machine", {{"machine", machine, stableChannel, current}}, {}, {}, {}, "machine"},
        DiscoveryCase{"User", {{"user", user, stableChannel, current}}, {}, {}, {}, "user"},
        DiscoveryCase{"MachineBeforeUser",
                      {{"user", user, stableChannel, current}, {"machine", machine, stableChannel, current}},
                      {},
                      {},
                      {},
                      "machine"},
        DiscoveryCase{"TooOldMachineThenUser",
                      {{"machine", machine, stableChannel, L"101.0.1184.99"}, {"user", user, stableChannel, current}},
                      {},
                      {},
                      {},
                      "user"},
        DiscoveryCase{"MachineWithoutLibraryThenUser",
                      {{"machine", machine, stableChannel, current, false}, {"user", user, stableChannel, current}},
                      {},
                      {},
                      {},
                      "user"},
        DiscoveryCase{"TooOldOnly", {{"machine", machine, stableChannel, L"101.0.1184.99"}}, {}, {}, {}, nullptr},
        DiscoveryCase{"WithoutLibraryOnly", {{"machine", machine, stableChannel, current, false}}, {}, {}, {}, nullptr},
        DiscoveryCase{"Nothing", {}, {}, {}, {}, nullptr},
        // The channels: most stable first, whoever registered it.
        DiscoveryCase{"OnlyABetaChannel", {{"beta", user, betaChannel, current}}, {}, {}, {}, "beta"},
        DiscoveryCase{"TheRuntimeBeforeBeta",
                      {{"beta", machine, betaChannel, current}, {"stable", user, stableChannel, current}},
                      {},
                      {},
                      {},
                      "stable"},
        DiscoveryCase{"SearchKindFromTheEnvironment",
                      {{"stable", machine, stableChannel, current}, {"canary", user, canaryChannel, current}},
                      {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}},
                      {},
                      {},
                      "canary"},
        DiscoveryCase{"DeprecatedPreferenceFromTheEnvironment",
                      {{"stable", machine, stableChannel, current}, {"dev", machine, devChannel, current}},
                      {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
                      {},
                      {},
                      "dev"},
        DiscoveryCase{"SearchKindPolicyForTheExecutable",
                      {{"stable", machine, stableChannel, current}, {"canary", user, canaryChannel, current}},
                      {},
                      {{user, L"ChannelSearchKind", L"host_probe.exe", nullptr, 1}},
                      {},
                      "canary"},
        DiscoveryCase{"PolicyForTheAppUserModelIdBeforeTheExecutable",
                      {{"stable", machine, stableChannel, current}, {"canary", user, canaryChannel, current}},
                      {},
                      {{machine, L"ChannelSearchKind", L"host_probe.exe", L"0"},
                       {machine, L"ChannelSearchKind", appUserModelId, L"1"}},
                      {},
                      "canary"},
        DiscoveryCase{"ReleaseChannelsFromTheEnvironment",
                      {{"stable", machine, stableChannel, current}, {"dev", user, devChannel, current}},
                      {{L"WEBVIEW2_RELEASE_CHANNELS", L"2"}},
                      {},
                      {},
                      "dev"},
        DiscoveryCase{"ReleaseChannelsPolicyForEveryProgram",
                      {{"stable", machine, stableChannel, current}, {"beta", machine, betaChannel, current}},
                      {},
                      {{machine, L"ReleaseChannels", L"*", L"1"}},
                      {},
                      "beta"},
        DiscoveryCase{"TheEnvironmentBeforePolicy",
                      {{"stable", machine, stableChannel, current}, {"beta", machine, betaChannel, current}},
                      {{L"WEBVIEW2_RELEASE_CHANNELS", L"0"}},
                      {{machine, L"ReleaseChannels", L"*", L"1"}},
                      {},
                      "stable"},
        DiscoveryCase{"ChannelsWithoutARegistration",
                      {{"stable", machine, stableChannel, current}},
                      {{L"WEBVIEW2_RELEASE_CHANNELS", L"3"}},
                      {},
                      {},
                      nullptr},
        // A fixed-version folder not named by its version: the library's
        // file version (143.0.3650.58) counts.
        DiscoveryCase{"VariableBeforeRegistrations",
                      {{"machine", machine, stableChannel, current}},
                      {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"{work}\\fixed\\fixed-runtime"}},
                      {},
                      {{"fixed", L"fixed\\fixed-runtime"}},
                      "fixed",
                      1},
        DiscoveryCase{"VariableWithoutLibrary",
                      {{"machine", machine, stableChannel, current}},
                      {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"{work}\\fixed\\fixed-runtime"}},
                      {},
                      {{"fixed", L"fixed\\fixed-runtime", false}},
                      nullptr},
        DiscoveryCase{"RelativeVariableFromAnotherDirectory",
                      {{"machine", machine, stableChannel, current}},
                      {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"rt"}},
                      {},
                      {{"rt", L"rt"}},
                      "rt",
                      1,
                      nullptr,
                      true},
        DiscoveryCase{"BrowserFolderPolicy",
                      {{"machine", machine, stableChannel, current}},
                      {},
                      {{machine, L"BrowserExecutableFolder", L"host_probe.exe", L"{work}\\fixed\\fixed-runtime"}},
                      {{"fixed", L"fixed\\fixed-runtime"}},
                      "fixed",
                      1},
        DiscoveryCase{"VariableBeforeBrowserFolderPolicy",
                      {},
                      {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"{work}\\env-runtime"}},
                      {{machine, L"BrowserExecutableFolder", L"*", L"{work}\\policy-runtime"}},
                      {{"env", L"env-runtime"}, {"policy", L"policy-runtime"}},
                      "env",
                      1},
        DiscoveryCase{"EdgesOwnFolderIsRefused",
                      {{"machine", machine, stableChannel, current}},
                      {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"{work}\\Edge\\Application\\143.0.3650.58"}},
                      {},
                      {{"edge", L"Edge\\Application\\143.0.3650.58"}},
                      nullptr},
        // The profile folder.
        DiscoveryCase{"UserDataFolderVariable",
                      {{"machine", machine, stableChannel, current}},
                      {{L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\x"}},
                      {},
                      {},
                      "machine",
                      0,
                      L"C:\\x"},
        DiscoveryCase{"UserDataFolderPolicy",
                      {{"machine", machine, stableChannel, current}},
                      {},
                      {{user, L"UserDataFolder", L"host_probe.exe", L"{work}\\policy-profile"}},
                      {},
                      "machine",
                      0,
                      L"{work}\\policy-profile"},
        DiscoveryCase{"UserDataFolderVariableBeforePolicy",
                      {{"machine", machine, stableChannel, current}},
                      {{L"WEBVIEW2_USER_DATA_FOLDER", L"profile"}},
                      {{user, L"UserDataFolder", L"host_probe.exe", L"{work}\\policy-profile"}},
                      {},
                      "machine",
                      0,
                      L"{work}\\profile",
                      true},
        DiscoveryCase{"UserDataFolderPolicyForEveryProgramIsIgnored",
                      {{"machine", machine, stableChannel, current}},
                      {},
                      {{machine, L"UserDataFolder", L"*", L"C:\\y"}},
                      {},
                      "machine"},
        // The browser arguments, after the program's own.
        DiscoveryCase{"BrowserArgumentsVariable",
                      {{"machine", machine, stableChannel, current}},
                      {{L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--lang=de --disable-gpu"}},
                      {},
                      {},
                      "machine",
                      0,
                      nullptr,
                      false,
                      "--lang=de --disable-gpu"},
        DiscoveryCase{"BrowserArgumentsPolicyForEveryProgram",
                      {{"machine", machine, stableChannel, current}},
                      {},
                      {{user, L"AdditionalBrowserArguments", L"*", L"--from-policy"}},
                      {},
                      "machine",
                      0,
                      nullptr,
                      false,
                      "--from-policy"},
        DiscoveryCase{"BrowserArgumentsVariableBeforePolicy",
                      {{"machine", machine, stableChannel, current}},
                      {{L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--from-variable"}},
                      {{machine, L"AdditionalBrowserArguments", appUserModelId, L"--from-policy"}},
                      {},
                      "machine",
                      0,
                      nullptr,
                      false,
                      "--from-variable"}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& param) { return std::string(param.param.name); });

// The run without a forced failure: the environment, controller and web view are created, the
// first navigation starts the script, and its `quit` line closes the window so that the program
// leaves on its own.
TEST(RuntimeDiscoveryFullRun, ARegisteredRuntimeShowsThePageAndTheProgramEndsWithZero) {
  const auto work = freshTemporaryFolder(L"qm-runtime-full");
  std::filesystem::copy_file(testDirectory() / L"host_probe.exe", work / L"host_probe.exe");
  const RuntimeRegistration registration(HKEY_LOCAL_MACHINE, makeRuntimeFolder(work, current));
  ASSERT_TRUE(registration.registered());
  const auto log = work / L"calls.log";
  const auto script = work / L"script.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the program reads it.
  std::ofstream(script, std::ios::binary) << "quit\n";
  // Its own prefix keeps this profile apart from those of the parameterised cases run by the same
  // process.
  const std::wstring profile = L"test.quillmere.discovery-full-" + std::to_wstring(GetCurrentProcessId());
  ProcessOptions options;
  options.environment = {{L"QM_STAND_IN_LOG", log.wstring()}, {L"QM_STAND_IN_SCRIPT", script.wstring()}};
  const auto result = runProcess(work / L"host_probe.exe", {L"app", profile}, options);
  const auto calls = readLines(log);
  removeQuietly(std::filesystem::path(localAppData()) / profile);
  removeQuietly(work);
  ASSERT_FALSE(result.timedOut) << result.err;
  EXPECT_EQ(result.exitCode, 0u) << result.err;
  EXPECT_THAT(result.out, HasSubstr("created"));
  EXPECT_THAT(calls, ::testing::Contains("WebView.Navigate https://quillmere.example/"));
}

}  // namespace
}  // namespace qm::testing
