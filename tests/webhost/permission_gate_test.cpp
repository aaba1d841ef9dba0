/*
 * Exercises the decision on whether a page's command may run, from the table of granted commands
 * up to the two ways a message arrives. Tests call decide directly, receivePageMessage with JSON
 * text, or answerSchemeRequest with an HTTP-like request. The outcomes are no reply at all, an
 * error reply, or a status code. A matching key comes first, then the command's form, then the
 * page's origin and the window label. The helpers below build valid input, so that a test changes
 * just the part it is about.
 */
#include "webhost/permission_gate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "webhost/host_schemes.hpp"

namespace qm::webhost {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view pageKey = "rq!7Gx:T0b^&Z1m.Lw=s";
constexpr std::string_view remotePage = "https://quillmere.com/";

// The key defaults to the right one, so tests of the later steps get past the key check. Passing
// nullopt makes a message that carries no key.
PageMessage message(std::string command, std::optional<std::string> sentKey = std::string(pageKey)) {
  return PageMessage{std::move(command), 11, 22, nlohmann::json::object(), nullptr, std::move(sentKey)};
}

// Folds the three possible outcomes into one string, so a test that expects an error text fails
// with a readable value when the message was dropped or succeeded. The empty case must come first,
// since the rest dereferences the reply.
std::string errorText(const std::optional<Reply>& reply) {
  if (!reply) return "<dropped>";
  if (reply->kind != ReplyKind::Error) return "<result " + reply->data.dump() + ">";
  return reply->data.get<std::string>();
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// An exact, case-sensitive search: tests must spell response header names as the gate writes them.
std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

class Gate : public ::testing::Test {
 protected:
  // Declared before the gate because the gate's callback writes to it: members are built in this
  // order and destroyed in reverse. GoogleTest creates a new fixture for each test, so the stream
  // starts empty.
  std::ostringstream diagnostics;
  PermissionGate gate{builtInPermissionSet(), std::string(pageKey),
                      [this](std::string_view line) { diagnostics << line << '\n'; }};
};

TEST(BuiltInPermissionSet, GrantsEachCommandOfTheTableOnceToLocalPagesOfMain) {
  const PermissionSet permissions = builtInPermissionSet();
  std::set<std::string_view> groups;
  for (const auto& [group, command] : builtInCommands()) {
    groups.insert(group);
    // Group "updater" and command "check" give "plugin:updater|check", the form in which pages
    // send commands and the set stores them.
    const std::string key = "plugin:" + std::string(group) + "|" + std::string(command);
    const auto found = permissions.commands().find(key);
    // Must stop the test on failure, because the end iterator cannot be dereferenced below.
    ASSERT_NE(found, permissions.commands().end()) << key;
    const auto& grants = found->second;
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].origin, OriginKind::Local) << key;
    EXPECT_EQ(grants[0].windowPatterns, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grants[0].webviewPatterns.empty()) << key;
  }
  // Nothing beyond the table, and no command twice in it.
  EXPECT_EQ(permissions.commands().size(), builtInCommands().size());
  // The set is written out in full, so adding a group to the table or removing one requires a
  // change here.
  EXPECT_EQ(groups, (std::set<std::string_view>{"app", "event", "image", "menu", "path", "resources", "tray", "updater",
                                                "webview", "window"}));
  // The loop above compares the set only with its own table, so a command missing from both would
  // go unnoticed. Naming these commands catches that.
  for (const char* command : {"plugin:window|set_focus", "plugin:window|unminimize", "plugin:window|toggle_maximize",
                              "plugin:updater|check", "plugin:updater|download_and_install"}) {
    EXPECT_TRUE(permissions.commands().contains(command)) << command;
  }
}

