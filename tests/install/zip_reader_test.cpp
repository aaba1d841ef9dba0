/*
 * Checks ZipArchive::open and checkEntryName, which decide what may be extracted from an update
 * archive. Prepared archives from several writers must open with the right paths and data, while
 * unsupported, damaged or unsafe ones must fail with a message naming the reason. For inconsistent
 * headers the tests patch single bytes in a copy of a good archive, so each failure has one known
 * cause. Entry names are also tested on their own, without an archive around them.
 */
#include "update/install/zip_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/install/zip_fixtures.hpp"

namespace qm::update {
namespace {

using ::testing::HasSubstr;

// Hands out a copy, so a test can damage the bytes without spoiling the shared fixture for the
// next one.
std::vector<std::uint8_t> fixture(const std::string& name) { return test::zipFixtures().at(name); }

std::string text(std::span<const std::uint8_t> data) { return {data.begin(), data.end()}; }

// Writes in ZIP's little-endian order: 5 becomes 05 00. Both at and at + 1 must lie inside the
// vector, since nothing checks them.
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TEST(ZipArchive, ReadsStoredEntriesAndFoldersMadeByInfoZip) {
  const auto bytes = fixture("stored_installer");
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive) << archive.error().message;
  const auto& entries = archive->entries();
  ASSERT_EQ(entries.size(), 4U);
  EXPECT_EQ(entries[0].path, "Setup.exe");
  EXPECT_TRUE(text(entries[0].data).starts_with("MZinstaller body"));
  // The folder's path comes without the trailing slash that marks it in the archive; isDirectory
  // carries that fact instead.
  EXPECT_EQ(entries[1].path, "docs");
  EXPECT_TRUE(entries[1].isDirectory);
  EXPECT_EQ(entries[2].path, "docs/guide.txt");
  EXPECT_EQ(text(entries[2].data), "guide\n");
  EXPECT_EQ(entries[3].path, "readme.txt");
  EXPECT_EQ(text(entries[3].data), "hello\n");
}

TEST(ZipArchive, ReadsArchivesOtherWritersProduce) {
  // Data descriptors with zeroed local fields, a comment holding a false
  // end-of-directory signature, and the spanned-archive marker in front.
  for (const char* name : {"data_descriptor", "with_comment", "spanned_marker"}) {
    const auto bytes = fixture(name);
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive) << name << ": " << archive.error().message;
    ASSERT_EQ(archive->entries().size(), 1U) << name;
    EXPECT_EQ(archive->entries()[0].path, "Setup.exe");
    // 2 + 15 * 40 = 602 bytes, even where the local size fields are zero, so the size has to come
    // from the central directory.
    EXPECT_EQ(archive->entries()[0].data.size(), 2U + 15U * 40U) << name;
  }
}

TEST(ZipArchive, RefusesArchivesItCannotExtractSafely) {
  // Each text is only a part of the message, enough to show which rule refused the archive. A
  // failure for some other reason would not pass.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"deflated", "Compression method not supported"},
      {"encrypted", "is encrypted"},
      {"truncated", "end of central directory record not found"},
      {"crc_mismatch", "CRC-32 mismatch in entry 'Setup.exe'"},
      {"duplicate_names", "appears twice"},
      {"unsafe_parent", "unsafe entry name '../evil.exe'"},
      {"unsafe_nested_parent", "unsafe entry name"},
      {"unsafe_absolute", "absolute path"},
      {"unsafe_drive", "not allowed in file names"},
      {"unsafe_backslash", "backslash"},
      {"unsafe_device", "device name"},
      {"unsafe_device_folder", "device name"},
      {"unsafe_stream", "not allowed in file names"},
      {"unsafe_trailing_dot", "ends in a dot"},
      {"unsafe_dot", "relative path component"},
  };
  for (const auto& [name, message] : cases) {
    auto archive = ZipArchive::open(fixture(name));
    ASSERT_FALSE(archive) << name;
    EXPECT_THAT(archive.error().message, HasSubstr(message)) << name;
  }
}

// The stored archive's layout: the first local header at 0 for Setup.exe,
// the end record in the last 22 bytes (no comment).
struct Damage {
  std::string what;
  // A plain function pointer is enough because the lambdas below capture nothing.
  void (*apply)(std::vector<std::uint8_t>&);
  std::string message;
};

