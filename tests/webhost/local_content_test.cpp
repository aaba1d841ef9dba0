/*
 * Exercises the answers to requests for embedded assets, using a small in-memory table in place of
 * real ones. Each request goes to answerLocalContentRequest together with the lookup function,
 * which maps a URL path to bytes or to nothing; status, body and headers are then compared. A
 * separate table checks which URLs isLocalContentUrl accepts as belonging to this content.
 */
#include "webhost/local_content.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qm::webhost {
namespace {

// The transparent comparator lets find take a string_view without building a string. The empty
// asset shows that having no bytes differs from not being found.
const std::map<std::string, std::string, std::less<>> assets = {{"/.gitkeep", ""}, {"/app/main.js", "run();"}};

// The span points into the strings of the constant map above, so it stays valid after the call
// returns. An empty asset gives an empty span, not nullopt.
std::optional<std::span<const std::uint8_t>> lookup(std::string_view path) {
  const auto found = assets.find(path);
  if (found == assets.end()) return std::nullopt;
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(found->second.data()),
                                       found->second.size());
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Compares names exactly, including case, and returns the first match.
std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

TEST(LocalContent, ServesTheEmbeddedAssetsToGetAndHead) {
  struct Case {
    const char* method;
    const char* url;
    int status;
    const char* body;
  };
  // The query and fragment play no part in the lookup, and %6D decodes to "m", so both spellings
  // reach /app/main.js. HEAD reports the status that GET would give, but with no body.
  const Case cases[] = {
      {"GET", "http://quillmere.localhost/.gitkeep", 200, ""},
      {"GET", "quillmere://localhost/.gitkeep", 200, ""},
      {"GET", "http://quillmere.localhost/app/main.js?v=2#x", 200, "run();"},
      {"GET", "http://quillmere.localhost/app/%6Dain.js", 200, "run();"},
      {"HEAD", "http://quillmere.localhost/app/main.js", 200, ""},
      {"GET", "http://quillmere.localhost/", 404, "not found"},
      {"GET", "http://quillmere.localhost/app/other.js", 404, "not found"},
      // Dot segments never climb out of the assets.
      {"GET", "http://quillmere.localhost/app/../.gitkeep", 200, ""},
      {"POST", "http://quillmere.localhost/.gitkeep", 405, "only GET and HEAD are allowed"},
      {"PUT", "http://quillmere.localhost/app/main.js", 405, "only GET and HEAD are allowed"},
  };
  for (const auto& c : cases) {
    const auto response = answerLocalContentRequest({c.method, c.url, {}, {}}, lookup);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.url;
    EXPECT_EQ(text(response.body), c.body) << c.method << " " << c.url;
  }
  const auto served = answerLocalContentRequest({"GET", "http://quillmere.localhost/app/main.js", {}, {}}, lookup);
  // Even a .js asset gets the generic type, and nosniff tells the browser not to guess another
  // from the content.
  EXPECT_EQ(header(served, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(header(served, "X-Content-Type-Options"), "nosniff");
  // The path /x has no asset, yet the answer is about the method: it is refused before a missing
  // asset could matter.
  EXPECT_EQ(header(answerLocalContentRequest({"DELETE", "http://quillmere.localhost/x", {}, {}}, lookup), "Allow"),
            "GET, HEAD");
}

// Scheme and host match without regard to case, but the whole origin has to fit: another port,
// https, the ipc host or a longer host name that merely begins the same way is not local content.
TEST(LocalContent, OnlyTheSchemesOwnOriginIsLocalContent) {
  const std::pair<const char*, bool> cases[] = {
      {"http://quillmere.localhost/.gitkeep", true},
      {"HTTP://QUILLMERE.localhost/a", true},
      {"quillmere://localhost/.gitkeep", true},
      {"http://quillmere.localhost:8080/.gitkeep", false},
      {"https://quillmere.localhost/.gitkeep", false},
      {"http://ipc.localhost/plugin%3Aapp%7Cversion", false},
      {"ipc://localhost/x", false},
      {"quillmere://other/.gitkeep", false},
      {"http://quillmere.localhost.evil.test/", false},
      {"not a url", false},
  };
  for (const auto& [url, local] : cases) EXPECT_EQ(isLocalContentUrl(url), local) << url;
}

}  // namespace
}  // namespace qm::webhost