#ifdef QM_PAGE_BRIDGE_DOC
// The page-bridge page says how many commands the set grants; the number
// there is the table's.
TEST(BuiltInPermissionSet, IsTheSizeThePageBridgePageStates) {
  std::ifstream page(QM_PAGE_BRIDGE_DOC);
  ASSERT_TRUE(page) << QM_PAGE_BRIDGE_DOC;
  std::ostringstream read;
  read << page.rdbuf();
  // The match results hold iterators into this string, so it needs a name and must outlive them.
  const std::string text = read.str();
  std::smatch stated;
  // The capture group is read on the next line, so the test ends here if the sentence is not
  // found.
  ASSERT_TRUE(std::regex_search(text, stated, std::regex(R"(grants the (\d+) commands)")));
  EXPECT_EQ(std::stoul(stated[1].str()), builtInCommands().size());
}
#endif

// The key is right and the window is "main", which leaves the page's origin as the reason for each
// refusal, even though every command in the loop is granted to local pages.
TEST_F(Gate, RefusesEveryCommandToTheServicePages) {
  const PermissionSet permissions = builtInPermissionSet();
  for (const auto& [command, grants] : permissions.commands()) {
    EXPECT_EQ(errorText(gate.decide(message(command), remotePage, "main")),
              "Command " + command + " not allowed by ACL");
  }
  EXPECT_EQ(errorText(gate.decide(message("plugin:updater|check"), "https://www.quillmere.com/account", "main")),
            "Command plugin:updater|check not allowed by ACL");
}

// Both a remote and a local page get the same answer, so the missing prefix is settled before the
// origin counts. "updater|check" is not found even though "plugin:updater|check" is granted.
TEST_F(Gate, RefusesKeysWithoutThePluginPrefixAsNotFound) {
  for (std::string_view page : {remotePage, std::string_view("http://ipc.localhost/")}) {
    EXPECT_EQ(errorText(gate.decide(message("anything"), page, "main")), "Command anything not found");
    EXPECT_EQ(errorText(gate.decide(message("updater|check"), page, "main")), "Command updater|check not found");
  }
  // Unknown plugin commands fail the permission step, not the lookup.
  EXPECT_EQ(errorText(gate.decide(message("plugin:nothing|here"), "http://ipc.localhost/", "main")),
            "Command plugin:nothing|here not allowed by ACL");
}

TEST_F(Gate, AllowsLocalPagesOfTheMainWindowOnly) {
  // This is still an error, but one from beyond the permission step, so it serves as the sign that
  // the gate let the command through.
  const std::string allowed = "Command plugin:app|version is not available in this build";
  EXPECT_EQ(errorText(gate.decide(message("plugin:app|version"), "http://ipc.localhost/", "main")), allowed);
  EXPECT_EQ(errorText(gate.decide(message("plugin:app|version"), "http://quillmere.localhost/index.html", "main")),
            allowed);
  EXPECT_EQ(errorText(gate.decide(message("plugin:app|version"), "http://ipc.localhost/", "settings")),
            "Command plugin:app|version not allowed by ACL");
  // A label that only begins with "main" must not match the grant's pattern.
  EXPECT_EQ(errorText(gate.decide(message("plugin:app|version"), "http://ipc.localhost/", "main2")),
            "Command plugin:app|version not allowed by ACL");
  for (const char* page : {"http://ipc.localhost:31337/", "http://quillmere.localhost:8080/evil"}) {
    EXPECT_EQ(errorText(gate.decide(message("plugin:app|version"), page, "main")),
              "Command plugin:app|version not allowed by ACL")
        << page;
  }
}

// A remote page would normally be refused with "not allowed by ACL". Getting the data channel's
// own error instead shows that the command passed without a grant.
TEST_F(Gate, ExemptsTheChannelFetchFromThePermissionStep) {
  EXPECT_EQ(errorText(gate.decide(message(std::string(channelFetchCommand)), remotePage, "main")),
            "no data channel is open");
}

