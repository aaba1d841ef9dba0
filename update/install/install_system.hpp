// The operating-system services installation needs. Realised on Win32 in
// platform/win32; tests use a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::update {

struct OsError {
  std::string message;  // the system's own text
};

struct FolderEntry {
  std::string name;  // UTF-8
  bool isDirectory = false;
};

// A file held open until this is destroyed.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
};

// Paths are UTF-8 text in the system's spelling (text/file_path.hpp).
class InstallSystem {
 public:
  virtual ~InstallSystem() = default;

  // The user's temporary folder, made absolute.
  [[nodiscard]] virtual std::expected<std::string, OsError> temporaryFolder() = 0;
  // Creates one folder whose parent exists, which only the current user may
  // change, and so what is created in it; the system itself may read it, so
  // that the Windows Installer service can open an MSI package there (on
  // Windows: a protected DACL whose two entries, inherited by files and
  // folders inside, give the user full control and LocalSystem read
  // access). False when something of that name exists already.
  [[nodiscard]] virtual std::expected<bool, OsError> createFolder(const std::string& path) = 0;
  // Creates the file, failing when it exists, writes all bytes and closes
  // it. A file that could not be written completely is deleted.
  [[nodiscard]] virtual std::expected<void, OsError> writeNewFile(const std::string& path,
                                                                  std::span<const std::uint8_t> bytes) = 0;
  // Opens the file so that, while it is held, nobody may write, delete or
  // rename it (reading and starting it stay possible), and checks that it
  // holds exactly `bytes`.
  [[nodiscard]] virtual std::expected<std::unique_ptr<HeldFile>, OsError> holdFile(
      const std::string& path, std::span<const std::uint8_t> bytes) = 0;
  // The folder's entries without "." and "..", in the order the system lists them.
  [[nodiscard]] virtual std::expected<std::vector<FolderEntry>, OsError> listFolder(const std::string& path) = 0;
  // Nothing when unset or not valid text.
  [[nodiscard]] virtual std::optional<std::string> environmentVariable(const std::string& name) = 0;
  // From the system's cryptographic random source.
  [[nodiscard]] virtual std::expected<void, OsError> fillRandom(std::span<std::uint8_t> out) = 0;
  // Opens the program through the shell with the parameter text: no owner
  // window, the current working folder, shown normally.
  [[nodiscard]] virtual std::expected<void, OsError> launch(const std::string& program,
                                                            const std::string& parameters) = 0;
  // Ends the process at once with the exit code. Only a fake returns.
  virtual void endProcess(int exitCode) = 0;
};

}  // namespace qm::update
