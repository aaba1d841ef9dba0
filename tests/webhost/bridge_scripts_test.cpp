/*
 * Checks how the scripts for the page are generated: first the token substitution in
 * fillPlaceholders, then the list that bridgeScripts builds from its options. Option values must
 * arrive in the scripts as JSON literals, so the tests search the output for exact JavaScript
 * declarations. bridgeScripts returns either the scripts or an error, and the last test covers
 * options that must give no scripts.
 */
#include "webhost/bridge_scripts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webhost/script_template.hpp"

namespace qm::webhost {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string joined(const std::vector<std::string>& scripts) {
  std::string all;
  for (const auto& script : scripts) all += script;
  return all;
}

// Inserted text is not scanned again: the value for __A__ contains __B__, which must survive as it
// is. Tokens that touch, as in __B____A__, are still told apart, and an incomplete token stays
// untouched.
TEST(FillPlaceholders, ReplacesEveryTokenInOnePass) {
  const std::vector<Placeholder> placeholders{{"__A__", "\"__B__\""}, {"__B__", "2"}};
  EXPECT_EQ(fillPlaceholders("x=__A__; y=__B__; z=__B____A__;", placeholders), R"(x="__B__"; y=2; z=2"__B__";)");
  EXPECT_EQ(fillPlaceholders("", placeholders), "");
  EXPECT_EQ(fillPlaceholders("__A_", placeholders), "__A_");
}

TEST(BridgeScripts, WritesEveryValueAsAJsonLiteral) {
  BridgeScriptOptions options;
  // The key tries to end its own string literal and also names another placeholder, so it tests
  // both the quoting and the single pass.
  options.pageBridgeKey = R"(k"); alert(1); ("__QM_WINDOW_LABEL__)";
  // The line separator U+2028 must come out as a six-character ASCII escape, which the raw string
  // in the expectation below spells out.
  options.windowLabel = "win\u2028dow";
  options.webviewLabel = "view</script>";
  options.messageSchemeBase = "ipc://localhost/";
  options.pageMessageChannel = {"webkit", "messageHandlers", "ipc", "postMessage"};
  const auto scripts = bridgeScripts(options);
  ASSERT_TRUE(scripts.has_value()) << scripts.error().message;
  const std::string all = joined(*scripts);

  EXPECT_THAT(all, HasSubstr(R"(const pageBridgeKey = "k\"); alert(1); (\"__QM_WINDOW_LABEL__";)"));
  EXPECT_THAT(all, HasSubstr(R"(const windowLabel = "win\u2028dow";)"));
  EXPECT_THAT(all, HasSubstr(R"(const webviewLabel = "view</script>";)"));
  EXPECT_THAT(all, HasSubstr(R"(const messageSchemeBase = "ipc://localhost/";)"));
  EXPECT_THAT(all, HasSubstr(R"(const channelPath = ["webkit","messageHandlers","ipc","postMessage"];)"));
  // Only the key's own text carries a token name; every placeholder was filled.
  EXPECT_EQ(all.find("__QM_"), all.find("__QM_WINDOW_LABEL__\";"));
  EXPECT_EQ(all.find("__QM_", all.find("__QM_") + 1), std::string::npos);
}

TEST(BridgeScripts, StartsWithTheFlagAndEndsWithTheDragRegionHandler) {
  const auto scripts = bridgeScripts({.pageBridgeKey = "key"});
  ASSERT_TRUE(scripts.has_value());
  // The indexed checks below rely on this size, so a mismatch ends the test here.
  ASSERT_EQ(scripts->size(), 7u);
  EXPECT_THAT(scripts->front(), HasSubstr("'__QUILLMERE_DESKTOP__'"));
  EXPECT_THAT(scripts->at(1), HasSubstr(R"(const messageSchemeBase = "http://ipc.localhost/";)"));
  EXPECT_THAT(scripts->at(1), HasSubstr(R"(const channelPath = ["chrome","webview","postMessage"];)"));
  EXPECT_THAT(scripts->at(3), HasSubstr(R"(const windowLabel = "main";)"));
  EXPECT_THAT(scripts->back(), HasSubstr("data-quillmere-drag-region"));
  // The search includes the quotes, so it finds the key written as a literal and not the word
  // inside some identifier.
  for (std::size_t i = 2; i < scripts->size(); ++i) EXPECT_THAT(scripts->at(i), Not(HasSubstr("\"key\"")));
}

// An empty channel path is refused, and so is text that is not UTF-8: 0xff cannot occur in it, and
// 0xc3 opens a two-byte sequence that never continues.
TEST(BridgeScripts, RefusesValuesItCannotWriteSafely) {
  EXPECT_FALSE(bridgeScripts({.pageBridgeKey = "key", .pageMessageChannel = {}}).has_value());
  EXPECT_FALSE(bridgeScripts({.pageBridgeKey = "key\xff"}).has_value());
  EXPECT_FALSE(bridgeScripts({.pageBridgeKey = "key", .windowLabel = "\xc3"}).has_value());
}

}  // namespace
}  // namespace qm::webhost