TEST_F(Gate, DropsMessagesWithAWrongOrMissingKeyAndNeverWritesTheExpectedKey) {
  // Includes near misses: the right key with a character added, without its first character, and
  // with only the last of its 20 characters changed.
  const std::vector<std::optional<std::string>> sentKeys{std::nullopt,
                                                         std::string(""),
                                                         std::string("wrong"),
                                                         std::string(pageKey) + "x",
                                                         std::string(pageKey.substr(1)),
                                                         std::string(pageKey.substr(0, 19)) + "t"};
  for (const auto& sent : sentKeys) {
    // Empties the stream so that the line count below covers this message alone.
    diagnostics.str("");
    // A local origin in the main window: the message would have been allowed.
    EXPECT_FALSE(gate.decide(message("plugin:app|version", sent), "http://ipc.localhost/", "main").has_value());
    const std::string line = diagnostics.str();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    // The received key is echoed; the expected one appears only inside it.
    if (!sent || !sent->contains(pageKey)) {
      EXPECT_THAT(line, Not(HasSubstr(pageKey))) << line;
    }
    // An empty key counts as sent and wrong, so it is reported as a mismatch; only an absent key
    // is reported as missing. The sent key is expected as a JSON string literal, quotes included.
    if (sent) {
      EXPECT_THAT(line, HasSubstr("mismatch"));
      EXPECT_THAT(line, HasSubstr(nlohmann::json(*sent).dump()));
    } else {
      EXPECT_THAT(line, HasSubstr("missing"));
    }
  }
}

TEST_F(Gate, KeepsTheDiagnosticOnOneLineWhateverKeyArrives) {
  EXPECT_FALSE(gate.decide(message("anything", "a\nb\r\"c"), remotePage, "main").has_value());
  const std::string line = diagnostics.str();
  // The first newline must also be the last character, which is the one the fixture's callback
  // appends. A raw line break from the key would be found earlier and fail this.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  EXPECT_THAT(line, HasSubstr(R"("a\nb\r\"c")"));
}

TEST(LocalOrigin, IsAnHttpHostSchemeOnLocalhostOrAHostSchemeItself) {
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"http://ipc.localhost/", true},
      {"http://ipc.localhost", true},
      {"http://quillmere.localhost/index.html", true},
      {"HTTP://IPC.LocalHost/x", true},
      {"http://ipc.localhost:80/", true},  // the default port is no port
      // Another port is another server, whoever runs it.
      {"http://ipc.localhost:31337/", false},
      {"http://quillmere.localhost:8080/evil", false},
      {"http://ipc.localhost:443/", false},
      {"ipc://localhost:1/", false},
      {"quillmere://localhost:8080/", false},
      {"quillmere://evil.example/", false},
      {"ipc:plugin%3Aapp%7Cname", false},
      {"ipc:///plugin%3Aapp%7Cname", false},
      {"http://user:pw@ipc.localhost/", true},
      {"ipc://localhost/plugin%3Aapp%7Cname", true},
      {"quillmere://localhost/", true},
      {"https://quillmere.com/", false},
      {"https://ipc.localhost/", false},
      {"http://asset.localhost/", false},
      {"http://localhost/", false},
      {"http://ipc.localhost.quillmere.com/", false},
      {"http://ipc.localhost@quillmere.com/", false},
      {"http://quillmere.com/?http://ipc.localhost/", false},
      {"http://xipc.localhost/", false},
      {"http:ipc.localhost", true},       // WHATWG: special schemes tolerate missing slashes
      {"http://ipc%2Elocalhost/", true},  // the host is percent-decoded
      {"http://ipc.localhost./", false},
      {"http://[::1", false},
      {"null", false},
      {"", false},
  };
  for (const auto& [url, local] : cases) EXPECT_EQ(isLocalOrigin(url), local) << url;
}

// A * stands for any run of characters, including none, and a ? for exactly one, so "ma?n" does
// not match "man". For "a*b*c" and "abxbyc" the stars can take nothing and "xby"; with "abxbyd" no
// choice helps, because the last character differs. An empty pattern matches an empty label.
TEST(GlobMatches, MatchesTheWholeLabel) {
  const std::vector<std::tuple<std::string_view, std::string_view, bool>> cases{
      {"main", "main", true},    {"main", "main2", false},   {"main", "mai", false}, {"main", "", false},
      {"*", "", true},           {"*", "anything", true},    {"m*n", "main", true},  {"m*n", "mains", false},
      {"ma?n", "main", true},    {"ma?n", "man", false},     {"*-*", "a-b-c", true}, {"*b", "aaab", true},
      {"a*b*c", "abxbyc", true}, {"a*b*c", "abxbyd", false}, {"", "", true},
  };
  for (const auto& [pattern, label, matches] : cases) {
    EXPECT_EQ(globMatches(pattern, label), matches) << pattern << " ~ " << label;
  }
}

