// A reader for ZIP archives whose entries are stored without compression
// (APPNOTE.TXT 6.3). Opening an archive checks all of it, every entry's
// headers, checksum and name, so a caller can refuse it before writing
// anything.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace qm::update {

struct ZipError {
  std::string message;
};

struct ZipEntry {
  // Relative path in "/"-separated UTF-8 components, each safe to create
  // on Windows and POSIX file systems; no trailing "/".
  std::string path;
  bool isDirectory = false;
  std::span<const std::uint8_t> data;  // into the archive's bytes; empty for directories
};

class ZipArchive {
 public:
  // Parses and checks the whole archive. The entries refer to `bytes`, which
  // must outlive the archive.
  [[nodiscard]] static std::expected<ZipArchive, ZipError> open(std::span<const std::uint8_t> bytes);

  // In central-directory order.
  [[nodiscard]] const std::vector<ZipEntry>& entries() const { return entries_; }

 private:
  explicit ZipArchive(std::vector<ZipEntry> entries) : entries_(std::move(entries)) {}
  std::vector<ZipEntry> entries_;
};

// Checks one entry name and returns it without a trailing "/". Refused: empty
// names and components, absolute paths, backslashes, drive letters and NTFS
// streams (":"), "." and "..", characters Windows does not allow in names,
// names ending in a dot or space, and device names such as CON or COM1.
[[nodiscard]] std::expected<std::string, ZipError> checkEntryName(std::string_view name);

}  // namespace qm::update
