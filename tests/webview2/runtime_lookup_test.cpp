// The rules that pick a WebView2 runtime and a profile folder from the
// environment, the WebView2 policies and the channels' registrations.
#include "platform/webview2/runtime_lookup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::platform::webview2 {
namespace {

// Turns each wide character into one char with no encoding step, which suits ASCII text such as
// the paths and switches in the tables below. The comparisons go through it so that a failure
// prints readable strings.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The base for relative folders, without a trailing backslash. `rt` becomes `C:\Program
// Files\Quillmere\rt`, and `..\shared/./rt` climbs one level to `C:\Program Files\shared\rt`.
const std::wstring app = L"C:\\Program Files\\Quillmere";

// Every channel registered per machine ("M<n>") and per user ("U<n>").
std::vector<Registration> everyChannel() {
  std::vector<Registration> all;
  for (const Channel channel : allChannels) {
    // The digit is the enum's own value, so `M0` is the machine's registration of the channel with
    // value 0. The expected lists below depend on these values running from 0 to 3.
    const auto n = std::to_wstring(static_cast<int>(channel));
    // The user's first, to show that the order comes from the rule.
    all.push_back({channel, false, L"U" + n});
    all.push_back({channel, true, L"M" + n});
  }
  return all;
}

// One row of the table. Rows are filled by position, so a new field belongs at the end: one in the
// middle would shift the values of each row after it. A row that needs a late field has to spell
// out those before it.
struct PlanCase {
  const char* name;
  OverrideValues environment;
  OverrideValues policy;
  std::vector<Registration> registrations = everyChannel();
  // The folders to try, in order; a fixed-version folder alone.
  std::vector<std::wstring> folders;
  // Decides the runtime type expected of each candidate in the row, not only of the first.
  bool fixedVersion = false;
  // The default equals the folder the test passes as the program's own, so a row that overrides no
  // profile expects that one back.
  std::optional<std::wstring> userDataFolder = L"C:\\Users\\u\\AppData\\Local\\com.quillmere.desktop";
  // Null means that the plan must succeed. Otherwise the plan must fail, and the folder, profile
  // and argument expectations of the row are not looked at.
  const char* error = nullptr;  // a part of the refusal
  std::optional<std::wstring> browserArguments = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

// Sets one value and leaves the others at their defaults, so a row shows the effect of a single
// override. The result serves as environment or as policy, since both have the same type.
OverrideValues searchKind(const wchar_t* value) {
  OverrideValues v;
  v.channelSearchKind = value;
  return v;
}
// The list is passed as raw text. Splitting it, trimming spaces and judging invalid entries is
// left to the planner under test.
OverrideValues channels(const wchar_t* value) {
  OverrideValues v;
  v.releaseChannels = value;
  return v;
}
// The folder may be relative, use forward slashes or end in a backslash; the planner has to bring
// it into the form the rows expect.
OverrideValues browserFolder(const wchar_t* value) {
  OverrideValues v;
  v.browserExecutableFolder = value;
  return v;
}
OverrideValues userData(const wchar_t* value) {
  OverrideValues v;
  v.userDataFolder = value;
  return v;
}
OverrideValues arguments(const wchar_t* value) {
  OverrideValues v;
  v.additionalBrowserArguments = value;
  return v;
}

// Channels go up by number, and within each channel the machine's registration comes before the
// user's.
const std::vector<std::wstring> mostStable{L"M0", L"U0", L"M1", L"U1", L"M2", L"U2", L"M3", L"U3"};
// Only the channels are reversed. The machine still precedes the user within a channel, so the
// list starts `M3`, `U3` and is not `mostStable` read backwards.
const std::vector<std::wstring> leastStable{L"M3", L"U3", L"M2", L"U2", L"M1", L"U1", L"M0", L"U0"};

class RuntimeLookupPlan : public ::testing::TestWithParam<PlanCase> {};

// Builds the inputs from the row, runs the planner once and compares the whole outcome. A row
// about one override therefore also checks that the other parts of the plan stay as they were.
TEST_P(RuntimeLookupPlan, OrdersTheCandidatesAndPicksTheProfileFolder) {
  const PlanCase& c = GetParam();
  LookupInputs inputs;
  inputs.executableFolder = app;
  inputs.environment = c.environment;
  inputs.policy = c.policy;
  // The fallback profile: it is expected whenever neither the environment nor the policy names a
  // folder, and either of them replaces it.
  inputs.programUserDataFolder = L"C:\\Users\\u\\AppData\\Local\\com.quillmere.desktop";
  inputs.registrations = c.registrations;
  const auto plan = planRuntimeLookup(inputs);
  // Refusals concern Edge's own folder. It is recognised with forward slashes, in other letter
  // case and without a version folder after `Application`, while `Edge Beta` is a different folder
  // and passes. The expected text is only a fragment; in the policy row it checks that the message
  // names the source of the folder.
  if (c.error != nullptr) {
    ASSERT_FALSE(plan);
    EXPECT_NE(plan.error().find(c.error), std::string::npos) << plan.error();
    return;
  }
  // The streamed message is evaluated only when the assertion fails, so `error()` is not called on
  // a plan that succeeded.
  ASSERT_TRUE(plan) << plan.error();
  std::vector<std::wstring> folders;
  for (const auto& candidate : plan->candidates) {
    folders.push_back(candidate.folder);
    // With nothing registered this loop does not run: the plan succeeds with an empty candidate
    // list, and is not an error.
    EXPECT_EQ(candidate.runtimeType, c.fixedVersion ? fixedVersionRuntimeType : installedRuntimeType);
  }
  // Comparing complete lists catches a wrong order as well as a missing or an extra folder.
  EXPECT_EQ(folders, c.folders);
  EXPECT_EQ(plan->userDataFolder, c.userDataFolder);
  EXPECT_EQ(plan->additionalBrowserArguments, c.browserArguments);
}

// The position in a channel list has no effect: `2,0` gives `M0`, `U0`, `M2`, `U2`. In `1,x,9`
// both `x` and `9` count as channel 0, yet its two folders appear once, beside those of channel 1.
// A search kind of `2` leaves the order as it is without an override. The last argument names each
// test after its row, so names must be unique and made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuntimeLookupPlan,
    ::testing::Values(
        PlanCase{"MostStableFirstMachineBeforeUser", {}, {}, everyChannel(), mostStable},
        PlanCase{"SearchKindOneReverses", searchKind(L"1"), {}, everyChannel(), leastStable},
        PlanCase{"DeprecatedPreferenceReverses",
                 [] {
                   OverrideValues v;
                   // Set alone, this value gives the same reversed order as a search kind of `1`.
                   v.releaseChannelPreference = L"1";
                   return v;
                 }(),
                 {},
                 everyChannel(),
                 leastStable},
        PlanCase{"PolicySearchKindReverses", {}, searchKind(L"1"), everyChannel(), leastStable},
        PlanCase{"EnvironmentSearchKindBeatsPolicy", searchKind(L"0"), searchKind(L"1"), everyChannel(), mostStable},
        PlanCase{"OtherSearchKindValuesKeepTheOrder", searchKind(L"2"), {}, everyChannel(), mostStable},
        PlanCase{"ChannelsListedAreTheOnlyOnes", channels(L"2,0"), {}, everyChannel(), {L"M0", L"U0", L"M2", L"U2"}},
        PlanCase{"ChannelsFollowTheSearchKind",
                 [] {
                   // The spaces around the numbers are ignored. The list first narrows the
                   // channels to 1 and 3, then the search kind puts 3 ahead, which gives `M3`,
                   // `U3`, `M1`, `U1`.
                   OverrideValues v = channels(L" 1 , 3");
                   v.channelSearchKind = L"1";
                   return v;
                 }(),
                 {},
                 everyChannel(),
                 {L"M3", L"U3", L"M1", L"U1"}},
        PlanCase{
            "AnInvalidChannelCountsAsTheRuntime", channels(L"1,x,9"), {}, everyChannel(), {L"M0", L"U0", L"M1", L"U1"}},
        PlanCase{"EnvironmentChannelsBeatPolicy", channels(L"3"), channels(L"1"), everyChannel(), {L"M3", L"U3"}},
        PlanCase{"PolicyChannels", {}, channels(L"1"), everyChannel(), {L"M1", L"U1"}},
        PlanCase{"OnlyABetaChannel", {}, {}, {{Channel::Beta, false, L"beta"}}, {L"beta"}},
        PlanCase{"NothingRegistered", {}, {}, {}, {}},
        PlanCase{"AbsoluteBrowserFolderIsTheOnlyCandidate",
                 [] {
                   // The trailing backslash is gone from the expected folder. The channel list set
                   // beside it has no effect, because a fixed folder replaces the registrations
                   // instead of joining them.
                   OverrideValues v = browserFolder(L"D:\\runtimes\\fixed\\");
                   v.releaseChannels = L"1";
                   return v;
                 }(),
                 {},
                 everyChannel(),
                 {L"D:\\runtimes\\fixed"},
                 true},
        PlanCase{"RelativeBrowserFolderIsBesideTheExecutable",
                 browserFolder(L"rt"),
                 {},
                 everyChannel(),
                 {L"C:\\Program Files\\Quillmere\\rt"},
                 true},
        PlanCase{"RelativeBrowserFolderMayClimb",
                 browserFolder(L"..\\shared/./rt"),
                 {},
                 everyChannel(),
                 {L"C:\\Program Files\\shared\\rt"},
                 true},
        PlanCase{"PolicyBrowserFolder",
                 {},
                 browserFolder(L"\\\\server\\share\\rt"),
                 everyChannel(),
                 {L"\\\\server\\share\\rt"},
                 true},
        PlanCase{"EnvironmentBrowserFolderBeatsPolicy",
                 browserFolder(L"E:\\env"),
                 browserFolder(L"E:\\policy"),
                 everyChannel(),
                 {L"E:\\env"},
                 true},
        PlanCase{"EdgesOwnFolderIsRefused",
                 browserFolder(L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\143.0.3650.58"),
                 {},
                 everyChannel(),
                 {},
                 false,
                 {},
                 "\\Edge\\Application\\"},
        PlanCase{"EdgesOwnFolderIsRefusedInAnySpelling",
                 {},
                 browserFolder(L"c:/program files/microsoft/edge/APPLICATION"),
                 everyChannel(),
                 {},
                 false,
                 {},
                 "BrowserExecutableFolder policy"},
        PlanCase{"EdgeBetasFolderIsNotEdgesOwn",
                 browserFolder(L"C:\\Microsoft\\Edge Beta\\Application\\143.0.1.1"),
                 {},
                 everyChannel(),
                 {L"C:\\Microsoft\\Edge Beta\\Application\\143.0.1.1"},
                 true},
        PlanCase{"UserDataFolderFromTheEnvironment", userData(L"C:\\x"), userData(L"C:\\policy"), everyChannel(),
                 mostStable, false, L"C:\\x"},
        PlanCase{
            "UserDataFolderFromPolicy", {}, userData(L"C:\\policy"), everyChannel(), mostStable, false, L"C:\\policy"},
        PlanCase{"RelativeUserDataFolderIsBesideTheExecutable",
                 userData(L"profile"),
                 {},
                 everyChannel(),
                 mostStable,
                 false,
                 L"C:\\Program Files\\Quillmere\\profile"},
        PlanCase{"BrowserArgumentsFromTheEnvironment", arguments(L"--lang=de --disable-gpu"), arguments(L"--policy"),
                 everyChannel(), mostStable, false, L"C:\\Users\\u\\AppData\\Local\\com.quillmere.desktop", nullptr,
                 L"--lang=de --disable-gpu"},
        PlanCase{"BrowserArgumentsFromPolicy",
                 {},
                 arguments(L"--policy"),
                 everyChannel(),
                 mostStable,
                 false,
                 L"C:\\Users\\u\\AppData\\Local\\com.quillmere.desktop",
                 nullptr,
                 L"--policy"},
        PlanCase{"BrowserArgumentsWithAFixedVersionRuntime",
                 [] {
                   // The two overrides are independent: the folder decides the candidate, and the
                   // arguments are still carried through.
                   OverrideValues v = browserFolder(L"D:\\rt");
                   v.additionalBrowserArguments = L"--x";
                   return v;
                 }(),
                 {},
                 everyChannel(),
                 {L"D:\\rt"},
                 true,
                 L"C:\\Users\\u\\AppData\\Local\\com.quillmere.desktop",
                 nullptr,
                 L"--x"}),
    [](const ::testing::TestParamInfo<PlanCase>& param) { return std::string(param.param.name); });

// One row of registry-like policy values and what should come out of them. An expectation left
// empty means that no value may be found for that policy.
struct PolicyCase {
  const char* name;
  // Each entry reads: whether it is the machine's, the policy's name, the program it is meant for,
  // and its data. `*` as the program means every program.
  std::vector<PolicyValue> values;
  // Empty for a process without an AppUserModelID. An entry stored under that ID then does not
  // match, and the executable's name decides.
  std::optional<std::wstring> id;
  // The ChannelSearchKind and UserDataFolder that apply.
  std::optional<std::wstring> searchKind = std::nullopt;
  std::optional<std::wstring> userDataFolder = std::nullopt;
  std::optional<std::wstring> browserArguments = std::nullopt;
};

void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

const std::wstring aumid = L"com.quillmere.desktop";
// Matching ignores case: the row that stores `QUILLMERE.EXE` still expects its value.
const std::wstring exe = L"Quillmere.exe";

class PolicyMatching : public ::testing::TestWithParam<PolicyCase> {};

// All three results are compared in each row, so a value that ends up under the wrong policy fails
// the test too.
TEST_P(PolicyMatching, PicksTheValueForThisProgram) {
  const PolicyCase& c = GetParam();
  const auto found = applicablePolicies(c.values, c.id, exe);
  EXPECT_EQ(found.channelSearchKind, c.searchKind);
  EXPECT_EQ(found.userDataFolder, c.userDataFolder);
  EXPECT_EQ(found.additionalBrowserArguments, c.browserArguments);
}

// The machine's entries outrank the user's before names are compared: a machine entry for `*` with
// `0` beats the user's entry for the exact ID with `1`. Within the machine's entries the ID comes
// first, then the executable, then `*`. The profile folder is the exception, as `*` never applies
// to it: the machine's `C:\all` is passed over and the user's entry for the executable gives
// `C:\ours`.
INSTANTIATE_TEST_SUITE_P(
    Names, PolicyMatching,
    ::testing::Values(
        PolicyCase{"AppUserModelIdBeforeExecutableBeforeEveryProgram",
                   {{true, L"ChannelSearchKind", L"*", L"3"},
                    {true, L"ChannelSearchKind", exe, L"2"},
                    {true, L"ChannelSearchKind", aumid, L"1"}},
                   aumid,
                   L"1"},
        PolicyCase{"ExecutableNameWithoutAnAppUserModelId",
                   {{true, L"ChannelSearchKind", aumid, L"1"}, {true, L"ChannelSearchKind", L"QUILLMERE.EXE", L"2"}},
                   std::nullopt,
                   L"2"},
        PolicyCase{"MachineBeforeUser",
                   {{false, L"ChannelSearchKind", aumid, L"1"}, {true, L"ChannelSearchKind", L"*", L"0"}},
                   aumid,
                   L"0"},
        PolicyCase{"UserWhenTheMachineHasNone", {{false, L"ChannelSearchKind", exe, L"1"}}, aumid, L"1"},
        PolicyCase{"AnotherProgramsValueIsNotOurs", {{true, L"ChannelSearchKind", L"Other.exe", L"1"}}, aumid, {}},
        PolicyCase{"AnotherPolicysValueIsNotThisOnes", {{true, L"ReleaseChannels", exe, L"1"}}, aumid, {}},
        PolicyCase{"EveryProgramNeverSetsTheUserDataFolder",
                   {{true, L"UserDataFolder", L"*", L"C:\\all"}, {false, L"UserDataFolder", L"*", L"C:\\all"}},
                   aumid,
                   {},
                   {}},
        PolicyCase{"UserDataFolderByName",
                   {{true, L"UserDataFolder", L"*", L"C:\\all"}, {false, L"UserDataFolder", exe, L"C:\\ours"}},
                   aumid,
                   {},
                   L"C:\\ours"},
        PolicyCase{"BrowserArgumentsForEveryProgram",
                   {{true, L"AdditionalBrowserArguments", L"*", L"--all"}},
                   aumid,
                   {},
                   {},
                   L"--all"},
        PolicyCase{"BrowserArgumentsByNameBeforeEveryProgram",
                   {{true, L"AdditionalBrowserArguments", L"*", L"--all"},
                    {true, L"AdditionalBrowserArguments", exe, L"--ours"}},
                   aumid,
                   {},
                   {},
                   L"--ours"}),
    [](const ::testing::TestParamInfo<PolicyCase>& param) { return std::string(param.param.name); });

// The override is trimmed at both ends and joined with one space, while spaces and quotes inside
// it stay. No space is added when either side is empty, so an override of blanks gives the same
// result as none.
TEST(BrowserArguments, TheOverrideFollowsTheProgramsOwnAfterASpace) {
  struct Case {
    const wchar_t* program;
    std::optional<std::wstring> override;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"--disable-features=a,b", std::nullopt, L"--disable-features=a,b"},
      {L"--disable-features=a,b", L"--lang=de", L"--disable-features=a,b --lang=de"},
      {L"--disable-features=a,b", L"  --lang=de --x=\"y z\"\t", L"--disable-features=a,b --lang=de --x=\"y z\""},
      {L"--disable-features=a,b", L" \t ", L"--disable-features=a,b"},
      {L"", L"--lang=de", L"--lang=de"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(narrow(browserArguments(c.program, c.override)), narrow(c.expected))
        << narrow(c.override.value_or(L"<none>"));
  }
}

// `..` removes the folder before it but never part of the root, and `\\server\share` counts as a
// root as a whole. A relative path has no root to stop at: in `a\..\..\b` the first `..` cancels
// `a` and the second remains, giving `..\b`. Forward and doubled slashes become single
// backslashes, and a trailing one is dropped.
TEST(NormalisedPath, RemovesDotsWithoutLeavingTheRoot) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"C:\\a\\.\\b\\..\\c\\", L"C:\\a\\c"},
      {L"C:/a//b", L"C:\\a\\b"},
      {L"C:\\..\\a", L"C:\\a"},
      {L"\\\\server\\share\\..\\..\\a", L"\\\\server\\share\\a"},
      {L"\\a\\..\\..\\b", L"\\b"},
      {L"a\\..\\..\\b", L"..\\b"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(narrow(normalisedPath(input)), narrow(expected)) << narrow(input);
}

}  // namespace
}  // namespace qm::platform::webview2