// 4294967295 is 2^32 - 1, the largest callback id that fits in 32 bits. Both ids must come back
// unchanged, and because the reply is an error, the script runs number 7 and not the first id.
TEST_F(Gate, AnswersChannelMessagesWithTheMatchingCallback) {
  const auto reply = gate.receivePageMessage(
      R"({"command":"plugin:updater|check","callback":4294967295,"error":7,"payload":{},"key":")" +
          std::string(pageKey) + R"(","options":{"schemeTransportFailed":true}})",
      remotePage, "main");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->callback, 4294967295u);
  EXPECT_EQ(reply->error, 7u);
  EXPECT_EQ(errorText(reply->reply), "Command plugin:updater|check not allowed by ACL");
  EXPECT_EQ(replyScript(*reply),
            R"(window.__QUILLMERE__.runCallback(7, "Command plugin:updater|check not allowed by ACL");)");
}

// The page is local and the window is "main", so origin and window give no reason to drop these.
// The ids must be whole numbers from 0 to 2^32 - 1, which is why 4294967296 fails.
TEST_F(Gate, DropsChannelMessagesThatAreNotBridgeMessages) {
  const std::string k(pageKey);
  const std::vector<std::string> texts{
      "",
      "not json",
      "[1,2]",
      R"({"command":"anything","callback":1,"error":2})",                              // no key
      R"({"command":"anything","callback":1,"error":2,"key":42})",                     // key not text
      R"({"callback":1,"error":2,"key":")" + k + "\"}",                                // no command
      R"({"command":"anything","callback":-1,"error":2,"key":")" + k + "\"}",          // negative id
      R"({"command":"anything","callback":4294967296,"error":2,"key":")" + k + "\"}",  // id above 32 bits
      R"({"command":"anything","callback":1.5,"error":2,"key":")" + k + "\"}",         // fractional id
      R"({"command":7,"callback":1,"error":2,"key":")" + k + "\"}",                    // command not text
  };
  for (const auto& text : texts) {
    diagnostics.str("");
    EXPECT_FALSE(gate.receivePageMessage(text, "http://ipc.localhost/", "main").has_value()) << text;
    EXPECT_THAT(diagnostics.str(), HasSubstr("page message dropped")) << text;
    // Several of these texts carry the right key, so the diagnostic must not repeat the message
    // text.
    EXPECT_THAT(diagnostics.str(), Not(HasSubstr(pageKey))) << text;
  }
}

TEST(ReplyScript, RunsTheResultCallbackWithAsciiOnlyJson) {
  const PageReply reply{5, 6, Reply::result({{"text", "\"</script>\u2028é"}})};
  EXPECT_EQ(replyScript(reply), R"(window.__QUILLMERE__.runCallback(5, {"text":"\"</script>\u2028\u00e9"});)");
}

// The command goes into the URL as given, so callers percent-encode it: "plugin%3Aapp%7Cname"
// stands for "plugin:app|name". The header names vary in case on purpose, as the gate must find
// them regardless. Keep the origin first and the key last, because tests remove them by position.
SchemeRequest post(std::string command, std::string origin, std::string sentKey = std::string(pageKey)) {
  SchemeRequest request{"POST", "http://ipc.localhost/" + std::move(command), {}, {'{', '}'}};
  request.headers = {{"origin", std::move(origin)},
                     {"content-type", "application/json"},
                     {"quillmere-callback", "1"},
                     {"Quillmere-Error", "2"},
                     {"QUILLMERE-BRIDGE-KEY", std::move(sentKey)}};
  return request;
}

