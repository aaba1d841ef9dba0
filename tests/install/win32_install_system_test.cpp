// The Win32 installation services under Wine: real folders and files, the
// temporary-folder fallback, and installers started through the shell.
#include "platform/win32/install_system.hpp"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/win32_common/handles.hpp"
#include "shell/system.hpp"
#include "update/install/windows_installer.hpp"
#include "update/install/working_folder.hpp"

namespace qm::update {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The services take and give paths as UTF-8 text.
std::string utf8(const fs::path& path) {
  // u8string() yields char8_t units, which are copied one by one into char. Going through
  // path.string() would use the system's narrow encoding on Windows and could lose characters.
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}
// The reverse of utf8(): the char8_t string tells the path constructor that the bytes are UTF-8
// rather than the narrow system encoding.
fs::path fromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Binary mode keeps line endings and control bytes as they are. A file that cannot be opened gives
// an empty vector, the same as an empty file.
std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls up to 300 times with 50 ms pauses, about 15 seconds, because a launched program runs on
// its own. Reading as soon as the name exists works because the echo program renames its finished
// output into place.
std::optional<std::string> waitForFile(const fs::path& path) {
  for (int i = 0; i < 300; ++i) {
    if (fs::exists(path)) {
      const auto bytes = readFile(path);
      return std::string(bytes.begin(), bytes.end());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// The helper programs and packages are expected in the test executable's own folder, whatever the
// current directory is.
fs::path besideTest(const char* name) { return fromUtf8(sys::executablePath().value()).parent_path() / name; }

class Win32InstallSystemTest : public ::testing::Test {
 protected:
  // Tests point TMP at their own folder; each starts from the original.
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
    // The call returns 0 when there is no value and the needed size when the buffer is too small.
    // Both are stored as no value, which makes TearDown delete the variable.
    originalTmp = length > 0 && length < MAX_PATH ? std::optional<std::wstring>(tmp) : std::nullopt;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep runs at the same time apart. Ids are reused, so a folder
    // left by an earlier run is removed first.
    root = fs::temp_directory_path() /
           ("qm-install-" + std::string(info->name()) + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    // TMP belongs to the whole process, so it has to be put back before the next test computes its
    // root from it. A null value deletes the variable.
    SetEnvironmentVariableW(L"TMP", originalTmp ? originalTmp->c_str() : nullptr);
    std::error_code ignored;
    // The error_code overload does not throw, so a file still in use by a launched program cannot
    // fail the test here.
    fs::remove_all(root, ignored);
  }

  std::unique_ptr<InstallSystem> system = platform::win32::makeInstallSystem();
  fs::path root;
  std::optional<std::wstring> originalTmp;
};

TEST_F(Win32InstallSystemTest, TemporaryFolderIsAbsoluteEvenForARelativeTmp) {
  auto plain = system->temporaryFolder();
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_TRUE(fromUtf8(*plain).is_absolute());
  EXPECT_TRUE(fs::is_directory(fromUtf8(*plain)));

  const fs::path previous = fs::current_path();
  // A relative TMP is resolved against the current directory, which is therefore moved to the
  // test's root for the call.
  fs::current_path(root);
  fs::create_directory(root / "rel-tmp");
  SetEnvironmentVariableW(L"TMP", L"rel-tmp");
  auto relative = system->temporaryFolder();
  // Restored before the assertions, since a failing ASSERT leaves the function and the directory
  // applies to the whole process.
  fs::current_path(previous);
  ASSERT_TRUE(relative) << relative.error().message;
  EXPECT_TRUE(fromUtf8(*relative).is_absolute());
  EXPECT_EQ(*relative, utf8(root / "rel-tmp" / ""));
}

TEST_F(Win32InstallSystemTest, TemporaryFolderThatIsNotUnicodeTextIsAnError) {
  // An unpaired surrogate has no UTF-8 form: no working folder can be named
  // inside it.
  const std::wstring unpaired = root.wstring() + L"\\tmp-\xD800";
  SetEnvironmentVariableW(L"TMP", unpaired.c_str());
  auto folder = system->temporaryFolder();
  ASSERT_FALSE(folder);
  EXPECT_THAT(folder.error().message, HasSubstr("not Unicode text"));
}

TEST_F(Win32InstallSystemTest, CreatesFoldersAndFilesOnlyWhenNew) {
  // The accented letter checks that paths are converted from UTF-8 and not taken in the narrow
  // system encoding.
  const fs::path folder = root / "w\u00e9rk";
  // Comparing with true or false also requires that the call succeeded: a taken name is a normal
  // false, while a missing parent below is an error.
  EXPECT_EQ(system->createFolder(utf8(folder)), true);
  EXPECT_EQ(system->createFolder(utf8(folder)), false);
  auto orphan = system->createFolder(utf8(root / "missing" / "child"));
  ASSERT_FALSE(orphan);
  EXPECT_FALSE(orphan.error().message.empty());

  // The zero and 0xFF bytes would expose a write that treats the content as text.
  const std::vector<std::uint8_t> bytes{'M', 'Z', 0, 1, 2, 0xFF};
  ASSERT_TRUE(system->writeNewFile(utf8(folder / "a.exe"), bytes));
  EXPECT_EQ(readFile(folder / "a.exe"), bytes);
  const std::vector<std::uint8_t> other{'x'};
  EXPECT_FALSE(system->writeNewFile(utf8(folder / "a.exe"), other));  // never overwritten
  EXPECT_EQ(readFile(folder / "a.exe"), bytes);
  EXPECT_FALSE(system->writeNewFile(utf8(root / "missing" / "b.exe"), other));

  ASSERT_TRUE(system->createFolder(utf8(folder / "sub")));
  auto listing = system->listFolder(utf8(folder));
  ASSERT_TRUE(listing) << listing.error().message;
  ASSERT_EQ(listing->size(), 2U);
  // With the size fixed at two, this covers both the file and the folder: only "sub" may be marked
  // as a directory.
  for (const auto& entry : *listing) EXPECT_EQ(entry.isDirectory, entry.name == "sub") << entry.name;
  EXPECT_TRUE(system->listFolder(utf8(root / "missing")).error().message.size() > 0);
}

TEST_F(Win32InstallSystemTest, WorkingFoldersGetFreshRandomNames) {
  SetEnvironmentVariableW(L"TMP", root.c_str());
  auto first = createWorkingFolder(*system, "Quillmere", "1.2.3-beta.1");
  auto second = createWorkingFolder(*system, "Quillmere", "1.2.3-beta.1");
  ASSERT_TRUE(first && second);
  // The dots of the version are escaped, so they match only dots; six letters or digits must
  // follow the fixed part.
  const std::regex name("Quillmere-1\\.2\\.3-beta\\.1-updater-[A-Za-z0-9]{6}");
  for (const auto& text : {*first, *second}) {
    const fs::path folder = fromUtf8(text);
    EXPECT_TRUE(std::regex_match(utf8(folder.filename()), name)) << text;
    // Compares the folders themselves, so a different spelling of the same path does not matter.
    EXPECT_TRUE(fs::equivalent(folder.parent_path(), root));
    EXPECT_TRUE(fs::is_directory(folder));
  }
  // Application and version are the same in both calls, so only the random suffix can make the
  // names differ.
  EXPECT_NE(*first, *second);
}

// The user this process runs as.
std::vector<std::uint8_t> currentUser() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  // This first call has no buffer and is expected to fail; it only reports the size needed for the
  // second.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> user(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  // The TOKEN_USER at the start of the buffer holds a pointer to a SID stored further on in the
  // same buffer. The vector must stay alive while that SID is used, and a copy's pointer would
  // still lead into the original.
  return user;
}

// A SID in its string form (S-1-5-...).
std::string sidText(PSID sid) {
  LPWSTR text = nullptr;
  // The placeholder matches no real SID, so a failed conversion shows up as a mismatch in the
  // comparisons.
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  std::string result = utf8(fs::path(text));
  // The conversion allocates the text with LocalAlloc, so it is copied first and then released
  // here.
  LocalFree(text);
  return result;
}

// The DACL as the system reports it: whether it is protected from
// inheritance, and its entries as (type, flags, mask, SID).
struct Dacl {
  bool isProtected = false;
  std::vector<std::tuple<int, int, DWORD, std::string>> entries;
};

Dacl daclOf(const fs::path& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Dacl dacl;
  // The returned ACL points into the descriptor. Only the descriptor is freed, and not before the
  // entries have been read.
  const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                             &acl, nullptr, &descriptor);
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS)) << path;
  if (status != ERROR_SUCCESS) return dacl;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  dacl.isProtected = (control & SE_DACL_PROTECTED) != 0;
  // A null DACL grants everyone full access, while an empty one grants nobody any, so the two must
  // not be confused. The check does not stop the function, which is why the loop tests for null
  // again.
  EXPECT_NE(acl, nullptr) << "no DACL: everyone has every access";
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) continue;
    const auto* header = static_cast<ACE_HEADER*>(entry);
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    // SidStart is the first word of a SID stored inside the entry itself, so its address, not its
    // value, is passed on.
    dacl.entries.emplace_back(header->AceType, header->AceFlags, allowed->Mask,
                              sidText(const_cast<DWORD*>(&allowed->SidStart)));
  }
  LocalFree(descriptor);
  return dacl;
}

