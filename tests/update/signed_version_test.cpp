#include "update/signed_version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qm::update {
namespace {

struct Case {
  std::string comment;
  std::string offered;
  std::optional<std::string> refusal;  // the message, when refused
};

TEST(SignedVersion, RefusesAPackageSignedForAnotherVersion) {
  const std::vector<Case> cases{
      {"timestamp:1700000000\tfile:Quillmere-1.1.0-setup.exe\tversion:1.1.0", "1.1.0", std::nullopt},
      {"version:1.1.0", "1.1.0", std::nullopt},
      {"timestamp:1700000000\tversion:v1.1.0", "1.1.0", std::nullopt},
      // Other signing tools write no version field.
      {"timestamp:1700000000\tfile:Quillmere-1.1.0-setup.exe", "1.1.0", std::nullopt},
      {"Quillmere 1.1.0", "1.1.0", std::nullopt},
      {"", "1.1.0", std::nullopt},
      {"timestamp:1700000000\tfile:Quillmere-1.0.0-setup.exe\tversion:1.0.0", "1.1.0",
       "signed for version 1.0.0, offered as 1.1.0"},
      {"version:1.1.0-rc.1", "1.1.0", "signed for version 1.1.0-rc.1, offered as 1.1.0"},
      {"version:1.1.0+build.2", "1.1.0+build.1", "signed for version 1.1.0+build.2, offered as 1.1.0+build.1"},
      {"version:", "1.1.0", "signed for version , offered as 1.1.0"},
      {"version:1.1", "1.1.0", "signed for version 1.1, offered as 1.1.0"},
      // The field is found wherever it stands, and only as a whole field.
      {"version:2.0.0\ttimestamp:1", "1.1.0", "signed for version 2.0.0, offered as 1.1.0"},
      {"file:version:1.0.0\ttimestamp:1", "1.1.0", std::nullopt},
  };
  for (const auto& [comment, offered, refusal] : cases) {
    const auto result = checkSignedVersion(comment, offered);
    if (!refusal) {
      EXPECT_TRUE(result.has_value()) << comment << ": " << result.error().message;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << comment;
    EXPECT_EQ(result.error().kind, UpdateErrorKind::SignedVersion);
    EXPECT_EQ(result.error().message, *refusal) << comment;
  }
}

}  // namespace
}  // namespace qm::update
