/*
 * Reads a ZIP archive held in memory and accepts it only as a whole: one damaged, unsupported or
 * badly named entry fails the open. ZipArchive::open finds the end record, derives the bounds of
 * the central directory from it and walks the directory's records. For each one readEntry checks
 * the name and the local header, and checkDistinctPaths finally compares the paths with each
 * other. Only uncompressed entries are accepted, so an entry's data is a view into the caller's
 * bytes, which must outlive it.
 */
#include "update/install/zip_reader.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "update/install/crc32.hpp"

namespace qm::update {
namespace {

// Signatures as read32 returns them: the bytes 50 4B 03 04, lowest first, give 0x04034B50.
constexpr std::uint32_t localHeaderSignature = 0x04034B50;
constexpr std::uint32_t centralHeaderSignature = 0x02014B50;
constexpr std::uint32_t endOfCentralDirectorySignature = 0x06054B50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064B50;
// Sizes of the fixed parts only; names, extra fields and comments come on top.
constexpr std::size_t endOfCentralDirectorySize = 22;
constexpr std::size_t zip64LocatorSize = 20;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t localHeaderSize = 30;
constexpr std::size_t maxCommentSize = 0xFFFF;

// General purpose bit flags (APPNOTE 4.4.4).
constexpr std::uint16_t flagEncrypted = 1U << 0;
constexpr std::uint16_t flagDataDescriptor = 1U << 3;
constexpr std::uint16_t flagStrongEncryption = 1U << 6;

std::unexpected<ZipError> fail(std::string message) { return std::unexpected(ZipError{std::move(message)}); }

// ZIP stores numbers lowest byte first. Neither this nor read32 checks bounds, so the caller must
// have made sure that the whole field lies inside bytes.
std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// A view without a copy or a bounds check; it is valid only as long as the archive bytes are.
std::string_view textAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t length) {
  return {reinterpret_cast<const char*>(bytes.data() + at), length};
}

// Win32 maps these names to devices whatever the folder and extension
// ("nul.txt", "COM1 .exe").
bool isDeviceName(std::string_view component) {
  // Cut at the first dot, not the last, so "nul.tar.gz" gives "nul". Trailing spaces go
  // afterwards, which turns "COM1 .exe" into "COM1".
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string lowered = text::asciiLower(stem);
  static constexpr std::array<std::string_view, 6> fixed{"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::ranges::find(fixed, lowered) != fixed.end()) return true;
  // Matches "com0" to "com9" and "lpt0" to "lpt9"; "com10" has five characters and is an ordinary
  // name.
  return lowered.size() == 4 && (lowered.starts_with("com") || lowered.starts_with("lpt")) &&
         text::isAsciiDigit(lowered[3]);
}

// Judges a single name between slashes and returns the reason for a refusal, to which
// checkEntryName adds the full name.
std::expected<void, std::string> checkComponent(std::string_view component) {
  if (component.empty()) return std::unexpected("empty path component");
  if (component == "." || component == "..") return std::unexpected("relative path component");
  for (const char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::unexpected("control character");
    // Among these, a colon would select a drive or an alternate data stream instead of naming a
    // file.
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return std::unexpected(std::string("character '") + c + "' not allowed in file names");
    }
  }
  // Win32 drops trailing dots and spaces, so "a.exe." would land on "a.exe" although
  // checkDistinctPaths sees two different names.
  if (component.back() == '.' || component.back() == ' ') return std::unexpected("name ends in a dot or space");
  if (isDeviceName(component)) return std::unexpected("device name");
  return {};
}

}  // namespace

// Returns the name without the slash that marks a folder, so "docs/" becomes "docs". Apart from
// that nothing is repaired: a doubtful name is refused, not rewritten.
std::expected<std::string, ZipError> checkEntryName(std::string_view name) {
  auto refuse = [name](std::string_view reason) {
    return fail("unsafe entry name '" + std::string(name) + "': " + std::string(reason));
  };
  if (name.empty()) return refuse("empty name");
  if (!text::isValidUtf8(name)) return refuse("not valid UTF-8");
  if (name.front() == '/') return refuse("absolute path");
  if (name.find('\\') != std::string_view::npos) return refuse("backslash in name");
  std::string_view path = name;
  // Just one slash is removed. "a//" leaves "a/", whose second component is empty and therefore
  // refused.
  if (path.back() == '/') path.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view component = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (auto checked = checkComponent(component); !checked) return refuse(checked.error());
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(path);
}

