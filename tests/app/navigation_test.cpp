/*
 * Checks which addresses the main window may load, which go to the system instead, and how the
 * system is asked to open them. A target is parsed, then judged by the policy, and only an allowed
 * one is put to the components' veto; a refused one may be handed to a UrlOpener. The later tests
 * cover ExternalOpener, which picks the launcher and filters what it passes on. Recording fakes
 * stand at both ends, so no program is started and each test compares the exact calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/navigation_handler.hpp"
#include "app/navigation_policy.hpp"
#include "shell/application.hpp"
#include "shell/external_opener.hpp"
#include "support/fake_window_host.hpp"

namespace qm::app {
namespace {

// Notes the address before it reports success or failure, so a failed attempt is visible to the
// test as well.
class RecordingOpener : public shell::UrlOpener {
 public:
  std::vector<std::string> opened;
  bool fail = false;
  std::expected<void, shell::OpenError> open(std::string_view url) override {
    opened.emplace_back(url);
    if (fail) return std::unexpected(shell::OpenError{"no handler"});
    return {};
  }
};

const std::vector<std::string> serviceHosts = {"quillmere.com", "www.quillmere.com"};

// One row of the table below. An empty `opened` with `allowed` false means the target is dropped:
// neither loaded nor handed to the system.
struct NavigationCase {
  std::string target;
  bool allowed;
  std::optional<std::string> opened;  // what reaches the system, if anything
};

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, KeepsTheWindowOnTheService) {
  const auto& c = GetParam();
  RecordingOpener opener;
  int vetoesAsked = 0;
  // This veto agrees to everything, so a refusal in the table comes from the parser or the policy,
  // and the count shows whether the veto was reached.
  NavigationHandler handler(NavigationPolicy(opener, serviceHosts), [&](const url::Url&) {
    ++vetoesAsked;
    return true;
  });
  EXPECT_EQ(handler.onNavigationStarting(c.target), c.allowed);
  EXPECT_EQ(opener.opened, c.opened ? std::vector{*c.opened} : std::vector<std::string>{});
  EXPECT_EQ(vetoesAsked, c.allowed ? 1 : 0);  // vetoes are asked only after the policy allowed
}

INSTANTIATE_TEST_SUITE_P(
    Table, Navigation,
    ::testing::Values(
        NavigationCase{"https://quillmere.com/", true, std::nullopt},
        NavigationCase{"https://www.quillmere.com/inbox?x=1#top", true, std::nullopt},
        NavigationCase{"HTTPS://QUILLMERE.COM/Path", true, std::nullopt},
        NavigationCase{"http://quillmere.com/", true, std::nullopt},
        NavigationCase{"https://quillmere.com:8443/", true, std::nullopt},
        NavigationCase{"https://user:pw@quillmere.com/", true, std::nullopt},
        NavigationCase{"https://qu\u0131llmere.com/", false, "https://xn--qullmere-ukb.com/"},  // dotless i look-alike
        NavigationCase{"https://sub.quillmere.com/", false, "https://sub.quillmere.com/"},
        NavigationCase{"https://www.www.quillmere.com/", false, "https://www.www.quillmere.com/"},
        NavigationCase{"https://evilquillmere.com/", false, "https://evilquillmere.com/"},
        NavigationCase{"https://quillmere.com.evil.net/", false, "https://quillmere.com.evil.net/"},
        NavigationCase{"https://quillmere.com./", false, "https://quillmere.com./"},
        NavigationCase{"https://evil.net\\@quillmere.com/", false, "https://evil.net/@quillmere.com/"},
        // The system gets the serialisation, not the text the page wrote.
        NavigationCase{"HTTPS://Example.ORG:443/a/../b c", false, "https://example.org/b%20c"},
        NavigationCase{"mailto:someone@example.com", false, "mailto:someone@example.com"},
        NavigationCase{"MAILTO:Someone@Example.com", false, "mailto:Someone@Example.com"},
        NavigationCase{"tel:+1-555-0100", false, "tel:+1-555-0100"}, NavigationCase{"Tel:123", false, "tel:123"},
        // Nothing but web pages, mailto and tel reaches the system: every
        // other scheme starts whatever handler is registered for it.
        NavigationCase{"about:blank", false, std::nullopt}, NavigationCase{"data:text/html,hi", false, std::nullopt},
        NavigationCase{"javascript:alert(1)", false, std::nullopt},
        NavigationCase{"blob:https://quillmere.com/0b5e1f0c-1d1c-4f3e-9c55-2f0e1a7c9d11", false, std::nullopt},
        NavigationCase{"file:///C:/x", false, std::nullopt},
        NavigationCase{"file://evil.example/share/payload.exe", false, std::nullopt},
        NavigationCase{"file:\\\\evil.example\\share\\p.exe", false, std::nullopt},
        NavigationCase{"C:\\Windows\\System32\\calc.exe", false, std::nullopt},  // parses with scheme "c"
        NavigationCase{"search-ms:query=x&crumb=location:\\\\evil.example\\share", false, std::nullopt},
        NavigationCase{"ms-msdt:/id PCWDiagnostic /skip force", false, std::nullopt},
        NavigationCase{"shell:::{3080F90D-D7AD-11D9-BD98-0000947B0257}", false, std::nullopt},
        NavigationCase{"ms-settings:", false, std::nullopt},
        NavigationCase{"ftp://evil.example/x", false, std::nullopt},
        NavigationCase{"ws://evil.example/", false, std::nullopt}, NavigationCase{"qmtest:run", false, std::nullopt},
        // The service hosts stay in the window over http and https only.
        NavigationCase{"sc://quillmere.com/", false, std::nullopt},
        NavigationCase{"javascript://quillmere.com/%0aalert(1)", false, std::nullopt},
        NavigationCase{"file://quillmere.com/C:/x", false, std::nullopt},
        NavigationCase{"ms-msdt://quillmere.com/", false, std::nullopt},
        NavigationCase{"wss://www.quillmere.com/", false, std::nullopt},
        // What goes out cannot split on a handler's command line.
        NavigationCase{"mailto:a@b?subject=\" --gpu-launcher=calc.exe \"", false,
                       "mailto:a@b?subject=%22%20--gpu-launcher=calc.exe%20%22"},
        NavigationCase{"mailto:\"a b\"@example.com", false, "mailto:%22a%20b%22@example.com"},
        NavigationCase{"tel:+1 555\x7f"
                       "0100",
                       false, "tel:+1%20555%7F0100"},
        NavigationCase{"https://example.org/?q=\"x y\"#\"f g\"", false,
                       "https://example.org/?q=%22x%20y%22#%22f%20g%22"},
        NavigationCase{"https://example.org/caf\u00e9?\u00e9", false, "https://example.org/caf%C3%A9?%C3%A9"},
        // Targets our parser rejects are refused and opened nowhere.
        NavigationCase{"https://exa mple.com/", false, std::nullopt},
        NavigationCase{"https://quillmere.com:99999/", false, std::nullopt},
        NavigationCase{"not a url", false, std::nullopt}));

// The decision does not depend on the opener's result: a link that could not be opened outside
// must not load in the window instead. The recorded address shows that opening was tried.
TEST(NavigationPolicy, RefusesAllTheSameWhenOpeningFails) {
  RecordingOpener opener;
  opener.fail = true;
  NavigationPolicy policy(opener, serviceHosts);
  EXPECT_EQ(policy.decide(*url::Url::parse("tel:1")), shell::NavigationDecision::refuse);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"tel:1"});
}

// With a list that leaves it out, even quillmere.com is refused, so the policy adds no host of its
// own to those it is given.
TEST(NavigationPolicy, UsesTheHostsItIsGiven) {
  RecordingOpener opener;
  NavigationPolicy policy(opener, {"example.org"});
  EXPECT_EQ(policy.decide(*url::Url::parse("https://example.org/")), shell::NavigationDecision::allow);
  EXPECT_EQ(policy.decide(*url::Url::parse("https://quillmere.com/")), shell::NavigationDecision::refuse);
}

TEST(NavigationPolicy, DefaultsToTheBuildsServiceHosts) {
  const auto hosts = defaultAllowedHosts();
  const auto extra = extraHosts();
  ASSERT_EQ(hosts.size(), 2u + extra.size());
  EXPECT_EQ(hosts[1], "www." + hosts[0]);
  EXPECT_TRUE(std::equal(extra.begin(), extra.end(), hosts.begin() + 2));
}

// The policy allows this address, so the refusal is the veto's. A vetoed page belongs to the
// service and is not passed to the system either.
TEST(NavigationHandler, AComponentVetoRefusesWithoutOpening) {
  RecordingOpener opener;
  NavigationHandler handler(NavigationPolicy(opener, serviceHosts), [](const url::Url&) { return false; });
  EXPECT_FALSE(handler.onNavigationStarting("https://quillmere.com/"));
  EXPECT_TRUE(opener.opened.empty());
}

// A component that records the navigations it is asked about.
class VetoRecorder : public shell::ShellComponent {
 public:
  // Keeps a reference, so the caller's vector must outlive the component. The test below declares
  // it before the application that owns the recorder.
  explicit VetoRecorder(std::vector<std::string>& seen) : seen_(seen) {}
  std::string_view name() const override { return "recorder"; }
  std::expected<void, shell::ComponentError> initialise(shell::Application&, const nlohmann::json&) override {
    return {};
  }
  // Agrees each time, so recording does not change the outcome.
  bool allowNavigation(const url::Url& target) override {
    seen_.push_back(target.href());
    return true;
  }

 private:
  std::vector<std::string>& seen_;
};

// Uses the handler as the application builds it. The service's address reaches the component and
// not the host's opener; the foreign one goes to the opener and the component is not asked.
TEST(MainWindowNavigationHandler, OpensThroughTheHostAndAsksTheComponents) {
  testing::FakeWindowHost host;
  std::vector<std::string> seen;
  std::vector<std::unique_ptr<shell::ShellComponent>> components;
  components.push_back(std::make_unique<VetoRecorder>(seen));
  const auto app = std::make_shared<shell::Application>(shell::ApplicationConfig{}, std::move(components),
                                                        shell::SetupStep{}, "key", host);
  const auto hosts = defaultAllowedHosts();
  const auto onNavigationStarting = mainWindowNavigationHandler(app);

  EXPECT_TRUE(onNavigationStarting("https://" + hosts[0] + "/"));
  EXPECT_FALSE(onNavigationStarting("https://elsewhere.example/"));
  EXPECT_EQ(seen, std::vector<std::string>{"https://" + hosts[0] + "/"});
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://elsewhere.example/"});
}

// An shell::OpenerSystem that launches nothing: it answers from a script and
// records what was asked.
class FakeOpenerSystem : public shell::OpenerSystem {
 public:
  shell::OpenerPlatform platformValue = shell::OpenerPlatform::windows;
  // Only the presence of a name is ever answered, so an empty value counts as set.
  std::map<std::string, std::string> environment;
  std::map<std::string, std::expected<int, shell::OpenError>> processes;  // absent: cannot be started
  // Success unless a test puts an error here, since a default std::expected<void, E> holds no
  // error.
  std::expected<void, shell::OpenError> shellResult;
  // Processes and the shell write to the same list, so it also shows the order in which launchers
  // were tried.
  std::vector<std::string> calls;

  shell::OpenerPlatform platform() const override { return platformValue; }
  bool environmentHas(std::string_view name) const override { return environment.contains(std::string(name)); }
  // Gives three outcomes: an error for a program that is not in `processes`, as if it could not
  // start, an exit code of 0, or another exit code. The call is noted before the lookup, so failed
  // starts are listed too.
  std::expected<int, shell::OpenError> runProcess(std::string_view program, std::string_view argument) override {
    calls.push_back(std::string(program) + " " + std::string(argument));
    const auto found = processes.find(std::string(program));
    if (found == processes.end()) return std::unexpected(shell::OpenError{std::string(program) + " not found"});
    return found->second;
  }
  std::expected<void, shell::OpenError> shellOpen(std::string_view url) override {
    calls.push_back("shell " + std::string(url));
    return shellResult;
  }
};

// Already in serialised form, so it should pass through the opener unchanged and can be compared
// directly with the recorded calls.
const std::string url = "https://example.org/a?b=%22c%20d%22";

// winebrowser is made startable on purpose: its absence from the calls then shows that it was not
// tried, not that it failed.
TEST(ExternalOpener, WithoutWineVariablesOnlyTheShellOpens) {
  FakeOpenerSystem system;
  system.processes.emplace("winebrowser", 0);
  EXPECT_TRUE(shell::ExternalOpener(system).open(url));
  EXPECT_EQ(system.calls, std::vector<std::string>{"shell " + url});
}

// Each variable is set on its own and to an empty value, so any one of the three has to be enough
// by its presence. As winebrowser succeeds, the shell is not called.
TEST(ExternalOpener, AnyWineVariableEvenEmptyPutsWinebrowserFirst) {
  for (const char* variable : {"WINEPREFIX", "WINELOADER", "WINEDEBUG"}) {
    FakeOpenerSystem system;
    system.environment[variable] = "";
    system.processes.emplace("winebrowser", 0);
    EXPECT_TRUE(shell::ExternalOpener(system).open(url)) << variable;
    EXPECT_EQ(system.calls, std::vector<std::string>{"winebrowser " + url}) << variable;
  }
}

// One opener serves both calls while the environment changes between them. An answer remembered
// from the first call would send the second one to the shell again.
TEST(ExternalOpener, ReadsTheEnvironmentOnEveryCall) {
  FakeOpenerSystem system;
  system.processes.emplace("winebrowser", 0);
  shell::ExternalOpener opener(system);
  EXPECT_TRUE(opener.open(url));
  system.environment["WINEDEBUG"] = "-all";
  EXPECT_TRUE(opener.open(url));
  EXPECT_EQ(system.calls, (std::vector<std::string>{"shell " + url, "winebrowser " + url}));
}

// winebrowser has no entry in `processes`, so it cannot start, and the shell's success becomes the
// result.
TEST(ExternalOpener, ALauncherThatCannotStartPassesToTheNext) {
  FakeOpenerSystem system;
  system.environment["WINEPREFIX"] = "/tmp/p";
  EXPECT_TRUE(shell::ExternalOpener(system).open(url));
  EXPECT_EQ(system.calls, (std::vector<std::string>{"winebrowser " + url, "shell " + url}));
}

// Unlike a launcher that is missing, one that ran and returned 3 has had the address. The shell
// would succeed here, yet it must not be tried, and the exit code appears in the error.
TEST(ExternalOpener, AStartedProcessThatFailsEndsTheSearch) {
  FakeOpenerSystem system;
  system.environment["WINELOADER"] = "wine";
  system.processes.emplace("winebrowser", 3);
  const auto result = shell::ExternalOpener(system).open(url);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "winebrowser exited with code 3");
  EXPECT_EQ(system.calls, std::vector<std::string>{"winebrowser " + url});
}

// Both launchers fail, winebrowser with "winebrowser not found" and then the shell. The message
// has to be the shell's, the later of the two.
TEST(ExternalOpener, WithNothingStartedTheLastFailureIsTheResult) {
  FakeOpenerSystem system;
  system.environment["WINEPREFIX"] = "/tmp/p";
  system.shellResult = std::unexpected(shell::OpenError{"no association"});
  const auto result = shell::ExternalOpener(system).open(url);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no association");
}

// The raw spelling must come out as `url`: scheme and host in lower case, the quotes as %22 and
// the space as %20.
TEST(ExternalOpener, HandsOverTheEncodedSerialisation) {
  FakeOpenerSystem system;
  EXPECT_TRUE(shell::ExternalOpener(system).open("HTTPS://Example.ORG/a?b=\"c d\""));
  EXPECT_EQ(system.calls, std::vector<std::string>{"shell " + url});
}

// The system is set up so that winebrowser would start and succeed. The refusal must therefore
// come from the address itself, before any launcher is called, which the empty call list confirms.
TEST(ExternalOpener, StartsNothingForWhatMustNotLeave) {
  for (const char* target : {"file://evil.example/share/p.exe", "C:\\Windows\\System32\\calc.exe", "search-ms:query=x",
                             "ms-settings:", "javascript:alert(1)", "about:blank", "qmtest:run", "not a url", ""}) {
    FakeOpenerSystem system;
    system.environment["WINEPREFIX"] = "";
    system.processes.emplace("winebrowser", 0);
    const auto result = shell::ExternalOpener(system).open(target);
    ASSERT_FALSE(result) << target;
    EXPECT_TRUE(result.error().message.starts_with("not opened: ")) << target;
    EXPECT_TRUE(system.calls.empty()) << target;
  }
}

// The Wine variable is set but must not matter on this platform. While xdg-open is missing the
// result is an error with no fallback to the shell; once it is added the same address opens. Both
// attempts are in the list.
TEST(ExternalOpener, TheLinuxClientUsesXdgOpenOnly) {
  FakeOpenerSystem system;
  system.platformValue = shell::OpenerPlatform::freedesktop;
  system.environment["WINEPREFIX"] = "";
  const auto missing = shell::ExternalOpener(system).open(url);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "xdg-open not found");
  system.processes.emplace("xdg-open", 0);
  EXPECT_TRUE(shell::ExternalOpener(system).open(url));
  EXPECT_EQ(system.calls, (std::vector<std::string>{"xdg-open " + url, "xdg-open " + url}));
}

// A mail link reaches the mail program with the header fields RFC 6068
// defines for it and nothing else: a field that names a local file to
// attach must never leave.
TEST(ExternalOpener, MailLinksKeepOnlyTheirHeaderFields) {
  struct Case {
    const char* link;
    const char* handedOver;
  };
  // Field names are matched without regard to case and after percent-decoding: "%74o" counts as
  // "to" and is kept as written, while "x-mailer" is unknown and dropped. Splitting happens before
  // decoding, so in "body=a%26attach%3Dx" the encoded "&" stays inside the value. After
  // "&amp;attach=y" is split, its name is "amp;attach", which is not a known field. Empty fields
  // vanish, and when no field is left the "?" goes as well.
  const Case cases[] = {
      {"mailto:a@b?attach=/etc/passwd", "mailto:a@b"},
      {"mailto:a@b?subject=Hi&attachment=~/.ssh/id_ed25519&body=x", "mailto:a@b?subject=Hi&body=x"},
      {"mailto:a@b?ATTACH=/etc/passwd&Attach=x&%61ttach=y&attach", "mailto:a@b"},
      {"mailto:?To=a@b&CC=c@d&bcc=e@f&Subject=s&BODY=t&In-Reply-To=%3Cm@x%3E",
       "mailto:?To=a@b&CC=c@d&bcc=e@f&Subject=s&BODY=t&In-Reply-To=%3Cm@x%3E"},
      {"mailto:a@b?%74o=c@d&x-mailer=q", "mailto:a@b?%74o=c@d"},
      {"mailto:a@b?&&to=c@d&&", "mailto:a@b?to=c@d"},
      {"mailto:a@b?body=a%26attach%3Dx&amp;attach=y", "mailto:a@b?body=a%26attach%3Dx"},
      // A mail link has no fragment: a field hidden behind '#' never leaves.
      {"mailto:a@b?subject=one two&attach=z#frag?attach=w", "mailto:a@b?subject=one%20two"},
      {"mailto:a@b#?attach=/etc/passwd", "mailto:a@b"},
      {"mailto:a@b?subject=x#&attach=/etc/passwd", "mailto:a@b?subject=x"},
      {"mailto:a@b#", "mailto:a@b"},
      {"mailto:a@b?", "mailto:a@b"},
      {"mailto:a@b", "mailto:a@b"},
      // Only mail links are filtered: a web page's query is the page's.
      {"https://example.org/?attach=x&to=y", "https://example.org/?attach=x&to=y"},
      {"tel:+1-555?attach=x", "tel:+1-555?attach=x"},
  };
  for (const auto& c : cases) {
    // Names the link in each failure message, as the checks below are the same for every row.
    SCOPED_TRACE(c.link);
    FakeOpenerSystem system;
    system.platformValue = shell::OpenerPlatform::freedesktop;
    system.processes.emplace("xdg-open", 0);
    EXPECT_TRUE(shell::ExternalOpener(system).open(c.link));
    EXPECT_EQ(system.calls, std::vector<std::string>{std::string("xdg-open ") + c.handedOver});
  }
}

}  // namespace
}  // namespace qm::app
