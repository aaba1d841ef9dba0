/*
 * Checks how answers to permission requests are kept per origin and kind, and how they become a
 * verdict and a prompt. PermissionStore::load reads a JSON file, remember changes the answer in
 * memory and rewrites the file, and a second load shows what reached the disk. decidePermission
 * combines the stored answers with an optional origin, the form serviceOrigin returns for a page
 * address. The tests that touch the disk each get their own temporary folder.
 */
#include "platform/gtk/permission_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/gtk/permission_policy.hpp"

namespace qm::platform::gtk {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder. file_ is only a path until write or remember creates the file,
// so a test can also start from a missing one.
class PermissionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm-permissions-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable buffer, and root_ may be
    // set from the pattern only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    file_ = root_ / permissionFileName;
  }
  void TearDown() override { fs::remove_all(root_); }

  // The temporary stream truncates the old file and closes at the end of the statement, so a load
  // that follows sees exactly this text.
  void write(std::string_view text) const { std::ofstream(file_, std::ios::binary) << text; }

  fs::path root_;
  fs::path file_;
};

TEST_F(PermissionFile, AnswersSurviveALoadAndTheFileIsPrivate) {
  // No file exists yet; loading then gives an empty store, not an error.
  auto store = PermissionStore::load(file_);
  EXPECT_EQ(store.answer("https://a.example", Permission::notifications), std::nullopt);
  ASSERT_TRUE(store.remember("https://a.example", Permission::notifications, Answer::allow).has_value());
  ASSERT_TRUE(store.remember("https://a.example", Permission::camera, Answer::deny).has_value());
  // The port is part of the origin, so this answer must not touch the one for the same host
  // without a port.
  ASSERT_TRUE(store.remember("https://a.example:8443", Permission::notifications, Answer::deny).has_value());
  ASSERT_TRUE(store.remember("https://a.example", Permission::camera, Answer::allow).has_value());  // changed mind

  const auto again = PermissionStore::load(file_);
  EXPECT_EQ(again.answer("https://a.example", Permission::notifications), Answer::allow);
  EXPECT_EQ(again.answer("https://a.example", Permission::camera), Answer::allow);
  EXPECT_EQ(again.answer("https://a.example:8443", Permission::notifications), Answer::deny);
  EXPECT_EQ(again.answer("https://a.example:8443", Permission::camera), std::nullopt);
  EXPECT_EQ(again.origins(Permission::notifications, Answer::allow), std::vector<std::string>{"https://a.example"});
  EXPECT_EQ(again.origins(Permission::notifications, Answer::deny), std::vector<std::string>{"https://a.example:8443"});

  struct stat info{};
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  // st_mode also carries the file type, which the mask removes before comparing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(PermissionFile, ADamagedFileMeansAskingAgainAndIsReplaced) {
  // In turn: no text, text that is not JSON, JSON that is not an object, and an origin whose value
  // is not an object.
  for (std::string_view text : {"", "not json", "[1,2]", "{\"https://a.example\": \"allow\"}"}) {
    write(text);
    auto store = PermissionStore::load(file_);
    EXPECT_EQ(store.answer("https://a.example", Permission::notifications), std::nullopt) << text;
    ASSERT_TRUE(store.remember("https://b.example", Permission::geolocation, Answer::deny).has_value());
    // Loading anew proves that the damaged text was replaced on disk, not just ignored in memory.
    EXPECT_EQ(PermissionStore::load(file_).answer("https://b.example", Permission::geolocation), Answer::deny);
  }
}

TEST(PermissionStoreText, UnknownEntriesAreIgnored) {
  // Bad entries are dropped one by one without failing the whole text. Of the five under a.example
  // only notifications and clipboard-read survive: "yes" and true are not answers and midi is not
  // a known kind. b.example goes entirely, as its value is no object.
  const auto store = PermissionStore::parse(
      R"({"https://a.example": {"notifications": "allow", "camera": "yes", "midi": "allow", "microphone": true,
          "clipboard-read": "deny"}, "https://b.example": 3})",
      "unused");
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->answer("https://a.example", Permission::notifications), Answer::allow);
  EXPECT_EQ(store->answer("https://a.example", Permission::camera), std::nullopt);
  EXPECT_EQ(store->answer("https://a.example", Permission::microphone), std::nullopt);
  EXPECT_EQ(store->answer("https://a.example", Permission::clipboardRead), Answer::deny);
  EXPECT_EQ(
      store->serialise(),
      "{\n  \"https://a.example\": {\n    \"notifications\": \"allow\",\n    \"clipboard-read\": \"deny\"\n  }\n}\n");
}

