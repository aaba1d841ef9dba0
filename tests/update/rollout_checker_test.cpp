// The client's own checker with staged rollouts: the installation value it
// keeps in the profile folder, and the decision it makes with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "shell/application.hpp"
#include "shell/launch_arguments.hpp"
#include "shell/profile_files.hpp"
#include "tests/support/fake_window_host.hpp"
#include "update/installation_value.hpp"
#include "update/release_manifest.hpp"
#include "update/rollout.hpp"
#include "update/update_checker.hpp"
#include "update/update_settings.hpp"

namespace qm::update {
namespace {

namespace fs = std::filesystem;

class RolloutChecker : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    // The profile goes under a folder of the test's own, never the user's.
    dataHome = fs::temp_directory_path() / ("qm-rollout-data-" + std::to_string(::getpid()));
    fs::remove_all(dataHome);
    ASSERT_EQ(::setenv("XDG_DATA_HOME", dataHome.c_str(), 1), 0);
#endif
    auto folder = sys::profileFolderPath(shell::buildApplicationConfig().identifier);
    ASSERT_TRUE(folder) << folder.error().message;
    profile = fs::path(*folder);
    // The window host makes the folder before the update task runs.
    fs::create_directories(profile);
    fs::remove(valueFile());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(valueFile(), ignored);
#ifndef _WIN32
    fs::remove_all(dataHome, ignored);
#endif
  }

  [[nodiscard]] fs::path valueFile() const { return profile / std::string(installationValueFileName); }
  [[nodiscard]] std::string stored() const {
    std::ifstream in(valueFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  [[nodiscard]] UpdateChecker checker() {
    auto app = std::make_shared<shell::Application>(shell::buildApplicationConfig(),
                                                    std::vector<std::unique_ptr<shell::ShellComponent>>{},
                                                    shell::SetupStep{}, "key", host);
    UpdateSettings settings;
    settings.endpoints.push_back(url::Url::parse("https://updates.example/latest.json").value());
    settings.pubkey = "public-key-text";
    app->putState(std::move(settings));
    app->putState(shell::LaunchArguments{{"quillmere"}});
    auto built = makeUpdateChecker(app);
    EXPECT_TRUE(built) << built.error().message;
    return std::move(*built);
  }

  // Whether the checker offers 999.0.0 at the given rollout.
  [[nodiscard]] static bool offered(const UpdateChecker& checker, unsigned rollout) {
    const auto document =
        readManifestDocument(R"({"version":"999.0.0","url":"https://cdn.example/q.zip","signature":"c2ln","rollout":)" +
                             std::to_string(rollout) + "}");
    EXPECT_TRUE(document);
    const auto manifest = interpretManifest(*document, checker.manifestFields());
    EXPECT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->rollout, rollout);
    const auto update = checker.updateFrom(*manifest, {});
    EXPECT_TRUE(update) << update.error().message;
    return update && update->has_value();
  }

  testing::FakeWindowHost host;
  fs::path dataHome;
  fs::path profile;
};

TEST_F(RolloutChecker, KeepsOneValueAndDecidesByItsBucket) {
  const auto first = checker();
  ASSERT_TRUE(first.manifestFields().rollout);
  const auto value = parseInstallationValue(stored());
  ASSERT_TRUE(value) << "the profile holds no installation value: " << stored();
  const unsigned bucket = rolloutBucket(*value, *semver::Version::parse("999.0.0"));
  // Just at the bucket the release is withheld; one above, it is offered.
  EXPECT_FALSE(offered(first, bucket));
  EXPECT_TRUE(offered(first, bucket + 1));
  EXPECT_FALSE(offered(first, 0));
  EXPECT_TRUE(offered(first, 100));
  // The next launch reads the same value and decides the same way.
  const std::string kept = stored();
  const auto next = checker();
  EXPECT_EQ(stored(), kept);
  EXPECT_FALSE(offered(next, bucket));
  EXPECT_TRUE(offered(next, bucket + 1));
}

TEST_F(RolloutChecker, ACorruptValueIsMadeAgain) {
  std::ofstream(valueFile(), std::ios::binary) << "half a val";
  const auto made = checker();
  EXPECT_TRUE(parseInstallationValue(stored())) << stored();
}

#ifndef _WIN32
// Under Wine the profile folder is the prefix's, which other tests share.
TEST_F(RolloutChecker, WithoutAProfileOnlyAFullRolloutReachesIt) {
  // No folder to keep a value in: a value made now would be lost by the next
  // launch, which would then draw again.
  std::error_code ignored;
  fs::remove_all(profile, ignored);
  const auto lost = checker();
  EXPECT_FALSE(fs::exists(valueFile()));
  EXPECT_FALSE(offered(lost, 99));
  EXPECT_TRUE(offered(lost, 100));
}
#endif

}  // namespace
}  // namespace qm::update