TEST_F(Gate, AnswersSchemeRequestsByMethod) {
  // The lowercase "post" is refused too, so method names are compared with case.
  for (const char* method : {"GET", "PUT", "DELETE", "HEAD", "post"}) {
    const auto response = gate.answerSchemeRequest({method, "http://ipc.localhost/anything", {}, {}}, "main", true);
    EXPECT_EQ(response.status, 405) << method;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain") << method;
    EXPECT_EQ(text(response.body), "only POST and OPTIONS are allowed") << method;
  }
  // OPTIONS succeeds with no key and no origin, since a browser's preflight request does not carry
  // the values of custom headers.
  const auto options = gate.answerSchemeRequest({"OPTIONS", "http://ipc.localhost/anything", {}, {}}, "main", true);
  EXPECT_EQ(options.status, 200);
  EXPECT_TRUE(options.body.empty());

  // The request itself is valid; only the last argument, saying that the webview no longer exists,
  // turns the answer into a 500.
  const auto gone = gate.answerSchemeRequest(post("anything", std::string(remotePage)), "main", false);
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(header(gone, "Content-Type"), "text/plain");
  EXPECT_EQ(text(gone.body), "failed to acquire webview reference");
}

TEST_F(Gate, AnswersSchemePostsWithTheGatesReply) {
  const auto refused =
      gate.answerSchemeRequest(post("plugin%3Aupdater%7Ccheck", "https://quillmere.com"), "main", true);
  // A refused command is still a 200: the transport worked, and the Quillmere-Response header
  // tells the page that the body is an error.
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(header(refused, "Quillmere-Response"), "error");
  EXPECT_EQ(header(refused, "Content-Type"), "text/plain");
  EXPECT_EQ(text(refused.body), "Command plugin:updater|check not allowed by ACL");
  // The page can read the response kind across origins.
  EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), "*");
  // The fallback to an empty string turns an absent header into an ordinary failed match.
  EXPECT_THAT(header(refused, "Access-Control-Expose-Headers").value_or(""), HasSubstr("Quillmere-Response"));

  const auto notFound = gate.answerSchemeRequest(post("anything", "https://quillmere.com"), "main", true);
  EXPECT_EQ(text(notFound.body), "Command anything not found");

  // The Origin header, not the request URL, names the sending page.
  const auto local = gate.answerSchemeRequest(post("plugin%3Aapp%7Cname", "http://quillmere.localhost"), "main", true);
  EXPECT_EQ(text(local.body), "Command plugin:app|name is not available in this build");
  // An empty origin passed to post() would still send the header, so it is erased. Without it the
  // page does not count as local, even though the request URL is on ipc.localhost.
  auto noOrigin = post("plugin%3Aapp%7Cname", "");
  noOrigin.headers.erase(noOrigin.headers.begin());
  EXPECT_EQ(text(gate.answerSchemeRequest(noOrigin, "main", true).body), "Command plugin:app|name not allowed by ACL");
}

// Origin, window and command would all be allowed here, which leaves the key as the cause. The
// page gets a bare 403 with neither a body nor a reply kind, and the reason goes only to the
// diagnostics.
TEST_F(Gate, SendsNoReplyKindForSchemePostsWithAWrongKey) {
  for (std::string_view sent : {std::string_view("wrong"), std::string_view("")}) {
    diagnostics.str("");
    const auto response =
        gate.answerSchemeRequest(post("plugin%3Aapp%7Cname", "http://ipc.localhost", std::string(sent)), "main", true);
    EXPECT_EQ(response.status, 403);
    EXPECT_FALSE(header(response, "Quillmere-Response").has_value());
    EXPECT_TRUE(response.body.empty());
    EXPECT_THAT(diagnostics.str(), HasSubstr("mismatch"));
    EXPECT_THAT(diagnostics.str(), Not(HasSubstr(pageKey)));
  }
  auto missing = post("plugin%3Aapp%7Cname", "http://ipc.localhost");
  // Removes the key header, which post() puts last. An absent key gives the same status as a wrong
  // one.
  missing.headers.pop_back();
  EXPECT_EQ(gate.answerSchemeRequest(missing, "main", true).status, 403);
}

}  // namespace
}  // namespace qm::webhost