namespace {

// Where the central directory lies, from the end of central directory record.
struct CentralDirectory {
  std::size_t start;  // its first byte
  std::size_t end;    // the end of central directory record's first byte
  std::size_t base;   // what the stored offsets are relative to
  std::uint16_t entryCount;
};

// One central directory record's fields that the entry is checked against.
struct CentralRecord {
  std::uint16_t flags;
  std::uint16_t method;
  std::uint32_t crc;
  std::uint32_t compressedSize;
  std::uint32_t size;
  std::uint32_t localOffset;
  // The raw bytes from the archive, with a folder's trailing slash; checkEntryName has not seen
  // them yet.
  std::string_view name;
  std::string quotedName;  // for messages
  // The fixed part plus name, extra field and comment: the distance to the next record.
  std::size_t recordSize;
};

// APPNOTE 4.3.16: the end of central directory record closes the archive,
// followed only by its comment, so scan back over at most a full comment.
std::expected<std::size_t, ZipError> findEndOfCentralDirectory(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < endOfCentralDirectorySize) return fail("not a ZIP archive: too short");
  // The inner minimum keeps the unsigned subtraction from wrapping. For 100 bytes lowest is 78 -
  // 78 = 0, for 100000 bytes it is 99978 - 65535 = 34443.
  const std::size_t lowest =
      bytes.size() - endOfCentralDirectorySize - std::min(bytes.size() - endOfCentralDirectorySize, maxCommentSize);
  // Starts one too high because the condition decrements before the body runs. The body thus sees
  // the positions from size - 22 down to lowest, including 0, with an unsigned index.
  for (std::size_t at = bytes.size() - endOfCentralDirectorySize + 1; at-- > lowest;) {
    // The record's comment has to end exactly where the file does, which passes over signature
    // bytes that merely occur inside a comment or an entry's data.
    if (read32(bytes, at) == endOfCentralDirectorySignature &&
        at + endOfCentralDirectorySize + read16(bytes, at + 20) == bytes.size()) {
      return at;
    }
  }
  return fail("not a ZIP archive: end of central directory record not found");
}

std::expected<CentralDirectory, ZipError> readEndOfCentralDirectory(std::span<const std::uint8_t> bytes,
                                                                    std::size_t end) {
  // A ZIP64 archive has its locator directly before this record. The first test keeps the
  // subtraction from wrapping when the record lies near the start of the file.
  if (end >= zip64LocatorSize && read32(bytes, end - zip64LocatorSize) == zip64LocatorSignature) {
    return fail("ZIP64 archives are not supported");
  }
  const std::uint16_t diskNumber = read16(bytes, end + 4);
  const std::uint16_t directoryDisk = read16(bytes, end + 6);
  const std::uint16_t entriesOnDisk = read16(bytes, end + 8);
  const std::uint16_t entryCount = read16(bytes, end + 10);
  const std::uint32_t directorySize = read32(bytes, end + 12);
  const std::uint32_t directoryOffset = read32(bytes, end + 16);
  // A field filled with ones says that the real value is in a ZIP64 record, so it must not be
  // taken as a count, size or offset.
  if (entryCount == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
    return fail("ZIP64 archives are not supported");
  }
  if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != entryCount) {
    return fail("multi-disk archives are not supported");
  }
  if (directorySize > end) return fail("central directory is out of bounds");
  // Counted back from the end record rather than taken from the stored offset, which is wrong by
  // the length of whatever precedes the archive.
  const std::size_t directoryStart = end - directorySize;
  // Bytes before the first entry (a self-extractor stub, the spanning
  // marker) shift every stored offset by the same amount.
  if (directoryOffset > directoryStart) return fail("central directory is out of bounds");
  // With the end record at 1000, a directory size of 200 and a stored offset of 700, the directory
  // starts at 800 and base is 100, so a local header stored as offset 0 is read at byte 100.
  return CentralDirectory{directoryStart, end, directoryStart - directoryOffset, entryCount};
}

