/*
 * Checks how a download is told to be the service's own. serviceDownload weighs the address, the
 * fetch-site value and the host list, while serviceAddress judges the address alone. A web address
 * needs a listed host and a value of same-origin or none; a blob address is judged by the origin
 * inside it and passes without a value.
 */
#include "platform/gtk/download_source.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qm::platform::gtk {
namespace {

// Bare host names, without scheme or port.
const std::vector<std::string> hosts{"site.test", "www.site.test"};

TEST(DownloadSource, OnlyTheServicesOwnRequestsForItsAddressesAreTheServices) {
  struct Case {
    const char* what;
    const char* address;
    std::optional<std::string_view> fetchSite;
    bool service;
  };
  const Case cases[] = {
      {"the page's link or location change", "https://site.test/files/a.pdf", "same-origin", true},
      {"the window's own load", "https://site.test/files/a.pdf", "none", true},
      {"a frame of another host nesting the service's address", "https://site.test/files/a.pdf", "cross-site", false},
      {"a frame of the same site but another host", "https://site.test/files/a.pdf", "same-site", false},
      {"nothing says who asked", "http://site.test/files/a.pdf", std::nullopt, false},
      {"another host, asked for by the page", "https://cdn.test/a.pdf", "same-origin", false},
      {"the page's own blob", "blob:https://site.test/6e9c1c2a-0b1f-4d35-9a43-0d2f4b1e7c11", std::nullopt, true},
      {"another origin's blob", "blob:https://ads.test/6e9c1c2a-0b1f-4d35-9a43-0d2f4b1e7c11", std::nullopt, false},
      {"a blob of an opaque origin", "blob:null/6e9c1c2a-0b1f-4d35-9a43-0d2f4b1e7c11", std::nullopt, false},
      {"data, which anyone can make", "data:text/csv,a%2Cb", std::nullopt, false},
      {"not an address", "not a url", "same-origin", false},
  };
  for (const auto& c : cases) EXPECT_EQ(serviceDownload(c.address, c.fetchSite, hosts), c.service) << c.what;
}

TEST(DownloadSource, TheAddressReachedAfterRedirectsMustStillBeTheServices) {
  EXPECT_TRUE(serviceAddress("https://www.site.test/files/a.pdf", hosts));
  EXPECT_TRUE(serviceAddress("blob:https://site.test/6e9c1c2a", hosts));
  EXPECT_FALSE(serviceAddress("https://cdn.test/a.pdf", hosts));
  // A listed host is not enough, since the scheme counts too.
  EXPECT_FALSE(serviceAddress("ftp://site.test/a.pdf", hosts));
}

TEST(DownloadSource, WithoutServiceHostsEveryDownloadIsTheServices) {
  // An empty host list turns the check off: a cross-site request and a data address both pass
  // here, though the table above refuses such downloads when hosts are given.
  EXPECT_TRUE(serviceDownload("https://cdn.test/a.pdf", "cross-site", {}));
  EXPECT_TRUE(serviceAddress("data:,x", {}));
}

}  // namespace
}  // namespace qm::platform::gtk
