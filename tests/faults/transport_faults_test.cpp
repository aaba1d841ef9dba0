// Answers that break off, through the system's HTTP transport (libcurl
// natively, WinHTTP under Wine), served by fault_server.py on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "update/http_client.hpp"
#include "update/package_download.hpp"

#ifdef _WIN32
#include "platform/win32/http_winhttp.hpp"
#else
#include "platform/posix/http_curl.hpp"
#endif

namespace qm::update {
namespace {

#ifndef _WIN32
// Natively each test process starts the server (a second start is a no-op);
// under Wine a CTest fixture has started it.
class FaultServer : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(std::system("/usr/bin/python3 '" QM_FAULT_SERVER_SCRIPT "' start"), 0);
  }
};
[[maybe_unused]] auto* const faultServer = ::testing::AddGlobalTestEnvironment(new FaultServer);
#endif

HttpClientFactory systemTransport() {
  return []() -> std::expected<HttpClient, HttpError> {
#ifdef _WIN32
    auto transport = platform::makeWinHttpTransport();
#else
    auto transport = platform::makeCurlTransport();
#endif
    if (!transport) return std::unexpected(transport.error());
    return HttpClient(std::move(*transport), [](const std::string&) { return std::optional<std::string>(); });
  };
}

struct Outcome {
  std::expected<PackageBuffer, UpdateError> package;
  std::uint64_t chunkBytes = 0;
  int finished = 0;
  int verified = 0;
};

Outcome download(const std::string& path) {
  Outcome outcome{std::unexpected(UpdateError{UpdateErrorKind::Http, "not run"})};
  Update update;
  update.downloadUrl = net::Url::parse("http://127.0.0.1:47812" + path).value();
  const DownloadServices services{
      systemTransport(),
      [&outcome](std::span<const std::uint8_t>, std::string_view, std::string_view) -> std::expected<void, UpdateError> {
        ++outcome.verified;
        return {};
      }};
  outcome.package = downloadPackage(
      update, [&outcome](std::size_t size, std::optional<std::uint64_t>) { outcome.chunkBytes += size; },
      [&outcome] { ++outcome.finished; }, services);
  return outcome;
}

// Every broken body ends the download with the transport's error, before the
// finish callback and the signature check.
TEST(BrokenBody, EndsTheDownloadBeforeFinishAndVerification) {
  struct Case {
    const char* path;
    std::uint64_t sent;
  };
  const Case cases[] = {
      {"/reset/70000/200000", 70000},            // connection reset mid-body
      {"/reset/0/200000", 0},                    // reset right after the head
      {"/short/70000/200000", 70000},            // orderly close before the announced length
      {"/short/70000/5000000000", 70000},        // an announced length past 32 bits
      {"/short/1000/1000000000000000", 1000},    // far beyond any body
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = download(c.path);
    ASSERT_FALSE(outcome.package);
    EXPECT_EQ(outcome.package.error().kind, UpdateErrorKind::Http);
    EXPECT_NE(outcome.package.error().message.find("127.0.0.1:47812"), std::string::npos)
        << outcome.package.error().message;
    // How much of a reset body reaches the chunk callback is the library's
    // buffering (WinHTTP may drop what it held); never more than was sent.
    EXPECT_LE(outcome.chunkBytes, c.sent);
    EXPECT_EQ(outcome.finished, 0);
    EXPECT_EQ(outcome.verified, 0);
  }
}

// The control: the same server's complete body goes through.
TEST(BrokenBody, AWholeBodyStillArrives) {
  const Outcome outcome = download("/short/70000/70000");
  ASSERT_TRUE(outcome.package) << outcome.package.error().message;
  EXPECT_EQ(outcome.package->size(), 70000u);
  EXPECT_EQ(outcome.finished, 1);
  EXPECT_EQ(outcome.verified, 1);
}

// A sink that has had enough ends the transfer: no further chunk, and the
// answer is no error.
TEST(StoppedBody, SkippingTheRestEndsTheTransferWithoutError) {
  auto client = systemTransport()();
  ASSERT_TRUE(client) << client.error().message;
  int chunks = 0;
  std::size_t received = 0;
  const HttpResponseSink sink{[](const HttpResponseHead&) { return BodyAction::Read; },
                              [&](std::span<const std::uint8_t> chunk) {
                                ++chunks;
                                received += chunk.size();
                                return BodyAction::Skip;
                              }};
  const auto head = client->get(net::Url::parse("http://127.0.0.1:47812/short/3000000/3000000").value(), {}, sink,
                                RedirectScope::httpAllowed);
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(chunks, 1);
  EXPECT_LT(received, 3000000u);
}

// A Content-Length that is no length (past 64 bits here: 2^64 + 1000) never
// stops a download, and is never read as what it would wrap to.
TEST(BrokenBody, AnOddContentLengthIsNoLength) {
#ifndef _WIN32
  GTEST_SKIP() << "libcurl refuses such an answer as malformed";
#endif
  const Outcome outcome = download("/short/500/18446744073709552616");
  ASSERT_TRUE(outcome.package) << outcome.package.error().message;
  EXPECT_EQ(outcome.package->size(), 500u);
  EXPECT_EQ(outcome.verified, 1);
}

}  // namespace
}  // namespace qm::update