std::expected<CentralRecord, ZipError> readCentralRecord(std::span<const std::uint8_t> bytes,
                                                         const CentralDirectory& directory, std::size_t cursor) {
  const std::size_t end = directory.end;
  // The cursor never exceeds end, so the subtraction cannot wrap: the directory starts at or
  // before end, and each record is checked to fit before open steps over it.
  if (end - cursor < centralHeaderSize || read32(bytes, cursor) != centralHeaderSignature) {
    return fail("central directory is truncated or damaged");
  }
  const std::uint16_t nameLength = read16(bytes, cursor + 28);
  CentralRecord record{
      .flags = read16(bytes, cursor + 8),
      .method = read16(bytes, cursor + 10),
      .crc = read32(bytes, cursor + 16),
      .compressedSize = read32(bytes, cursor + 20),
      .size = read32(bytes, cursor + 24),
      .localOffset = read32(bytes, cursor + 42),
      .name = {},
      .quotedName = {},
      .recordSize = centralHeaderSize + nameLength + read16(bytes, cursor + 30) + read16(bytes, cursor + 32),
  };
  const std::uint16_t startDisk = read16(bytes, cursor + 34);
  // The three variable lengths come from the archive, so the whole record must be known to fit
  // before the name is viewed and before the cursor moves on.
  if (end - cursor < record.recordSize) return fail("central directory is truncated or damaged");
  record.name = textAt(bytes, cursor + centralHeaderSize, nameLength);
  record.quotedName = "'";
  record.quotedName.append(record.name).push_back('\'');
  const std::string& quoted = record.quotedName;

  if ((record.flags & (flagEncrypted | flagStrongEncryption)) != 0) return fail("entry " + quoted + " is encrypted");
  // Method 0 is stored data, which can be handed out as it lies in the archive.
  if (record.method != 0) return fail("Compression method not supported");
  if (record.compressedSize == 0xFFFFFFFF || record.size == 0xFFFFFFFF || record.localOffset == 0xFFFFFFFF) {
    return fail("ZIP64 archives are not supported");
  }
  if (startDisk != 0) return fail("multi-disk archives are not supported");
  // Uncompressed data has one length, and the code below relies on size alone to find where the
  // data ends.
  if (record.compressedSize != record.size) return fail("stored entry " + quoted + " has inconsistent sizes");
  return record;
}

// The local header must repeat what the central directory says; returns the
// entry's data, its checksum checked.
std::expected<std::span<const std::uint8_t>, ZipError> checkLocalHeader(std::span<const std::uint8_t> bytes,
                                                                        const CentralDirectory& directory,
                                                                        const CentralRecord& record) {
  const std::size_t directoryStart = directory.start;
  const std::string& quoted = record.quotedName;
  const std::size_t local = directory.base + record.localOffset;
  // The order matters: once local is known not to lie past the directory, the unsigned subtraction
  // cannot wrap and shows whether the 30 header bytes fit. The test of dataStart below works the
  // same way.
  if (local > directoryStart || directoryStart - local < localHeaderSize ||
      read32(bytes, local) != localHeaderSignature) {
    return fail("local header of entry " + quoted + " is missing or damaged");
  }
  const std::uint16_t localFlags = read16(bytes, local + 6);
  const std::uint16_t localNameLength = read16(bytes, local + 26);
  // Uses the local header's own extra field length, which may differ from the one in the central
  // directory.
  const std::size_t dataStart = local + localHeaderSize + localNameLength + read16(bytes, local + 28);
  if (dataStart > directoryStart || directoryStart - dataStart < record.size) {
    return fail("entry " + quoted + " extends past the end of the archive data");
  }
  // The name is compared byte for byte, so the one checkEntryName accepted is also the one stored
  // beside the data.
  if (textAt(bytes, local + localHeaderSize, localNameLength) != record.name) {
    return fail("local header of entry " + quoted + " names a different file");
  }
  if (read16(bytes, local + 8) != record.method || (localFlags & flagEncrypted) != (record.flags & flagEncrypted)) {
    return fail("local header of entry " + quoted + " disagrees with the central directory");
  }
  // With a data descriptor (APPNOTE 4.4.4 bit 3) the local fields may be zero.
  const std::uint32_t localCrc = read32(bytes, local + 14);
  const std::uint32_t localCompressed = read32(bytes, local + 18);
  const std::uint32_t localSize = read32(bytes, local + 22);
  // All three fields must be zero to be excused; if one is filled in, all are compared despite the
  // flag. The descriptor behind the data is not read, as the central directory supplies the
  // values.
  const bool deferred =
      (localFlags & flagDataDescriptor) != 0 && localCrc == 0 && localCompressed == 0 && localSize == 0;
  if (!deferred && (localCrc != record.crc || localCompressed != record.compressedSize || localSize != record.size)) {
    return fail("local header of entry " + quoted + " disagrees with the central directory");
  }
  const auto data = bytes.subspan(dataStart, record.size);
  // Comes last because it reads the entire data, whose range has been settled above.
  if (crc32(data) != record.crc) return fail("CRC-32 mismatch in entry " + quoted);
  return data;
}

