#include "platform/gtk/download_files.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qm::platform::gtk {
namespace {

namespace fs = std::filesystem;

TEST(UserDirsDownloadFolder, ReadsTheFormsXdgUserDirsWrites) {
  struct Case {
    std::string_view text;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
      {"# comment\nXDG_DOWNLOAD_DIR=\"/srv/files/in\"\n", "/srv/files/in"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/T\\\"el\\\\e ch\\$arge/\"", "/home/u/T\"el\\e ch$arge"},
      {"  XDG_DOWNLOAD_DIR = \"$HOME/Spaced\"", "/home/u/Spaced"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/A\"\nXDG_DOWNLOAD_DIR=\"$HOME/B\"", "/home/u/B"},  // the last one counts
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", std::nullopt},                                   // switched off
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"/home/u/\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"relative/x\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/unquoted", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/unterminated", std::nullopt},
      {"XDG_DOWNLOAD_DIRX=\"$HOME/x\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOMEOTHER/x\"", std::nullopt},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto folder = userDirsDownloadFolder(c.text, "/home/u");
    ASSERT_EQ(folder.has_value(), c.folder.has_value()) << c.text;
    if (folder) {
      EXPECT_EQ(folder->string(), *c.folder) << c.text;
    }
  }
}

TEST(SafeFileName, KeepsTheNameInsideTheFolder) {
  struct Case {
    std::string_view suggested;
    std::string_view safe;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\..\\x.exe", "_.._x.exe"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"", "download"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {"tab\there\nnew", "tab_here_new"},
      {"bad\xff\xfe.txt", "bad__.txt"},
      {"Bericht über März.pdf", "Bericht über März.pdf"},
      {"c1\xc2\x85x", "c1_x"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeFileName(c.suggested), c.safe) << c.suggested;
}

TEST(SafeFileName, CutsALongNameKeepingItsExtensionAndWholeCharacters) {
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += "ä";  // 300 bytes
  const std::string safe = safeFileName(longName + ".tar.gz");
  EXPECT_LE(safe.size(), 200u);
  EXPECT_TRUE(safe.ends_with(".tar.gz")) << safe;
  EXPECT_TRUE(g_utf8_validate(safe.c_str(), -1, nullptr));
  // Room remains for the temporary name and a twin number.
  EXPECT_LE(("." + safe + ".abcdefgh.part").size(), 255u);
}

TEST(NumberedTwin, GoesBeforeTheExtension) {
  EXPECT_EQ(numberedTwin("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numberedTwin("archive.tar.gz", 2), "archive (2).tar.gz");
  EXPECT_EQ(numberedTwin("notes", 3), "notes (3)");
  EXPECT_EQ(numberedTwin("hidden.", 1), "hidden (1).");
  EXPECT_EQ(numberedTwin("a.b.c", 1), "a.b (1).c");
}

class DownloadFolderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm-download-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_ / "Downloads")) found.push_back(entry.path().filename());
    std::ranges::sort(found);
    return found;
  }

  fs::path root_;
};

TEST_F(DownloadFolderFiles, FolderComesFromUserDirsElseDownloads) {
  const std::string home = (root_ / "home").string();
  EXPECT_EQ(*downloadFolder(std::nullopt, home), root_ / "home" / "Downloads");
  fs::create_directories(root_ / "config");
  write(root_ / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(*downloadFolder((root_ / "config").string(), home), root_ / "home" / "Fetched");
  // A relative XDG_CONFIG_HOME is ignored: ~/.config is read instead.
  EXPECT_EQ(*downloadFolder("config", home), root_ / "home" / "Downloads");
  fs::create_directories(root_ / "home" / ".config");
  write(root_ / "home" / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/elsewhere\"\n");
  EXPECT_EQ(*downloadFolder("", home), fs::path("/elsewhere"));
  EXPECT_FALSE(downloadFolder(std::nullopt, std::nullopt).has_value());
}

TEST_F(DownloadFolderFiles, CommittedFileAppearsOnlyWhenDoneAndNeverReplacesOne) {
  const fs::path folder = root_ / "Downloads";
  auto first = PartialDownload::create(folder, "report.pdf");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->temporaryPath().parent_path(), folder);
  EXPECT_TRUE(first->temporaryPath().filename().string().starts_with(".report.pdf."));
  write(first->temporaryPath(), "first");
  EXPECT_FALSE(fs::exists(folder / "report.pdf"));
  auto placed = first->commit();
  ASSERT_TRUE(placed.has_value()) << placed.error().message;
  EXPECT_EQ(*placed, folder / "report.pdf");

  // Two more of the same name, the second also racing a file that appears
  // under the first twin's name while it is written.
  auto second = PartialDownload::create(folder, "report.pdf");
  auto third = PartialDownload::create(folder, "report.pdf");
  ASSERT_TRUE(second && third);
  write(second->temporaryPath(), "second");
  write(third->temporaryPath(), "third");
  write(folder / "report (2).pdf", "someone else's");
  EXPECT_EQ(*second->commit(), folder / "report (1).pdf");
  EXPECT_EQ(*third->commit(), folder / "report (3).pdf");
  EXPECT_EQ(read(folder / "report.pdf"), "first");
  EXPECT_EQ(read(folder / "report (1).pdf"), "second");
  EXPECT_EQ(read(folder / "report (2).pdf"), "someone else's");
  EXPECT_EQ(read(folder / "report (3).pdf"), "third");
  EXPECT_EQ(names(), (std::vector<std::string>{"report (1).pdf", "report (2).pdf", "report (3).pdf", "report.pdf"}));
}

TEST_F(DownloadFolderFiles, AnUncommittedDownloadLeavesNothing) {
  const fs::path folder = root_ / "Downloads";
  {
    auto abandoned = PartialDownload::create(folder, "cut.bin");
    ASSERT_TRUE(abandoned.has_value());
    write(abandoned->temporaryPath(), "half");
    auto moved = std::move(*abandoned);
    auto discarded = PartialDownload::create(folder, "cut.bin");
    ASSERT_TRUE(discarded.has_value());
    discarded->discard();
    EXPECT_FALSE(discarded->commit().has_value());
    EXPECT_EQ(names().size(), 1u);
  }
  EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(DownloadFolderFiles, TheFileHasTheUsersUsualMode) {
  const mode_t previous = umask(027);
  auto download = PartialDownload::create(root_ / "Downloads", "m.txt");
  umask(previous);
  ASSERT_TRUE(download.has_value());
  const fs::path placed = *download->commit();
  struct stat info{};
  ASSERT_EQ(stat(placed.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace qm::platform::gtk
