// The platform's OpenerSystem with real processes (Linux) and the Windows
// command-line quoting checked against CommandLineToArgvW (under Wine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "shell/external_opener.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "platform/win32/opener_command_line.hpp"
#include "platform/win32_common/text.hpp"
#else
#include <unistd.h>

#include "platform/posix/process_environment.hpp"
#endif

namespace qm::shell {
namespace {

TEST(SystemOpener, AProgramThatDoesNotExistCannotBeStarted) {
  const auto result = systemOpener().runProcess("qm-no-such-program-7c1e", "https://example.org/");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("qm-no-such-program-7c1e"), std::string::npos);
}

#ifdef _WIN32

TEST(SystemOpener, SeesAnEmptyVariableAsPresent) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"QM_OPENER_EMPTY", L""));
  EXPECT_TRUE(systemOpener().environmentHas("QM_OPENER_EMPTY"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"QM_OPENER_EMPTY", nullptr));
  EXPECT_FALSE(systemOpener().environmentHas("QM_OPENER_EMPTY"));
}

TEST(OpenerCommandLine, ReadsBackAsExactlyOneArgument) {
  const char* urls[] = {
      "https://example.org/",
      "https://example.org/a b",
      "https://example.org/?q=\"x\"&r=1",
      "https://example.org/x\\",
      "https://example.org/x\\\\\"y",
      "https://example.org/%22 \\\" ^&|<>",
      "",
      "mailto:a@b?subject=\"hi there\"\\",
  };
  for (const char* url : urls) {
    const std::wstring line = platform::win32::toWide(platform::win32::openerCommandLine("winebrowser", url));
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 2) << url;
    EXPECT_EQ(platform::win32::toUtf8(argv[0]), "winebrowser");
    EXPECT_EQ(platform::win32::toUtf8(argv[1]), url);
    LocalFree(argv);
  }
}

// Waits up to timeout for the file to appear.
bool appears(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::filesystem::exists(file);
}

// Registers, in this (throw-away) prefix, a handler for scheme that
// creates marker when it runs.
void registerHandler(const std::wstring& scheme, const std::filesystem::path& marker) {
  const std::wstring command = L"\"C:\\windows\\system32\\cmd.exe\" /c echo started>\"" + marker.wstring() + L"\"";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (scheme + L"\\shell\\open\\command").c_str(), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
  RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
  RegCloseKey(key);
}

// The system as a Windows machine without Wine sees it: no Wine variables,
// so the shell's open is the only launcher.
class NativeWindowsOpener final : public OpenerSystem {
 public:
  OpenerPlatform platform() const override { return systemOpener().platform(); }
  bool environmentHas(std::string_view) const override { return false; }
  std::expected<int, OpenError> runProcess(std::string_view program, std::string_view argument) override {
    return systemOpener().runProcess(program, argument);
  }
  std::expected<void, OpenError> shellOpen(std::string_view url) override { return systemOpener().shellOpen(url); }
};

// The shell's open starts a custom scheme's handler; the external opener
// never does, with or without winebrowser in front.
TEST(SystemOpener, NeverStartsTheHandlerOfACustomScheme) {
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const auto folder = std::filesystem::temp_directory_path();
  const std::wstring control = L"qmcontrol" + id;
  const std::wstring refused = L"qmrefused" + id;
  const auto controlMarker = folder / (L"qm-control-" + id);
  const auto refusedMarker = folder / (L"qm-refused-" + id);
  std::filesystem::remove(controlMarker);
  std::filesystem::remove(refusedMarker);
  registerHandler(control, controlMarker);
  registerHandler(refused, refusedMarker);

  // The registration works: the shell's own open starts the handler.
  ASSERT_TRUE(systemOpener().shellOpen(platform::win32::toUtf8(control) + ":run"));
  EXPECT_TRUE(appears(controlMarker, std::chrono::seconds(20))) << "the handler never ran";

  const std::string scheme = platform::win32::toUtf8(refused);
  NativeWindowsOpener native;
  for (OpenerSystem* system : {static_cast<OpenerSystem*>(&native), &systemOpener()}) {
    for (const std::string& target : {scheme + ":run", scheme + "://localhost/x", scheme + "://quillmere.com/"}) {
      const auto opened = ExternalOpener(*system).open(target);
      ASSERT_FALSE(opened) << target;
      EXPECT_TRUE(opened.error().message.starts_with("not opened: ")) << opened.error().message;
    }
  }
  EXPECT_FALSE(appears(refusedMarker, std::chrono::seconds(3)));
  RegDeleteTreeW(HKEY_CLASSES_ROOT, control.c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, refused.c_str());
}