std::expected<ZipEntry, ZipError> readEntry(std::span<const std::uint8_t> bytes, const CentralDirectory& directory,
                                            const CentralRecord& record) {
  auto path = checkEntryName(record.name);
  if (!path) return std::unexpected(path.error());
  // Asked of the raw name, since the returned path has lost its slash. back() is valid because
  // checkEntryName has refused an empty name.
  const bool isDirectory = record.name.back() == '/';
  if (isDirectory && record.size != 0) return fail("directory entry " + record.quotedName + " has contents");
  auto data = checkLocalHeader(bytes, directory, record);
  if (!data) return std::unexpected(data.error());
  return ZipEntry{std::move(*path), isDirectory, *data};
}

// Two entries must not land on the same file, and no file may sit where
// another entry needs a folder. Windows compares names without case.
std::expected<void, ZipError> checkDistinctPaths(const std::vector<ZipEntry>& entries) {
  std::set<std::string> files;
  std::set<std::string> folders;
  for (const auto& entry : entries) {
    const std::string key = text::asciiLower(entry.path);
    // Parents count as folders whether listed or not: "a/b/c.txt" adds "a" and "a/b".
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      folders.insert(key.substr(0, slash));
    }
    if (entry.isDirectory) {
      // A folder may come up repeatedly, listed itself and implied by its files, so a duplicate is
      // no error here.
      folders.insert(key);
    } else if (!files.insert(key).second) {
      return fail("entry '" + entry.path + "' appears twice");
    }
  }
  // Needs a pass of its own, because a file "a" may come before the entry "a/b" that needs "a" as
  // a folder.
  for (const auto& file : files) {
    if (folders.contains(file)) return fail("entry '" + file + "' is both a file and a folder");
  }
  return {};
}

}  // namespace

std::expected<ZipArchive, ZipError> ZipArchive::open(std::span<const std::uint8_t> bytes) {
  const auto end = findEndOfCentralDirectory(bytes);
  if (!end) return std::unexpected(end.error());
  const auto directory = readEndOfCentralDirectory(bytes, *end);
  if (!directory) return std::unexpected(directory.error());
  std::vector<ZipEntry> entries;
  // At most 65534 entries, as 0xFFFF has been refused, so a false count cannot reserve much memory
  // and the 16-bit index reaches its end.
  entries.reserve(directory->entryCount);
  std::size_t cursor = directory->start;
  for (std::uint16_t index = 0; index < directory->entryCount; ++index) {
    const auto record = readCentralRecord(bytes, *directory, cursor);
    if (!record) return std::unexpected(record.error());
    auto entry = readEntry(bytes, *directory, *record);
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
    cursor += record->recordSize;
  }
  // Clashes show only once the paths of the whole archive are known.
  if (auto distinct = checkDistinctPaths(entries); !distinct) return std::unexpected(distinct.error());
  return ZipArchive(std::move(entries));
}

}  // namespace qm::update
