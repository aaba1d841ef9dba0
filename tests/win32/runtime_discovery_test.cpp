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

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct Folder {
  const wchar_t* name;
  bool withLibrary = true;
};

struct DiscoveryCase {
  const char* name;
  std::optional<Folder> machine;   // registered in HKLM
  std::optional<Folder> user;      // registered in HKCU
  std::optional<Folder> variable;  // named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
  // Which one the program must use, with which runtime type; nothing: the
  // runtime counts as missing.
  const char* used;
  int runtimeType = 0;
};

void PrintTo(const DiscoveryCase& c, std::ostream* out) { *out << c.name; }

constexpr const wchar_t* current = L"143.0.3650.58";

class RuntimeDiscovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(RuntimeDiscovery, UsesTheRightRuntimeOrShowsTheMissingRuntimeDialog) {
  const DiscoveryCase& c = GetParam();
  const auto work = freshTemporaryFolder(L"qm-runtime-discovery");
  std::filesystem::copy_file(testDirectory() / L"host_probe.exe", work / L"host_probe.exe");
  std::map<std::string, std::filesystem::path> folders;
  std::vector<std::unique_ptr<RuntimeRegistration>> registrations;
  if (c.machine) {
    folders["machine"] = makeRuntimeFolder(work / L"machine", c.machine->name, c.machine->withLibrary);
    registrations.push_back(std::make_unique<RuntimeRegistration>(HKEY_LOCAL_MACHINE, folders["machine"]));
  }
  if (c.user) {
    folders["user"] = makeRuntimeFolder(work / L"user", c.user->name, c.user->withLibrary);
    registrations.push_back(std::make_unique<RuntimeRegistration>(HKEY_CURRENT_USER, folders["user"]));
  }
  for (const auto& registration : registrations) ASSERT_TRUE(registration->registered());

  const auto log = work / L"calls.log";
  const std::wstring profile = L"test.quillmere.discovery-" + std::to_wstring(GetCurrentProcessId());
  ProcessOptions options;
  options.environment = {{L"QM_STAND_IN_LOG", log.wstring()}, {L"QM_STAND_IN_FAIL", L"environment"}};
  if (c.variable) {
    folders["variable"] = makeRuntimeFolder(work / L"fixed", c.variable->name, c.variable->withLibrary);
    options.environment.emplace_back(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folders["variable"].wstring());
  }
  DialogSeen seen;
  options.watcher = [&seen](DWORD id) { watchForDialog(id, seen); };
  const auto result = runProcess(work / L"host_probe.exe", {L"app", profile}, options);
  const auto calls = readLines(log);
  registrations.clear();
  removeQuietly(std::filesystem::path(localAppData()) / profile);
  removeQuietly(work);

  ASSERT_FALSE(result.timedOut) << result.err;
  // Both ways end on the fatal path: the stand-in refuses the environment.
  EXPECT_EQ(result.exitCode, 0xC0000409u) << result.err;
  if (c.used == nullptr) {
    EXPECT_EQ(seen.count.load(), 1);
    EXPECT_THAT(seen.texts, ::testing::Contains(std::string(missingRuntimeDialogText)));
    EXPECT_THAT(result.err, HasSubstr("Failed to setup app: the WebView2 runtime is not installed"));
    EXPECT_EQ(calls, std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(seen.count.load(), 0);
  EXPECT_THAT(result.err, HasSubstr("Failed to setup app: cannot create the WebView2 environment: HRESULT 0x80070005"));
  const std::string library = narrow((folders.at(c.used) / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll").wstring());
  const std::string userData = narrow(localAppData() + L"\\" + profile);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "CreateWebViewEnvironmentWithOptionsInternal checkRunningInstance=1 runtimeType=" +
                               std::to_string(c.runtimeType) + " userDataFolder=" + userData + " library=" + library);
  EXPECT_THAT(calls, ::testing::Contains("Options.TargetCompatibleBrowserVersion=143.0.3650.58"));
}

INSTANTIATE_TEST_SUITE_P(
    Registrations, RuntimeDiscovery,
    ::testing::Values(
        DiscoveryCase{"Machine", Folder{current}, {}, {}, "machine"},
        DiscoveryCase{"User", {}, Folder{current}, {}, "user"},
        DiscoveryCase{"MachineBeforeUser", Folder{current}, Folder{current}, {}, "machine"},
        DiscoveryCase{"TooOldMachineThenUser", Folder{L"101.0.1184.99"}, Folder{current}, {}, "user"},
        DiscoveryCase{"MachineWithoutLibraryThenUser", Folder{current, false}, Folder{current}, {}, "user"},
        DiscoveryCase{"TooOldOnly", Folder{L"101.0.1184.99"}, {}, {}, nullptr},
        DiscoveryCase{"WithoutLibraryOnly", Folder{current, false}, {}, {}, nullptr},
        DiscoveryCase{"Nothing", {}, {}, {}, nullptr},
        // A fixed-version folder not named by its version: the library's
        // file version (143.0.3650.58) counts.
        DiscoveryCase{"VariableBeforeRegistrations", Folder{current}, {}, Folder{L"fixed-runtime"}, "variable", 1},
        DiscoveryCase{"VariableWithoutLibrary", Folder{current}, {}, Folder{L"fixed-runtime", false}, nullptr}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& param) { return std::string(param.param.name); });

TEST(RuntimeDiscoveryFullRun, ARegisteredRuntimeShowsThePageAndTheProgramEndsWithZero) {
  const auto work = freshTemporaryFolder(L"qm-runtime-full");
  std::filesystem::copy_file(testDirectory() / L"host_probe.exe", work / L"host_probe.exe");
  const RuntimeRegistration registration(HKEY_LOCAL_MACHINE, makeRuntimeFolder(work, current));
  ASSERT_TRUE(registration.registered());
  const auto log = work / L"calls.log";
  const auto script = work / L"script.txt";
  std::ofstream(script, std::ios::binary) << "quit\n";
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
