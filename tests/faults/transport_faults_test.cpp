// Answers that break off or never end, through the system's HTTP transport
// (libcurl natively, WinHTTP under Wine), served by fault_server.py on
// loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/http_client.hpp"
#include "update/package_download.hpp"

#ifdef _WIN32
#include "platform/win32/http_winhttp.hpp"
#else
#include "platform/posix/http_curl.hpp"
#endif

namespace qm::update {
namespace {

// fault_server.py's server: under Wine a CTest fixture has started it and
// names its folder in QM_FAULT_SERVER_STATE; natively each test process asks
// for it, and the first one starts it. A test whose server is not there
// fails with the reason: a test that did not run must never count as passed.
class FaultServer {
 public:
  static const FaultServer& instance() {
    static const FaultServer server;
    return server;
  }

  // "http://127.0.0.1:<port><path>", or the reason there is no server.
  [[nodiscard]] std::expected<std::string, std::string> url(std::string_view path) const {
    if (port_ == 0) return std::unexpected(failure_);
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  FaultServer() {
    std::filesystem::path state;
    if (const char* fixture = std::getenv("QM_FAULT_SERVER_STATE")) {
#ifdef _WIN32
      state = std::filesystem::path("Z:" + std::string(fixture));  // the Unix path through drive Z:
#else
      state = fixture;
#endif
    } else {
#ifdef _WIN32
      failure_ = "QM_FAULT_SERVER_STATE is not set: the fault server fixture did not run";
      return;
#else
      state = QM_FAULT_SERVER_STATE_DIR;
      const std::string command = "/usr/bin/python3 '" QM_FAULT_SERVER_SCRIPT "' start '" + state.string() + "'";
      if (const int status = std::system(command.c_str()); status != 0) {
        failure_ = "could not start the fault server (" + command + ": status " + std::to_string(status) + ")";
        return;
      }
#endif
    }
    std::ifstream file(state / "server.json");
    const auto server = nlohmann::json::parse(file, nullptr, false);
    if (server.is_discarded() || !server.contains("port") || !server["port"].is_number_unsigned()) {
      failure_ = "the fault server wrote no port to " + (state / "server.json").string();
      return;
    }
    port_ = server["port"].get<unsigned>();
  }

  unsigned port_ = 0;
  std::string failure_;
};

std::string faultUrl(std::string_view path) {
  auto url = FaultServer::instance().url(path);
  if (!url) ADD_FAILURE() << url.error();
  return url.value_or("http://127.0.0.1:1/no-fault-server");
}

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
  std::expected<VerifiedPackage, UpdateError> package;
  std::uint64_t chunkBytes = 0;
  int finished = 0;
  int verified = 0;
};

Outcome download(const std::string& path, std::uint64_t maxPackageBytes = build::maxPackageBytes) {
  Outcome outcome{std::unexpected(UpdateError{UpdateErrorKind::Http, "not run"})};
  Update update;
  update.version = "1.0.1";
  update.downloadUrl = url::Url::parse(faultUrl(path)).value();
  const DownloadServices services{systemTransport(),
                                  [&outcome](std::span<const std::uint8_t>, std::string_view,
                                             std::string_view) -> std::expected<std::string, UpdateError> {
                                    ++outcome.verified;
                                    return std::string("version:1.0.1");
                                  },
                                  maxPackageBytes};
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
      {"/reset/70000/200000", 70000},          // connection reset mid-body
      {"/reset/0/200000", 0},                  // reset right after the head
      {"/short/70000/200000", 70000},          // orderly close before the announced length
      {"/short/70000/5000000000", 70000},      // an announced length past 32 bits
      {"/short/1000/1000000000000000", 1000},  // far beyond any body
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Without a cap: the announced lengths here are the transport's to handle.
    const Outcome outcome = download(c.path, std::numeric_limits<std::uint64_t>::max());
    ASSERT_FALSE(outcome.package);
    EXPECT_EQ(outcome.package.error().kind, UpdateErrorKind::Http);
    const std::string authority = faultUrl("").substr(std::string_view("http://").size());
    EXPECT_NE(outcome.package.error().message.find(authority), std::string::npos) << outcome.package.error().message;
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
  EXPECT_EQ(outcome.package->bytes.size(), 70000u);
  EXPECT_EQ(outcome.finished, 1);
  EXPECT_EQ(outcome.verified, 1);
}

// The server decides how much it sends; the client takes in no more than
// its cap. An announced length over it ends the download before the body,
// and a body without one (or in chunks) that passes it is cut off there:
// nothing reaches the chunk callback past the cap, nothing is verified.
// Without the cap the first two bodies (256 MiB) would arrive whole.
TEST(PackageCap, EndsTheDownloadAtTheCapWithItsReason) {
  struct Case {
    const char* path;
    std::uint64_t cap;
    const char* message;
  };
  const Case cases[] = {
      {"/unannounced/268435456", 1048576, "the update package is larger than 1048576 bytes"},
      {"/chunked/268435456", 1048576, "the update package is larger than 1048576 bytes"},
      {"/short/1000/268435456", 1048576,
       "the update package is larger than 1048576 bytes: its Content-Length is 268435456"},
      {"/short/1000/1000000000000000", 1048576,
       "the update package is larger than 1048576 bytes: its Content-Length is 1000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = download(c.path, c.cap);
    ASSERT_FALSE(outcome.package);
    EXPECT_EQ(outcome.package.error().kind, UpdateErrorKind::PackageTooLarge);
    EXPECT_EQ(outcome.package.error().message, c.message);
    EXPECT_LE(outcome.chunkBytes, c.cap);
    if (std::string_view(c.path).starts_with("/short/")) {
      EXPECT_EQ(outcome.chunkBytes, 0u);
    }
    EXPECT_EQ(outcome.finished, 0);
    EXPECT_EQ(outcome.verified, 0);
  }
}

// A package of exactly the cap's size is a package.
TEST(PackageCap, APackageOfTheCapsSizeArrives) {
  for (const char* path : {"/unannounced/70000", "/chunked/70000", "/short/70000/70000"}) {
    SCOPED_TRACE(path);
    const Outcome outcome = download(path, 70000);
    ASSERT_TRUE(outcome.package) << outcome.package.error().message;
    EXPECT_EQ(outcome.package->bytes.size(), 70000u);
    EXPECT_EQ(outcome.verified, 1);
  }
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
  const auto head =
      client->get(url::Url::parse(faultUrl("/short/3000000/3000000")).value(), {}, sink, RedirectScope::httpAllowed);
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
  EXPECT_EQ(outcome.package->bytes.size(), 500u);
  EXPECT_EQ(outcome.verified, 1);
}

}  // namespace
}  // namespace qm::update
