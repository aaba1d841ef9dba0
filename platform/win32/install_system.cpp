#include "platform/win32/install_system.hpp"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32_common/handles.hpp"
#include "platform/win32_common/text.hpp"
#include "shell/system.hpp"
#include "text/file_path.hpp"

namespace qm::platform::win32 {
namespace {

using update::FolderEntry;
using update::OsError;

std::unexpected<OsError> lastError() { return std::unexpected(OsError{errorText(GetLastError())}); }

using GetTempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11, Windows 10 21H2 updates) keeps SYSTEM
// processes out of the shared temporary folder; Wine 8 and older Windows
// lack it, and GetTempPathW is the same for every other caller.
GetTempPathFn temporaryPathFunction() {
  static const GetTempPathFn function = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto* found =
        kernel ? reinterpret_cast<GetTempPathFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")))
               : nullptr;
    return found ? found : &GetTempPathW;
  }();
  return function;
}

// The user the process runs as: the TokenUser of its token
// (GetTokenInformation). The SID lives inside the returned buffer.
std::expected<std::vector<std::uint8_t>, OsError> currentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return lastError();
  const UniqueHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER)) return lastError();
  std::vector<std::uint8_t> user(size);
  if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) return lastError();
  return user;
}

class HeldHandle final : public update::HeldFile {
 public:
  explicit HeldHandle(UniqueHandle file) : file_(std::move(file)) {}

 private:
  UniqueHandle file_;
};

class Win32InstallSystem final : public update::InstallSystem {
 public:
  std::expected<std::string, OsError> temporaryFolder() override {
    const GetTempPathFn getTempPath = temporaryPathFunction();
    std::wstring path(MAX_PATH + 1, L'\0');
    DWORD length = getTempPath(static_cast<DWORD>(path.size()), path.data());
    if (length >= path.size()) {
      path.resize(length + 1);
      length = getTempPath(static_cast<DWORD>(path.size()), path.data());
    }
    if (length == 0 || length >= path.size()) return lastError();
    path.resize(length);
    // A relative TMP is taken against the current working directory.
    const DWORD fullLength = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (fullLength == 0) return lastError();
    std::wstring full(fullLength, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), fullLength, full.data(), nullptr);
    if (written == 0 || written >= fullLength) return lastError();
    full.resize(written);
    auto text = toUtf8Strict(full);
    if (!text) return std::unexpected(OsError{"the temporary folder's path is not Unicode text"});
    return std::move(*text);
  }

  std::expected<bool, OsError> createFolder(const std::string& path) override {
    // The permissions come with the creation: there is no moment in which
    // the folder has those of the (possibly shared) temporary folder.
    auto security = workingFolderSecurity();
    if (!security) return std::unexpected(security.error());
    if (CreateDirectoryW(toWide(path).c_str(), &(*security)->attributes)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
    return lastError();
  }

  std::expected<void, OsError> writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes) override {
    const std::wstring widePath = toWide(path);
    UniqueHandle file(
        CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return lastError();
    auto removeAfter = [&](DWORD error) -> std::expected<void, OsError> {
      if (file.valid()) (void)file.close();
      DeleteFileW(widePath.c_str());
      return std::unexpected(OsError{errorText(error)});
    };
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return removeAfter(GetLastError());
      if (written == 0) return removeAfter(ERROR_WRITE_FAULT);
      bytes = bytes.subspan(written);
    }
    if (!file.close()) return removeAfter(GetLastError());
    return {};
  }

  std::expected<std::unique_ptr<update::HeldFile>, OsError> holdFile(const std::string& path,
                                                                     std::span<const std::uint8_t> bytes) override {
    // Read access shared for reading only: while this handle is open, every
    // open that asks for write or delete access (a rename needs delete) fails
    // with a sharing violation, and one that does not share reading too.
    // Starting the program opens it for reading and execution, sharing
    // reading, which this handle allows.
    UniqueHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return lastError();
    // What is held is what was written.
    const OsError changed{"the installer file changed after it was written"};
    std::vector<std::uint8_t> buffer(1U << 20);
    std::size_t offset = 0;
    while (true) {
      DWORD read = 0;
      if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return lastError();
      if (read == 0) break;
      if (read > bytes.size() - offset || std::memcmp(buffer.data(), bytes.data() + offset, read) != 0) {
        return std::unexpected(changed);
      }
      offset += read;
    }
    if (offset != bytes.size()) return std::unexpected(changed);
    return std::make_unique<HeldHandle>(std::move(file));
  }

  std::expected<std::vector<FolderEntry>, OsError> listFolder(const std::string& path) override {
    const std::wstring pattern = toWide(text::joinPath(path, "*"));
    WIN32_FIND_DATAW data{};
    UniqueFindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    std::vector<FolderEntry> entries;
    if (!find.valid()) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
      return lastError();
    }
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      entries.push_back({toUtf8(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find.get(), &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) return lastError();
    return entries;
  }

  std::optional<std::string> environmentVariable(const std::string& name) override {
    return sys::environmentVariable(name);
  }

  std::expected<void, OsError> fillRandom(std::span<std::uint8_t> out) override {
    if (auto filled = sys::fillRandom(out); !filled) return std::unexpected(OsError{filled.error().message});
    return {};
  }

  std::expected<void, OsError> launch(const std::string& program, const std::string& parameters) override {
    // The shell may hand the call to COM-based handlers; it asks its caller
    // to have initialised COM on the thread (a no-op when already done).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wideProgram = toWide(program);
    const std::wstring wideParameters = toWide(parameters);
    SetLastError(ERROR_SUCCESS);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wideProgram.c_str(), wideParameters.c_str(), nullptr, SW_SHOW));
    const DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (result > 32) return {};
    // Values up to 32 are the legacy SE_ERR codes, which match the Win32
    // codes of the same meaning where the thread's last error is not set.
    return std::unexpected(OsError{errorText(error != ERROR_SUCCESS ? error : static_cast<DWORD>(result))});
  }

  void endProcess(int exitCode) override { sys::exitProcess(exitCode); }
};

}  // namespace

std::expected<std::unique_ptr<WorkingFolderSecurity>, update::OsError> workingFolderSecurity() {
  auto user = currentUser();
  if (!user) return std::unexpected(user.error());
  auto result = std::make_unique<WorkingFolderSecurity>();
  result->user = std::move(*user);
  PSID sid = reinterpret_cast<TOKEN_USER*>(result->user.data())->User.Sid;
  result->system.resize(SECURITY_MAX_SID_SIZE);
  DWORD systemSize = static_cast<DWORD>(result->system.size());
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, result->system.data(), &systemSize)) return lastError();
  PSID system = result->system.data();
  // ACL header, then per entry an ACCESS_ALLOWED_ACE less its SidStart
  // placeholder and the SID.
  constexpr std::size_t entry = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
  result->acl.resize(sizeof(ACL) + entry + GetLengthSid(sid) + entry + GetLengthSid(system));
  auto* acl = reinterpret_cast<ACL*>(result->acl.data());
  constexpr DWORD inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  if (!InitializeAcl(acl, static_cast<DWORD>(result->acl.size()), ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_ALL_ACCESS, sid) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_GENERIC_READ, system) ||
      !InitializeSecurityDescriptor(&result->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&result->descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&result->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return lastError();
  }
  result->attributes = {sizeof(SECURITY_ATTRIBUTES), &result->descriptor, FALSE};
  return result;
}

std::unique_ptr<update::InstallSystem> makeInstallSystem() { return std::make_unique<Win32InstallSystem>(); }

}  // namespace qm::platform::win32