TEST(ZipArchive, RefusesHeadersThatDisagree) {
  // In the local header the method is at 8, the uncompressed size at 22 and the name at 30. The
  // end record starts at size - 22: disk number at size - 18, the two entry counts at size - 14
  // and size - 12, directory size at size - 10. Setting that size's top byte, at size - 7, to 0x7F
  // claims over 2 GB. For "one entry too many" both counts become 5 so that they still agree, and
  // reading fails only after the four real entries.
  const std::vector<Damage> cases{
      {"local name differs", [](auto& b) { b[30] = 'T'; }, "names a different file"},
      {"local size differs", [](auto& b) { ++b[22]; }, "disagrees with the central directory"},
      {"local method differs", [](auto& b) { b[8] = 8; }, "disagrees with the central directory"},
      {"entry count says ZIP64", [](auto& b) { put16(b, b.size() - 12, 0xFFFF); }, "ZIP64"},
      {"second disk", [](auto& b) { put16(b, b.size() - 18, 1); }, "multi-disk"},
      {"directory larger than the file", [](auto& b) { b[b.size() - 7] = 0x7F; }, "out of bounds"},
      {"one entry too many", [](auto& b) { put16(b, b.size() - 12, 5), put16(b, b.size() - 14, 5); },
       "truncated or damaged"},
      {"central entry points past its local header",
       [](auto& b) {
         // Reads the low two bytes of the directory offset, which is enough while the directory
         // starts below 65536. The local header offset sits 42 bytes into the first central entry;
         // changing it from 0 to 1 makes the reader look for a header signature where there is
         // none.
         const std::size_t directory = static_cast<std::size_t>(b[b.size() - 6] | (b[b.size() - 5] << 8));
         put16(b, directory + 42, 1);
       },
       "missing or damaged"},
  };
  for (const auto& [what, apply, message] : cases) {
    auto bytes = fixture("stored_installer");
    apply(bytes);
    auto archive = ZipArchive::open(bytes);
    ASSERT_FALSE(archive) << what;
    EXPECT_THAT(archive.error().message, HasSubstr(message)) << what;
  }
}

TEST(ZipArchive, RefusesZip64LocatorAndNonArchives) {
  auto bytes = fixture("stored_installer");
  const std::vector<std::uint8_t> locator{0x50, 0x4B, 0x06, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  // The 20-byte locator belongs directly before the end record, which takes up the last 22 bytes
  // because the archive has no comment.
  bytes.insert(bytes.end() - 22, locator.begin(), locator.end());
  auto zip64 = ZipArchive::open(bytes);
  ASSERT_FALSE(zip64);
  EXPECT_THAT(zip64.error().message, HasSubstr("ZIP64"));

  // No bytes at all, a lone local header signature, and a text long enough to hold an end record
  // but without one.
  for (const std::string& junk : {std::string(), std::string("PK\x03\x04"), std::string(100, 'x')}) {
    const std::vector<std::uint8_t> data(junk.begin(), junk.end());
    EXPECT_FALSE(ZipArchive::open(data)) << junk;
  }
}

TEST(CheckEntryName, KeepsNamesInsideTheFolder) {
  // Names that only resemble refused ones: leading dots that are not a ".." component, "console"
  // beginning with CON, and COM10, as only single-digit ports are reserved. A folder's trailing
  // slash is dropped from the result.
  const std::vector<std::pair<std::string, std::string>> accepted{{"Setup.exe", "Setup.exe"},
                                                                  {"docs/", "docs"},
                                                                  {"a/b/c.txt", "a/b/c.txt"},
                                                                  {"..setup.exe", "..setup.exe"},
                                                                  {"console.exe", "console.exe"},
                                                                  {"COM10.txt", "COM10.txt"},
                                                                  {"\xC3\xA9t\xC3\xA9.exe", "\xC3\xA9t\xC3\xA9.exe"}};
  for (const auto& [name, path] : accepted) {
    auto checked = checkEntryName(name);
    ASSERT_TRUE(checked) << name << ": " << checked.error().message;
    EXPECT_EQ(*checked, path);
  }
  // "a/.." is refused although it stays inside the folder, because any ".." component is. Device
  // names count in any case, in any component and before the first dot, so "aux.tar.gz" is AUX; in
  // "COM1 .exe" the space before the dot does not hide the device. The last two are invalid UTF-8:
  // a cut-off sequence and an encoded surrogate.
  const std::vector<std::string> refused{"",           "/",     "/etc/passwd", "../x",
                                         "a/../../x",  "a/..",  "./x",         "a//b",
                                         "C:x",        "C:/x",  "x\\..\\y",    "\\\\server\\share\\x",
                                         "a:stream",   "CON",   "con.txt",     "Nul",
                                         "aux.tar.gz", "prn/x", "LPT9.exe",    "COM1 .exe",
                                         "CONOUT$",    "x.",    "x ",          "a\tb",
                                         "a\x01",      "what?", "a|b",         "a<b",
                                         "a\"b",       "\xC3(", "\xED\xA0\x80"};
  for (const auto& name : refused) EXPECT_FALSE(checkEntryName(name)) << name;
}

}  // namespace
}  // namespace qm::update