// Wine's ntdll exports this function and the one in Windows does not. GetModuleHandleW adds no
// reference, so there is nothing to release.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A security descriptor's DACL in SDDL (its control flags included).
std::string sddlOf(PSECURITY_DESCRIPTOR descriptor) {
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            &text, nullptr)) {
    // The error is returned as text, so a failed conversion appears in the comparison's failure
    // message.
    return "error " + std::to_string(GetLastError());
  }
  std::string result = utf8(fs::path(text));
  LocalFree(text);
  return result;
}

// In a temporary folder others may share, the working folder and what is
// written into it are the user's to change, LocalSystem may read them (the
// Windows Installer service opens MSI packages as LocalSystem), and nobody
// else gets anything; nothing is inherited from the temporary folder.
TEST_F(Win32InstallSystemTest, TheWorkingFolderIsTheUsersAndLocalSystemMayReadIt) {
  const auto user = currentUser();
  // The SID pointer leads into user, which therefore stays in scope for the conversion.
  const std::string sid = sidText(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  auto security = platform::win32::workingFolderSecurity();
  ASSERT_TRUE(security) << security.error().message;
  // In SDDL, P protects the DACL from inheritance and OICI passes an entry on to files and
  // subfolders. FA is full access for the user and FR read access for SY, which is LocalSystem.
  EXPECT_EQ(sddlOf(&(*security)->descriptor), "D:P(A;OICI;FA;;;" + sid + ")(A;OICI;FR;;;SY)");

  SetEnvironmentVariableW(L"TMP", root.c_str());
  auto folder = createWorkingFolder(*system, "Quillmere", "2.0.0");
  ASSERT_TRUE(folder) << folder.error().message;
  using Entry = std::tuple<int, int, DWORD, std::string>;
  constexpr int inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const Entry userEntry{ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS, sid};
  const Dacl own = daclOf(fromUtf8(*folder));
  const std::vector<std::uint8_t> bytes{'M', 'Z'};
  // No security is passed for the file, so what daclOf finds on it must come from the working
  // folder.
  ASSERT_TRUE(system->writeNewFile(utf8(fromUtf8(*folder) / "Setup.exe"), bytes));
  const Dacl file = daclOf(fromUtf8(*folder) / "Setup.exe");

  if (underWine()) {
    // Wine keeps no security descriptor of a file's own: it turns the DACL
    // it is given into Unix permissions (0700 here) and reports those as
    // entries for the user and for LocalSystem (the Unix owner and root),
    // unprotected, and it computes no inheritance for files. What it shows
    // of the folder is that nobody else was let in: a folder made without
    // the DACL reports an entry for Everyone (WD) too.
    EXPECT_THAT(own.entries, ::testing::Contains(userEntry));
    for (const auto& entry : own.entries) EXPECT_THAT(std::get<3>(entry), ::testing::AnyOf(sid, "S-1-5-18"));
    return;
  }
  EXPECT_TRUE(own.isProtected);
  // ElementsAre fixes number and order as well, so an additional entry for any other account fails
  // the test.
  EXPECT_THAT(own.entries, ::testing::ElementsAre(
                               userEntry, Entry{ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_GENERIC_READ, "S-1-5-18"}));
  // The file shows the same two accounts and rights, marked as inherited. The OICI flags are gone
  // because a file has nothing to pass them on to.
  EXPECT_THAT(file.entries,
              ::testing::ElementsAre(Entry{ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, sid},
                                     Entry{ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_GENERIC_READ, "S-1-5-18"}));
}

TEST_F(Win32InstallSystemTest, AHeldFileCanBeReadButNotChangedDeletedOrRenamed) {
  const fs::path path = root / "Setup.exe";
  const std::vector<std::uint8_t> bytes{'M', 'Z', 0, 1, 2};
  ASSERT_TRUE(system->writeNewFile(utf8(path), bytes));
  // Same length and only the last byte differs, so a check of size or leading bytes alone would
  // miss it.
  const std::vector<std::uint8_t> other{'M', 'Z', 0, 1, 3};
  auto changed = system->holdFile(utf8(path), other);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "the installer file changed after it was written");
  // Here the expected bytes are a true prefix of the file, so the length has to be compared too.
  EXPECT_FALSE(system->holdFile(utf8(path), std::span(bytes).first(4)));  // the file is longer

  {
    auto held = system->holdFile(utf8(path), bytes);
    ASSERT_TRUE(held) << held.error().message;
    // Returns the error code and not the handle, which closes when the lambda ends. No attempt can
    // therefore influence the next one.
    const auto open = [&](DWORD access, DWORD share) {
      platform::win32::UniqueHandle file(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
      return file.valid() ? ERROR_SUCCESS : GetLastError();
    };
    // These openers share everything, so a sharing violation can only come from what the existing
    // hold refuses.
    constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    EXPECT_EQ(open(GENERIC_WRITE, shareAll), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(open(DELETE, shareAll), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // This reader does not share writing, so it could not open the file if the hold itself had
    // write access.
    EXPECT_EQ(open(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE), static_cast<DWORD>(ERROR_SUCCESS));
    // Deleting and renaming both need delete access, which the hold refuses to share.
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_FALSE(MoveFileW(path.c_str(), (root / "Moved.exe").c_str()));
    EXPECT_EQ(readFile(path), bytes);
  }
  // Released: the file is the user's to change again.
  EXPECT_TRUE(MoveFileW(path.c_str(), (root / "Moved.exe").c_str()));
}

TEST_F(Win32InstallSystemTest, StartsAProgramThroughTheShellWithTheParameterText) {
  const fs::path echoed = root / "command-line.txt";
  // The started program inherits the environment, which is how it learns where to write, so this
  // must be set before the launch.
  SetEnvironmentVariableW(L"QM_ECHO_FILE", echoed.c_str());
  // Spaces, quotes and an escaped quote are mixed so that any re-quoting or splitting on the way
  // would change the text.
  const std::string parameters = R"(/P /R /UPDATE /ARGS "C:\My Files\x.txt" a\"b "" --flag)";
  ASSERT_TRUE(system->launch(utf8(besideTest("install_echo_command_line.exe")), parameters));
  auto line = waitForFile(echoed);
  ASSERT_TRUE(line);
  // The line begins with the program's path as the shell wrote it, so only the part from the
  // separating space on is compared.
  EXPECT_TRUE(line->ends_with(" " + parameters)) << *line;

  auto missing = system->launch(utf8(root / "no-such-installer.exe"), "/S");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().message.empty());
}

// The whole installation on the real services, except that the process is
// not ended: the "installer" is the echo program.
class KeepRunning final : public InstallSystem {
 public:
  // Keeps only a reference, so the real system must outlive this object.
  explicit KeepRunning(InstallSystem& real) : real_(real) {}
  std::expected<std::string, OsError> temporaryFolder() override { return real_.temporaryFolder(); }
  std::expected<bool, OsError> createFolder(const std::string& p) override { return real_.createFolder(p); }
  std::expected<void, OsError> writeNewFile(const std::string& p, std::span<const std::uint8_t> b) override {
    return real_.writeNewFile(p, b);
  }
  std::expected<std::unique_ptr<HeldFile>, OsError> holdFile(const std::string& p,
                                                             std::span<const std::uint8_t> b) override {
    return real_.holdFile(p, b);
  }
  std::expected<std::vector<FolderEntry>, OsError> listFolder(const std::string& p) override {
    return real_.listFolder(p);
  }
  std::optional<std::string> environmentVariable(const std::string& n) override { return real_.environmentVariable(n); }
  std::expected<void, OsError> fillRandom(std::span<std::uint8_t> out) override { return real_.fillRandom(out); }
  std::expected<void, OsError> launch(const std::string& program, const std::string& parameters) override {
    // The installer as others find it while it is being started.
    platform::win32::UniqueHandle writer(CreateFileW(fromUtf8(program).c_str(), GENERIC_WRITE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, 0, nullptr));
    // The attempt shares everything, so it fails if the installer file is held against writing at
    // that moment.
    writableAtLaunch = writer.valid();
    return real_.launch(program, parameters);
  }
  // Recording instead of ending lets install() return, so the test can check that it asked to exit
  // and with which code.
  void endProcess(int exitCode) override { exitCodes.push_back(exitCode); }
  std::vector<int> exitCodes;
  // Stays unset until a launch happens, so comparing it with false also proves that launch() was
  // reached.
  std::optional<bool> writableAtLaunch;

 private:
  InstallSystem& real_;
};

TEST_F(Win32InstallSystemTest, InstallsAnExecutableAndAZippedOneOnTheRealSystem) {
  SetEnvironmentVariableW(L"TMP", root.c_str());
  Update update;
  update.version = "2.0.0";
  update.applicationName = "Quillmere";
  // The first entry is the program path; only the second reaches the installer's /ARGS.
  update.arguments = {"C:\\Quillmere.exe", "C:\\My Files\\x.txt"};
  int hooks = 0;
  update.preExitHook = [&hooks] { ++hooks; };

  struct Case {
    const char* package;
    const char* installer;  // relative to the working folder
  };
  // The first package is run under a name built from application and version, the second under the
  // name it has inside the archive.
  for (const auto& [package, installer] : {Case{"install_echo_command_line.exe", "Quillmere-2.0.0-installer.exe"},
                                           Case{"install_echo_package.zip", "Setup.exe"}}) {
    // Each package has its own output file; with a shared one, the wait in the second round would
    // return the first round's line at once.
    const fs::path echoed = root / (std::string(package) + ".txt");
    SetEnvironmentVariableW(L"QM_ECHO_FILE", echoed.c_str());
    // New in each round, so exactly one exit code is expected and writableAtLaunch starts out
    // unset.
    KeepRunning keep(*system);
    const auto bytes = readFile(besideTest(package));
    ASSERT_TRUE(WindowsInstaller(keep).install(bytes, update)) << package;
    EXPECT_EQ(keep.exitCodes, std::vector<int>{0});
    EXPECT_EQ(keep.writableAtLaunch, false) << package;
    auto line = waitForFile(echoed);
    ASSERT_TRUE(line) << package;
    EXPECT_THAT(*line, HasSubstr(installer));
    EXPECT_THAT(*line, HasSubstr("Quillmere-2.0.0-updater-"));
    // No Windows settings are given, so this also fixes the default switches, /P and /R. The path
    // contains a space and so arrives between %22 marks.
    EXPECT_TRUE(line->ends_with(R"( /P /R /UPDATE /ARGS "%22C:\My Files\x.txt%22")")) << *line;
  }
  // One call for each of the two installations.
  EXPECT_EQ(hooks, 2);
}

}  // namespace
}  // namespace qm::update
