/*
 * Checks where the profile folder goes, how it is created and which languages are preferred.
 * userDataFolder works on values passed in, so its test need not change the environment.
 * prepareProfileFolder creates or reuses a named folder below a base and reports failure as an
 * error with a message. Its tests run in a temporary folder that is removed afterwards.
 */
#include "platform/gtk/profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

namespace qm::platform::gtk {
namespace {

namespace fs = std::filesystem;

TEST(UserDataFolder, FollowsTheXdgBaseDirectoryRules) {
  struct Case {
    std::optional<std::string_view> xdg;
    std::optional<std::string_view> home;
    std::optional<std::string> folder;  // nothing: an error
  };
  // The first value counts only when it is an absolute path, and then home is not needed. An
  // unset, empty or relative one falls back to .local/share under home, and with neither there is
  // an error.
  const Case cases[] = {
      {"/data/x", "/home/u", "/data/x"},          {std::nullopt, "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},    {"relative/dir", "/home/u", "/home/u/.local/share"},
      {std::nullopt, std::nullopt, std::nullopt}, {"/data/x", std::nullopt, "/data/x"},
  };
  for (const auto& c : cases) {
    auto folder = userDataFolder(c.xdg, c.home);
    ASSERT_EQ(folder.has_value(), c.folder.has_value()) << c.xdg.value_or("(unset)");
    // In the row that expects an error both sides are empty, so there is nothing to dereference.
    if (folder) {
      EXPECT_EQ(folder->string(), *c.folder);
    }
  }
}

class ProfileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm-profile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  static unsigned mode(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // The mask keeps the set-id and sticky bits too, so a comparison with 0700 also fails if one
    // of them is set.
    return info.st_mode & 07777;
  }
  fs::path root_;
};

TEST_F(ProfileFolder, IsCreatedWithMissingParentsPrivateToTheUser) {
  auto folder = prepareProfileFolder(root_ / "a" / "share", "com.quillmere.desktop");
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, root_ / "a" / "share" / "com.quillmere.desktop");
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(mode(*folder), 0700u);
  // Parents made on the way must be as private as the profile folder itself.
  EXPECT_EQ(mode(root_ / "a"), 0700u);
}

TEST_F(ProfileFolder, ExistingFolderIsKeptWithItsContents) {
  fs::create_directories(root_ / "id");
  std::ofstream(root_ / "id" / "cookies.sqlite") << "x";
  auto folder = prepareProfileFolder(root_, "id");
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_TRUE(fs::exists(root_ / "id" / "cookies.sqlite"));
}

TEST_F(ProfileFolder, FailsWithTheFileSystemsTextWhenAFileIsInTheWay) {
  std::ofstream(root_ / "data") << "not a folder";
  // The base is a regular file, so nothing can be created below it. The message must name the full
  // path that was wanted as well as the system's reason.
  auto folder = prepareProfileFolder(root_ / "data", "id");
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message.find((root_ / "data" / "id").string()), std::string::npos) << folder.error().message;
  EXPECT_NE(folder.error().message.find("Not a directory"), std::string::npos) << folder.error().message;
}

TEST_F(ProfileFolder, NamesThatLeaveTheDataFolderAreRefused) {
  // The name must be a single real path component: an empty name or "." would mean the base
  // itself, ".." its parent, and "a/b" a folder further down.
  for (std::string_view name : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(prepareProfileFolder(root_, name)) << name;
  }
  // Refusal has to come before anything is created, so even "a/b" leaves no "a" behind.
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST(PreferredLanguages, AreTheLocaleNamesAsLanguageTags) {
  const std::array<std::string_view, 6> glibNames{"de_DE.UTF-8@euro", "de_DE.UTF-8", "de_DE", "de", "C", "POSIX"};
  // Encoding and modifier are cut off and the underscore becomes a hyphen, so the first three
  // names all become de-DE and only one is kept. C and POSIX name no language and are dropped.
  EXPECT_EQ(preferredLanguages(glibNames), (std::vector<std::string>{"de-DE", "de"}));
  const std::array<std::string_view, 4> list{"pt_BR", "pt", "pt_BR", "en"};
  // The order of preference stays; a repeated name keeps its first place.
  EXPECT_EQ(preferredLanguages(list), (std::vector<std::string>{"pt-BR", "pt", "en"}));
  const std::array<std::string_view, 1> onlyC{"C"};
  EXPECT_TRUE(preferredLanguages(onlyC).empty());
}

}  // namespace
}  // namespace qm::platform::gtk
