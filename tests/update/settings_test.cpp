/*
 * Checks how the updater's JSON section becomes settings, and how an installer marker becomes an
 * installer kind. The settings tests build a section, pass it to `parseUpdateSettings`, and look
 * either at the parsed fields or at the error. One malformed part refuses the section as a whole,
 * while an unknown key is passed over. The marker tests need no settings and compare codes with
 * the kinds they name.
 */
#include <gtest/gtest.h>

#include "update/installer_kind.hpp"
#include "update/update_settings.hpp"

namespace qm::update {
namespace {

using Json = nlohmann::json;

TEST(UpdateSettings, ReadsTheSection) {
  // In the raw string JSON receives two backslashes and reads them as one, which matches the
  // single backslash in the expected C++ literal below.
  const auto settings = parseUpdateSettings(Json::parse(R"({
      "endpoints":["https://a.example/latest.json","https://b.example/{{target}}/latest.json"],
      "pubkey":"cHVia2V5",
      "windows":{"installMode":"quiet","installerArgs":["/D=C:\\Q","--x"]},
      "dangerousAcceptInvalidCerts":true,
      "somethingElse":1})"));
  ASSERT_TRUE(settings) << settings.error().message;
  ASSERT_EQ(settings->endpoints.size(), 2u);
  // Parsing percent-encodes the braces, so code that fills in the placeholder from `href()` meets
  // `%7B%7Btarget%7D%7D` and not `{{target}}`.
  EXPECT_EQ(settings->endpoints[1].href(), "https://b.example/%7B%7Btarget%7D%7D/latest.json");
  EXPECT_EQ(settings->pubkey, "cHVia2V5");
  ASSERT_TRUE(settings->windows);
  EXPECT_EQ(settings->windows->installMode, InstallMode::Quiet);
  EXPECT_EQ(settings->windows->installerArgs, (std::vector<std::string>{"/D=C:\\Q", "--x"}));
  EXPECT_FALSE(settings->dangerousInsecureTransportProtocol);
  EXPECT_TRUE(settings->headers.empty());
  EXPECT_FALSE(settings->target);

  // Endpoints may be left out, and an empty `windows` object still yields a value, with passive
  // mode and no arguments.
  const auto defaults = parseUpdateSettings(Json::parse(R"({"pubkey":"k","windows":{}})"));
  ASSERT_TRUE(defaults) << defaults.error().message;
  EXPECT_TRUE(defaults->endpoints.empty());
  EXPECT_EQ(defaults->windows->installMode, InstallMode::Passive);
  EXPECT_TRUE(defaults->windows->installerArgs.empty());
}

TEST(UpdateSettings, EndpointsMustBeHttpsUnlessInsecureTransportIsAllowed) {
  // The upper-case `HTTP` shows that the scheme is judged whatever its case.
  for (const std::string endpoint :
       {"http://a.example/latest.json", "ftp://a.example/x", "HTTP://a.example/", "file:///C:/latest.json"}) {
    const auto refused = parseUpdateSettings(Json{{"pubkey", "k"}, {"endpoints", {endpoint}}});
    ASSERT_FALSE(refused) << endpoint;
    EXPECT_EQ(refused.error().message, "The configured updater endpoint must use a secure protocol like `https`.");
  }
  // One insecure endpoint refuses the section, even after a good one; it is not dropped from the
  // list.
  const auto mixed =
      parseUpdateSettings(Json{{"pubkey", "k"}, {"endpoints", {"https://a.example/", "http://b.example/"}}});
  ASSERT_FALSE(mixed);

  const auto allowed = parseUpdateSettings(
      Json{{"pubkey", "k"}, {"endpoints", {"http://a.example/"}}, {"dangerousInsecureTransportProtocol", true}});
  ASSERT_TRUE(allowed) << allowed.error().message;
  EXPECT_EQ(allowed->endpoints.at(0).scheme(), "http");

  EXPECT_TRUE(parseUpdateSettings(Json{{"pubkey", "k"}, {"endpoints", {"HTTPS://A.example/x"}}}));
}

TEST(UpdateSettings, RefusesMalformedSections) {
  // Each entry is valid JSON, since `Json::parse` would throw otherwise; the fault is in type or
  // content. `Quiet` fails because mode names are case-sensitive, while `quiet` is accepted above.
  for (const std::string section : {
           R"(null)",
           R"([])",
           R"({})",
           R"({"pubkey":5})",
           R"({"pubkey":"k","endpoints":"https://a.example/"})",
           R"({"pubkey":"k","endpoints":[5]})",
           R"({"pubkey":"k","endpoints":["not a url"]})",
           R"({"pubkey":"k","windows":{"installMode":"Quiet"}})",
           R"({"pubkey":"k","windows":{"installerArgs":"/S"}})",
           R"({"pubkey":"k","windows":[]})",
           R"({"pubkey":"k","dangerousInsecureTransportProtocol":"yes"})",
       }) {
    const auto settings = parseUpdateSettings(Json::parse(section));
    ASSERT_FALSE(settings) << section;
    EXPECT_FALSE(settings.error().message.empty());
  }
}

TEST(InstallerKind, TheMarkersCodeNamesTheKind) {
  struct Case {
    std::string marker;
    std::optional<InstallerKind> kind;
  };
  const std::string prefix(installerMarkerPrefix);
  // The code must match exactly: lower case, a code cut short to `NS` and one with an extra letter
  // name no kind.
  const std::vector<Case> cases{
      {prefix + "DEB", InstallerKind::Deb},
      {prefix + "RPM", InstallerKind::Rpm},
      {prefix + "APP", InstallerKind::AppImage},
      {prefix + "MSI", InstallerKind::Msi},
      {prefix + "NSS", InstallerKind::Nsis},
      {prefix + "nss", std::nullopt},
      {prefix + "XYZ", std::nullopt},
      {prefix + "NS", std::nullopt},
      {prefix + "NSSS", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(installerKindFromMarker(c.marker), c.kind) << c.marker;
  // A marker is the prefix and a three-character code, so the length constant has to change along
  // with the prefix.
  EXPECT_EQ(prefix.size() + 3, installerMarkerLength);
  // The shipped build is distributed with the NSIS installer.
  EXPECT_EQ(currentInstallerKind(), InstallerKind::Nsis);
  EXPECT_EQ(installerKindName(InstallerKind::AppImage), "appimage");
  EXPECT_EQ(installerKindName(InstallerKind::Nsis), "nsis");
}

}  // namespace
}  // namespace qm::update
