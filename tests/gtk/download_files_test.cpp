#include "platform/gtk/download_files.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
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
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", std::nullopt},                                 // switched off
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

  static void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  // What the engine does with a download's temporary name.
  static void writeAsTheEngine(PartialDownload& download, std::string_view text) {
    const int fd = ::open(download.temporaryPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    ASSERT_GE(fd, 0) << download.temporaryPath();
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    download.created();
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
  // Only a name: the writer creates the file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(first->temporaryPath())));
  writeAsTheEngine(*first, "first");
  EXPECT_FALSE(fs::exists(folder / "report.pdf"));
  auto placed = first->commit();
  ASSERT_TRUE(placed.has_value()) << placed.error().message;
  EXPECT_EQ(*placed, folder / "report.pdf");

  // Two more of the same name, the second also racing a file that appears
  // under the first twin's name while it is written.
  auto second = PartialDownload::create(folder, "report.pdf");
  auto third = PartialDownload::create(folder, "report.pdf");
  ASSERT_TRUE(second && third);
  writeAsTheEngine(*second, "second");
  writeAsTheEngine(*third, "third");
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
    writeAsTheEngine(*abandoned, "half");
    auto moved = std::move(*abandoned);
    auto discarded = PartialDownload::create(folder, "cut.bin");
    ASSERT_TRUE(discarded.has_value());
    discarded->discard();
    EXPECT_FALSE(discarded->commit().has_value());
    EXPECT_EQ(names().size(), 2u);  // the abandoned one's file and the engine's name
  }
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// The name the engine writes the data under is ours from the start: an
// empty regular file no one else can open, which the engine replaces (with
// a backup link to it, as WebKitGTK leaves one) and which goes with the rest.
TEST_F(DownloadFolderFiles, TheEnginesWritingNameIsTakenByAFileOfOurOwn) {
  const fs::path folder = root_ / "Downloads";
  for (const bool finished : {true, false}) {
    auto download = PartialDownload::create(folder, "swap.bin");
    ASSERT_TRUE(download.has_value()) << download.error().message;
    const fs::path writing = PartialDownload::engineWritingPath(download->temporaryPath());
    EXPECT_EQ(writing.filename(), download->temporaryPath().filename().string() + ".wkdownload");
    const auto status = fs::symlink_status(writing);
    ASSERT_EQ(status.type(), fs::file_type::regular);
    EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(writing), 0u);
    // As the engine: the backup link, the data under the writing name, then
    // the move onto the temporary name.
    fs::create_hard_link(writing, writing.string() + "~");
    write(writing.string() + ".new", "data");
    fs::rename(writing.string() + ".new", writing);
    fs::rename(writing, download->temporaryPath());
    download->created();
    if (finished) {
      ASSERT_TRUE(download->commit());
      EXPECT_EQ(names(), std::vector<std::string>{"swap.bin"});
    } else {
      download->discard();
      EXPECT_EQ(names(), std::vector<std::string>{"swap.bin"});
    }
  }
  EXPECT_EQ(read(folder / "swap.bin"), "data");
}

// Someone who may write to the folder puts a link under the temporary name
// before the engine creates the file: the link is neither followed nor
// removed, and nothing is committed from it.
TEST_F(DownloadFolderFiles, AnEntryPutUnderTheTemporaryNameIsLeftAlone) {
  const fs::path folder = root_ / "Downloads";
  write(root_ / "victim", "precious");
  auto download = PartialDownload::create(folder, "swap.bin");
  ASSERT_TRUE(download.has_value());
  const fs::path temporary = download->temporaryPath();
  fs::create_symlink(root_ / "victim", temporary);
  EXPECT_EQ(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666), -1);  // the engine's creation
  EXPECT_FALSE(download->commit().has_value());
  download->discard();
  EXPECT_TRUE(fs::is_symlink(temporary));
  EXPECT_EQ(read(root_ / "victim"), "precious");
  EXPECT_EQ(names(), std::vector<std::string>{temporary.filename().string()});
}

}  // namespace
}  // namespace qm::platform::gtk
