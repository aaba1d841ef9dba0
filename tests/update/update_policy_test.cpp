// The update plan from the build and the administrator's policies, the
// target version prefix, and the installation held for the exit.
#include "update/update_policy.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "update/exit_install.hpp"

namespace qm::update {
namespace {

// A policy of 0 gives Off and 2 gives OnExit whichever way the build was made. A policy of 1
// follows the build flag, just as an unset one does: OnExit when it was built for that, AtOnce
// otherwise.
TEST(UpdatePlanTest, APolicyBeatsTheBuild) {
  struct Case {
    bool onExitBuilt;
    std::optional<std::uint32_t> policy;
    UpdateMode expected;
  };
  const std::vector<Case> cases{
      {false, std::nullopt, UpdateMode::AtOnce},
      {true, std::nullopt, UpdateMode::OnExit},
      {false, 0, UpdateMode::Off},
      {true, 0, UpdateMode::Off},
      {false, 1, UpdateMode::AtOnce},
      {true, 1, UpdateMode::OnExit},
      {false, 2, UpdateMode::OnExit},
      {true, 2, UpdateMode::OnExit},
      // Values the template does not offer count as unset.
      {false, 3, UpdateMode::AtOnce},
      {true, 0xFFFFFFFF, UpdateMode::OnExit},
  };
  for (const auto& [built, policy, expected] : cases) {
    const auto plan = updatePlanFor(built, UpdatePolicies{policy, std::nullopt});
    // An unset policy prints as 99 in a failure message; no case uses that number, so the two
    // cannot be confused.
    EXPECT_EQ(plan.mode, expected) << "built " << built << ", policy " << policy.value_or(99);
    EXPECT_EQ(plan.targetVersionPrefix, "");
  }
  // The prefix is carried into the plan even when no mode policy is set.
  EXPECT_EQ(updatePlanFor(false, UpdatePolicies{std::nullopt, "1.4."}).targetVersionPrefix, "1.4.");
}

TEST(UpdatePlanTest, TheTargetPrefixTakesOnlyMatchingVersions) {
  struct Case {
    std::string version;
    std::string prefix;
    bool allowed;
  };
  // The trailing dot in "1.4." is what keeps 1.40.0 out. "1.4" is shorter than the prefix and
  // fails, and "0.1.4." holds the prefix but does not begin with it. An empty prefix sets no
  // limit.
  const std::vector<Case> cases{
      {"1.4.2", "", true},      {"1.4.2", "1.4.", true},        {"1.40.0", "1.4.", false},
      {"1.5.0", "1.4.", false}, {"1.4.0-beta.1", "1.4.", true}, {"2.0.0", "2", true},
      {"1.4", "1.4.", false},   {"0.1.4.", "1.4.", false},
  };
  for (const auto& [version, prefix, allowed] : cases) {
    EXPECT_EQ(releaseAllowed(version, prefix), allowed) << version << " / " << prefix;
  }
}

TEST(UpdatePlanTest, PolicyKeyUnderTheCompanyAndProduct) {
  EXPECT_EQ(policyKeyPath("quillmere", "Quillmere"), R"(Software\Policies\quillmere\Quillmere)");
}

// Logs its start and its own destruction, so a test can see when ownership ends. The vector
// belongs to the test and must outlive this object.
class RecordingPending final : public PendingInstall {
 public:
  explicit RecordingPending(std::vector<std::string>& events) : events_(events) {}
  ~RecordingPending() override { events_.emplace_back("released"); }
  std::expected<void, UpdateError> start() override {
    events_.emplace_back("started");
    return {};
  }

 private:
  std::vector<std::string>& events_;
};

TEST(ExitInstallTest, StartsTheKeptInstallerOnceAndHoldsIt) {
  std::vector<std::string> events;
  {
    // The inner scope destroys exitInstall before the last check, which is when "released" has to
    // appear.
    ExitInstall exitInstall;
    EXPECT_TRUE(exitInstall.keep(std::make_unique<RecordingPending>(events)));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(exitInstall.startAtExit());
    // The second call still succeeds but adds no second "started".
    EXPECT_TRUE(exitInstall.startAtExit());
    EXPECT_EQ(events, std::vector<std::string>{"started"});
  }
  EXPECT_EQ(events, (std::vector<std::string>{"started", "released"}));
}

TEST(ExitInstallTest, RefusesAnInstallerReadyAfterTheExit) {
  std::vector<std::string> events;
  ExitInstall exitInstall;
  EXPECT_TRUE(exitInstall.startAtExit());  // nothing kept: nothing starts
  // The refused installer is destroyed without being started, so "released" is the sole event.
  EXPECT_FALSE(exitInstall.keep(std::make_unique<RecordingPending>(events)));
  EXPECT_EQ(events, std::vector<std::string>{"released"});
}

}  // namespace
}  // namespace qm::update
