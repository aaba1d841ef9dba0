#include "text/file_path.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace qm::text {
namespace {

struct Case {
  std::string_view input;
  std::string_view name;  // joinPath only
  std::string_view expected;
};

// Expected values are what std::filesystem's operator/ and parent_path()
// give for the same text on each system.
TEST(FilePath, JoinsARelativeNameWithOneSeparator) {
#ifdef _WIN32
  const Case cases[] = {
      {"C:\\Temp", "Quillmere-1.0-updater-AbC123", "C:\\Temp\\Quillmere-1.0-updater-AbC123"},
      {"C:\\Temp\\", "x.exe", "C:\\Temp\\x.exe"},  // GetTempPathW ends in a separator
      {"C:/Temp/", "x.exe", "C:/Temp/x.exe"},
      {"C:", "x.exe", "C:x.exe"},  // a bare drive stays drive-relative
      {"C:\\", "x.exe", "C:\\x.exe"},
      {"", "x.exe", "x.exe"},
      {"C:\\w", "docs/guide.txt", "C:\\w\\docs/guide.txt"},  // archive names keep their slashes
      {"\\\\server\\share", "x", "\\\\server\\share\\x"},
  };
#else
  const Case cases[] = {
      {"/tmp", "Quillmere-1.0-updater-AbC123", "/tmp/Quillmere-1.0-updater-AbC123"},
      {"/tmp/", "x.exe", "/tmp/x.exe"},
      {"/", "x", "/x"},
      {"", "x.exe", "x.exe"},
      {"/w", "docs/guide.txt", "/w/docs/guide.txt"},
      {"/w\\v", "x", "/w\\v/x"},  // a backslash is a plain character here
  };
#endif
  for (const auto& [folder, name, expected] : cases) EXPECT_EQ(joinPath(folder, name), expected) << folder;
}

TEST(FilePath, ParentDropsTheLastPartAndKeepsTheRoot) {
#ifdef _WIN32
  const Case cases[] = {
      {"C:\\Program Files\\Quillmere\\Quillmere.exe", {}, "C:\\Program Files\\Quillmere"},
      {"C:\\Quillmere.exe", {}, "C:\\"},
      {"C:/apps/Quillmere.exe", {}, "C:/apps"},
      {"C:\\a\\\\b", {}, "C:\\a"},
      {"C:\\a\\b\\", {}, "C:\\a\\b"},
      {"\\\\server\\share\\Quillmere.exe", {}, "\\\\server\\share"},
      {"/opt/q/quillmere", {}, "/opt/q"},
      {"Quillmere.exe", {}, ""},
      {"C:\\", {}, "C:\\"},
      {"", {}, ""},
  };
#else
  const Case cases[] = {
      {"/opt/q/quillmere", {}, "/opt/q"},
      {"/quillmere", {}, "/"},
      {"/opt//q", {}, "/opt"},
      {"/opt/q/", {}, "/opt/q"},
      {"a\\b", {}, ""},  // one part: a backslash is a plain character
      {"quillmere", {}, ""},
      {"/", {}, "/"},
      {"", {}, ""},
  };
#endif
  for (const auto& [path, unused, expected] : cases) EXPECT_EQ(parentPath(path), expected) << path;
}

}  // namespace
}  // namespace qm::text
