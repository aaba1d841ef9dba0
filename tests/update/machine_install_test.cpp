// A machine-wide installation never asks for updates; every other kind does.
#include <gtest/gtest.h>

#include "update/installer_kind.hpp"
#include "update/update_checker.hpp"

namespace qm::update {
namespace {

// Counts requests and answers each with 204 (no update).
class CountingTransport final : public HttpTransport {
 public:
  // The counter is held by reference and must outlive this transport, which the client owns; the
  // test can then read the count without reaching into the checker.
  explicit CountingTransport(int& requests) : requests_(requests) {}

  std::expected<HttpResponseHead, HttpError> get(const HttpTransportRequest&, const HttpResponseSink& sink) override {
    ++requests_;
    // The same head goes to the sink and back to the caller, and no body is ever delivered, which
    // suits a 204.
    HttpResponseHead head{204, {}};
    (void)sink.onHead(head);
    return head;
  }

 private:
  int& requests_;
};

TEST(MachineInstall, TheMachineMsiMarkerNamesAKindThatNeverUpdatesItself) {
  // Building the marker from the shared prefix ties this test to the three-letter code alone, not
  // to the prefix text.
  const std::string marker = std::string(installerMarkerPrefix) + "MSM";
  ASSERT_EQ(installerKindFromMarker(marker), InstallerKind::MachineMsi);
  EXPECT_EQ(installerKindName(InstallerKind::MachineMsi), "msi-machine");
  EXPECT_FALSE(installerKindUpdatesItself(InstallerKind::MachineMsi));
  for (InstallerKind kind :
       {InstallerKind::Deb, InstallerKind::Rpm, InstallerKind::AppImage, InstallerKind::Msi, InstallerKind::Nsis}) {
    EXPECT_TRUE(installerKindUpdatesItself(kind)) << installerKindName(kind);
  }
}

TEST(MachineInstall, OnlyTheMachineWideKindMakesNoRequest) {
  struct Case {
    std::optional<InstallerKind> kind;
    int requests;
  };
  const std::vector<Case> cases{
      {InstallerKind::MachineMsi, 0},
      {InstallerKind::Msi, 1},
      {InstallerKind::Nsis, 1},
      {std::nullopt, 1},
  };
  for (const auto& c : cases) {
    // Each case starts from zero, and the counter is declared before the checker so that it is
    // destroyed after it.
    int requests = 0;
    UpdateSettings settings;
    settings.endpoints.push_back(url::Url::parse("https://u.example/latest.json?b={{bundle_type}}").value());
    settings.pubkey = "cHVia2V5";
    CheckerFacts facts;
    facts.currentVersion = semver::Version(1, 0, 0);
    facts.installerKind = c.kind;
    facts.applicationName = "Quillmere";
    facts.executablePath = std::string("C:/Program Files/Quillmere/Quillmere.exe");
    auto checker = UpdateChecker::build(
        std::move(settings), std::move(facts), [&requests]() -> std::expected<HttpClient, HttpError> {
          // The lookup finds nothing for any name, so no variable of the machine running the test
          // reaches the client through it.
          return HttpClient(std::make_unique<CountingTransport>(requests),
                            [](const std::string&) { return std::optional<std::string>{}; });
        });
    ASSERT_TRUE(checker);
    const auto found = checker->checkForUpdate();
    ASSERT_TRUE(found) << found.error().message;
    // The outer result says the check succeeded and the inner one that there is no update. A
    // skipped check and a 204 look the same here, so only the request count below tells them
    // apart.
    EXPECT_FALSE(*found);
    EXPECT_EQ(requests, c.requests) << (c.kind ? installerKindName(*c.kind) : "no kind");
  }
}

}  // namespace
}  // namespace qm::update