#else

TEST(SystemOpener, SeesAnEmptyVariableAsPresent) {
  ASSERT_EQ(setenv("QM_OPENER_EMPTY", "", 1), 0);
  EXPECT_TRUE(systemOpener().environmentHas("QM_OPENER_EMPTY"));
  ASSERT_EQ(unsetenv("QM_OPENER_EMPTY"), 0);
  EXPECT_FALSE(systemOpener().environmentHas("QM_OPENER_EMPTY"));
}

// An executable shell script in a fresh folder of its own, named for the test.
std::filesystem::path writeScript(const std::string& folderName, const std::string& text) {
  const auto folder = std::filesystem::temp_directory_path() / (folderName + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto script = folder / "handler";
  std::ofstream(script) << "#!/bin/sh\n" << text;
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

TEST(SystemOpener, PassesTheUrlAsOneArgumentWithoutAShellAndReportsTheExitCode) {
  const auto script = writeScript("qm-opener", "printf '%s\\n' \"$#\" \"$1\" > \"$0.out\"\nexit 7\n");
  const auto folder = script.parent_path();
  const auto marker = folder / "pwned";
  const std::string url = "https://example.org/?a=1&b=$(touch " + marker.string() + ")';ls \"x y\"|cat";

  const auto result = systemOpener().runProcess(script.string(), url);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, 7);
  std::ifstream recorded(script.string() + ".out");
  std::stringstream text;
  text << recorded.rdbuf();
  EXPECT_EQ(text.str(), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::filesystem::remove_all(folder);
}

// What the program set for its own libraries stays with it; the user's own
// values, those it would have set included, reach the handler unchanged.
TEST(SystemOpener, GivesTheHandlerTheEnvironmentTheProgramWasStartedWith) {
  const auto script =
      writeScript("qm-opener-env",
                  "printf '%s|%s|%s\\n' \"${QM_OWN-unset}\" \"${QM_USERS-unset}\" \"${HOME-unset}\" > \"$0.out\"\n");
  ASSERT_EQ(setenv("QM_USERS", "the user's", 1), 0);
  platform::posix::setForOwnLibraries("QM_OWN", "the program's");
  platform::posix::setForOwnLibraries("QM_USERS", "the program's");
  EXPECT_STREQ(std::getenv("QM_OWN"), "the program's");
  EXPECT_STREQ(std::getenv("QM_USERS"), "the user's");

  const auto result = systemOpener().runProcess(script.string(), "https://example.org/");
  ASSERT_TRUE(result) << result.error().message;
  std::ifstream recorded(script.string() + ".out");
  std::stringstream text;
  text << recorded.rdbuf();
  EXPECT_EQ(text.str(), "unset|the user's|" + std::string(std::getenv("HOME")) + "\n");
  std::filesystem::remove_all(script.parent_path());
}

// A handler run in the foreground (as Debian's xdg-open runs some) holds
// the caller only until it has started; it is reaped once it ends.
TEST(SystemOpener, ReturnsOnceAForegroundHandlerHasStartedAndReapsItLater) {
  const auto script = writeScript("qm-opener-slow", "echo $$ > \"$0.pid\"\nsleep 2\nexit 0\n");
  const auto folder = script.parent_path();

  const auto start = std::chrono::steady_clock::now();
  const auto result = systemOpener().runProcess(script.string(), "https://example.org/");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, 0);
  EXPECT_LT(waited, std::chrono::milliseconds(1500));

  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  std::ifstream pidFile(script.string() + ".pid");
  long pid = 0;
  pidFile >> pid;
  ASSERT_GT(pid, 0);
  // Gone altogether: no zombie left in the process table.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
  std::filesystem::remove_all(folder);
}

#endif

}  // namespace
}  // namespace qm::shell
