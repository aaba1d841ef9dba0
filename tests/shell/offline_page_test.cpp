#include "shell/offline_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qm::shell {
namespace {

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

const std::vector<std::string> gtkChannel = {"webkit", "messageHandlers", "ipc", "postMessage"};

TEST(OfflinePage, SaysWhichHostCannotBeReachedWhyAndWhenItTriesAgain) {
  const std::string html = offlinePageHtml({.appName = "Quillmere",
                                            .host = "quillmere.com",
                                            .reason = UnreachableReason::nameNotResolved,
                                            .retryIn = std::chrono::seconds{8},
                                            .pageMessageChannel = gtkChannel});
  EXPECT_NE(html.find("<title>Quillmere</title>"), std::string::npos);
  EXPECT_NE(html.find("Quillmere cannot reach the service"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"host\">quillmere.com</span> cannot be reached"), std::string::npos);
  EXPECT_NE(html.find("The name of the server could not be found."), std::string::npos);
  EXPECT_NE(html.find(">Try again</button>"), std::string::npos);
  EXPECT_NE(html.find("Trying again in 8 s."), std::string::npos);
  EXPECT_NE(html.find("let left = 8;"), std::string::npos);
  // The button speaks through the host's own channel, with the fixed message.
  EXPECT_NE(
      html.find(R"(window["webkit"]["messageHandlers"]["ipc"]["postMessage"]("quillmere:offline-page:try-again"))"),
      std::string::npos);
}

TEST(OfflinePage, EveryReasonHasItsOwnSentence) {
  const UnreachableReason reasons[] = {UnreachableReason::nameNotResolved, UnreachableReason::connectionRefused,
                                       UnreachableReason::connectionReset, UnreachableReason::timedOut,
                                       UnreachableReason::offline,         UnreachableReason::tlsFailure};
  std::vector<std::string_view> seen;
  for (const auto reason : reasons) {
    const std::string_view words = plainWords(reason);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back(), '.');
    EXPECT_EQ(std::ranges::count(seen, words), 0) << words;
    seen.push_back(words);
    const std::string html = offlinePageHtml({.appName = "Q", .host = "h", .reason = reason, .pageMessageChannel = {}});
    EXPECT_NE(html.find(words), std::string::npos);
  }
}

TEST(OfflinePage, LoadsNothingFromAnywhere) {
  const std::string html = offlinePageHtml({.appName = "Quillmere",
                                            .host = "www.quillmere.com",
                                            .reason = UnreachableReason::tlsFailure,
                                            .retryIn = std::chrono::seconds{60},
                                            .pageMessageChannel = gtkChannel});
  // No URL, no attribute or rule that fetches, no link, no form: the page
  // is not a way to any host.
  for (const std::string_view fetching : {"://", "src=", "href=", "url(", "@import", "<link", "<a ", "<form", "<iframe",
                                          "fetch(", "XMLHttpRequest", "location", "window.open", "srcset"}) {
    EXPECT_EQ(html.find(fetching), std::string::npos) << fetching;
  }
}

TEST(OfflinePage, EscapesEveryValueForWhereItGoes) {
  const std::vector<std::string> channel = {"chrome", "</script><script>alert(1)//", "postMessage"};
  const std::string html = offlinePageHtml({.appName = "Q&A <b>\"'",
                                            .host = "<img onerror=x>",
                                            .reason = UnreachableReason::offline,
                                            .pageMessageChannel = channel});
  EXPECT_NE(html.find("<title>Q&amp;A &lt;b&gt;&quot;&#39;</title>"), std::string::npos);
  EXPECT_NE(html.find("&lt;img onerror=x&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(count(html, "<script>"), 1u);
  EXPECT_EQ(count(html, "</script>"), 1u);
  EXPECT_NE(html.find(R"(["\u003c/script>\u003cscript>alert(1)//"])"), std::string::npos);
}

}  // namespace
}  // namespace qm::shell
