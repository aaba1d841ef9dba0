/*
 * Checks that a signature made for one version is not accepted for a package offered as another.
 * The tests pass a signature comment and the offered version to `checkSignedVersion`, which looks
 * for a tab-separated `version:` field and compares the two. The setting for unversioned
 * signatures matters just for comments without that field; a field that names another version is
 * refused under either setting.
 */
#include "update/signed_version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qm::update {
namespace {

// An empty `refusal` means that the pair must be accepted.
struct Case {
  std::string comment;
  std::string offered;
  std::optional<std::string> refusal;  // the message, when refused
};

TEST(SignedVersion, RefusesAPackageSignedForAnotherVersion) {
  // A leading `v` is ignored, but `1.1` is not filled up to `1.1.0`, and build metadata counts as
  // part of the version. An empty field is a mismatch, not a missing field.
  const std::vector<Case> cases{
      {"timestamp:1700000000\tfile:Quillmere-1.1.0-setup.exe\tversion:1.1.0", "1.1.0", std::nullopt},
      {"version:1.1.0", "1.1.0", std::nullopt},
      {"timestamp:1700000000\tversion:v1.1.0", "1.1.0", std::nullopt},
      {"timestamp:1700000000\tfile:Quillmere-1.0.0-setup.exe\tversion:1.0.0", "1.1.0",
       "signed for version 1.0.0, offered as 1.1.0"},
      {"version:1.1.0-rc.1", "1.1.0", "signed for version 1.1.0-rc.1, offered as 1.1.0"},
      {"version:1.1.0+build.2", "1.1.0+build.1", "signed for version 1.1.0+build.2, offered as 1.1.0+build.1"},
      {"version:", "1.1.0", "signed for version , offered as 1.1.0"},
      {"version:1.1", "1.1.0", "signed for version 1.1, offered as 1.1.0"},
      // The field is found wherever it stands, and only as a whole field.
      {"version:2.0.0\ttimestamp:1", "1.1.0", "signed for version 2.0.0, offered as 1.1.0"},
      {"file:version:1.0.0\ttimestamp:1", "1.1.0", std::string(unversionedSignatureMessage)},
      // minisign's default comment, a comment by hand, none at all.
      {"timestamp:1700000000\tfile:Quillmere-1.1.0-setup.exe", "1.1.0", std::string(unversionedSignatureMessage)},
      {"Quillmere 1.1.0", "1.1.0", std::string(unversionedSignatureMessage)},
      {"", "1.1.0", std::string(unversionedSignatureMessage)},
  };
  for (const auto& [comment, offered, refusal] : cases) {
    const auto result = checkSignedVersion(comment, offered, UnversionedSignatures::Refuse);
    if (!refusal) {
      EXPECT_TRUE(result.has_value()) << comment << ": " << result.error().message;
      // An accepted result holds no error, so the checks below must not be reached.
      continue;
    }
    ASSERT_FALSE(result.has_value()) << comment;
    EXPECT_EQ(result.error().kind, UpdateErrorKind::SignedVersion);
    EXPECT_EQ(result.error().message, *refusal) << comment;
  }
}

// The setting for makers who sign by hand: a comment without the field
// passes again, and a field naming another version is still refused.
TEST(SignedVersion, AcceptsAnUnversionedSignatureOnlyWhenTheBuildSaysSo) {
  for (const std::string comment : {"timestamp:1700000000\tfile:Quillmere-1.1.0-setup.exe", "Quillmere 1.1.0", ""}) {
    EXPECT_TRUE(checkSignedVersion(comment, "1.1.0", UnversionedSignatures::Accept).has_value()) << comment;
  }
  const auto other = checkSignedVersion("version:1.0.0", "1.1.0", UnversionedSignatures::Accept);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().message, "signed for version 1.0.0, offered as 1.1.0");
}

// The shipped settings refuse it.
TEST(SignedVersion, ShippedDefaultRefusesAnUnversionedSignature) {
  if (builtUnversionedSignatures() == UnversionedSignatures::Accept) {
    GTEST_SKIP() << "built with QM_ACCEPT_UNVERSIONED_SIGNATURES";
  }
  // The third argument is left out so that the default is what gets tested.
  const auto result = checkSignedVersion("timestamp:1700000000\tfile:Quillmere-1.1.0-setup.exe", "1.1.0");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::SignedVersion);
  // The wording is spelled out here, while the table above uses the constant, so a changed message
  // is noticed.
  EXPECT_EQ(result.error().message, "the signature does not name the version it was made for");
}

}  // namespace
}  // namespace qm::update