TEST_F(PermissionFile, AnUnwritableFileKeepsTheAnswerForThisRun) {
  // The parent folder does not exist and remember does not create it, so saving fails. The caller
  // gets the error, yet the answer still holds in memory.
  auto store = PermissionStore::load(root_ / "missing-folder" / permissionFileName);
  EXPECT_FALSE(store.remember("https://a.example", Permission::notifications, Answer::allow).has_value());
  EXPECT_EQ(store.answer("https://a.example", Permission::notifications), Answer::allow);
}

TEST(ServiceOrigin, OnlyTheServicesHostsOverHttpOrHttps) {
  const std::vector<std::string> hosts{"quillmere.com", "www.quillmere.com"};
  struct Case {
    std::string_view page;
    std::optional<std::string_view> origin;
  };
  // Hosts must match a listed name in full, so neither a longer name that starts with it nor an
  // unlisted subdomain passes. The origin comes back in lower case, without path or query; port
  // 443 is dropped as the https default, while 8080 stays.
  const Case cases[] = {
      {"https://quillmere.com/inbox?x#y", "https://quillmere.com"},
      {"https://WWW.Quillmere.com:443/", "https://www.quillmere.com"},
      {"http://quillmere.com:8080/a", "http://quillmere.com:8080"},
      {"https://evil.example/", std::nullopt},
      {"https://quillmere.com.evil.example/", std::nullopt},
      {"https://mail.quillmere.com/", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
      {"ws://quillmere.com/", std::nullopt},
      {"data:text/html,x", std::nullopt},
  };
  for (const auto& c : cases) {
    // transform turns the expected view into a string and leaves nullopt as it is, so both sides
    // compare as optional strings.
    EXPECT_EQ(serviceOrigin(c.page, hosts), c.origin.transform([](auto v) { return std::string(v); })) << c.page;
  }
}

TEST_F(PermissionFile, AskOnlyWhatHasNoAnswerDenyWhatHasOneDenied) {
  auto store = PermissionStore::load(file_);
  ASSERT_TRUE(store.remember("https://s", Permission::camera, Answer::allow).has_value());
  ASSERT_TRUE(store.remember("https://s", Permission::geolocation, Answer::deny).has_value());
  using enum Permission;
  struct Case {
    std::optional<std::string> origin;
    std::vector<Permission> permissions;
    PermissionVerdict verdict;
  };
  // One denied kind denies the whole request, even beside an allowed one; an unanswered kind
  // beside an allowed one means asking. With camera allowed and geolocation denied, camera plus
  // geolocation is denied, while camera plus microphone is asked. An empty list or a missing
  // origin is denied without asking.
  const Case cases[] = {
      {"https://s", {camera}, PermissionVerdict::allow},
      {"https://s", {geolocation}, PermissionVerdict::deny},
      {"https://s", {notifications}, PermissionVerdict::ask},
      {"https://s", {camera, microphone}, PermissionVerdict::ask},
      {"https://s", {camera, geolocation}, PermissionVerdict::deny},
      {"https://s", {}, PermissionVerdict::deny},
      {std::nullopt, {notifications}, PermissionVerdict::deny},
      {"https://other", {camera}, PermissionVerdict::ask},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decidePermission(store, c.origin, c.permissions), c.verdict) << c.origin.value_or("(foreign)");
  }
}

TEST(PermissionPromptText, NamesOriginAndPermissions) {
  using enum Permission;
  const std::vector<Permission> both{camera, microphone};
  const std::vector<Permission> one{notifications};
  const std::vector<Permission> three{geolocation, microphone, clipboardRead};
  // Camera and microphone share one "use your" here; in the list of three below, each kind brings
  // its own verb, with a comma and then "and" between them.
  EXPECT_EQ(permissionPromptText("https://s", both), "https://s wants to use your camera and microphone");
  EXPECT_EQ(permissionPromptText("https://s", one), "https://s wants to show notifications");
  EXPECT_EQ(permissionPromptText("https://s", three),
            "https://s wants to know your location, use your microphone and read your clipboard");
}

}  // namespace
}  // namespace qm::platform::gtk
