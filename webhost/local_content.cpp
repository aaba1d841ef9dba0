/*
 * Answers requests for embedded assets from the lookup it is handed, and tells whether a URL
 * belongs to the scheme that serves them. The lookup is keyed by the decoded path alone, and a
 * refused method or unknown asset becomes a plain-text response.
 */
#include "webhost/local_content.hpp"

#include <string>

#include "url/percent_encoding.hpp"
#include "url/url.hpp"
#include "webhost/host_schemes.hpp"

namespace qm::webhost {
namespace {

// The extra headers come first and Content-Type is appended, so extra must not carry one of its
// own.
SchemeResponse textResponse(int status, std::string_view text, HttpHeaders extra = {}) {
  SchemeResponse response{status, std::move(extra), {text.begin(), text.end()}};
  response.headers.emplace_back("Content-Type", "text/plain");
  return response;
}

}  // namespace

bool isLocalContentUrl(std::string_view url) {
  const auto parsed = url::Url::parse(url);
  if (!parsed || !parsed->port().empty()) return false;
  if (parsed->scheme() == localContentScheme) return parsed->hasHost() && parsed->hostname() == "localhost";
  return parsed->scheme() == "http" && parsed->hostname() == std::string(localContentScheme) + ".localhost";
}

SchemeResponse answerLocalContentRequest(const SchemeRequest& request, const AssetLookup& findAsset) {
  const bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) {
    return textResponse(405, "only GET and HEAD are allowed", {{"Allow", "GET, HEAD"}});
  }
  const auto parsed = url::Url::parse(request.url);
  if (!parsed) return textResponse(404, "not found");
  // The path is decoded before the lookup, so "/a%20b" is looked up as "/a b".
  const auto asset = findAsset(url::percentDecode(parsed->pathname()));
  if (!asset) return textResponse(404, "not found");
  // The client embeds no web content of its own, so no asset is a page: the
  // engine is told not to guess one.
  SchemeResponse response{
      200, {{"Content-Type", "application/octet-stream"}, {"X-Content-Type-Options", "nosniff"}}, {}};
  // HEAD still runs the lookup, so its status and headers match those of GET.
  if (!head) response.body.assign(asset->begin(), asset->end());
  return response;
}

}  // namespace qm::webhost
