/*
 * Turns override values, policy values and registrations that the caller has already read into an
 * ordered plan of runtime folders, a profile folder and extra browser arguments.
 * applicablePolicies runs first, because its result is the policy half of the input to
 * planRuntimeLookup, which lets a set environment value win over it setting by setting. Override
 * folders pass through resolved and normalisedPath before they are compared or stored, while
 * registered folders are taken as they stand. Nothing here touches the disk or the registry or
 * keeps state between calls, so whether a candidate is usable is left to the caller.
 */
#include "platform/webview2/runtime_lookup.hpp"

#include <algorithm>
#include <string_view>

namespace qm::platform::webview2 {

namespace {

// Only A to Z are folded, so the result does not depend on the locale and other letters compare
// exactly.
wchar_t asciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The size test comes first because std::equal is given no end for b and would read past a shorter
// one.
bool sameName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return asciiLower(x) == asciiLower(y); });
}

// The result is a view into the caller's text and must not outlive it. Text of blanks only becomes
// an empty view.
std::wstring_view trimmed(std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
  return text;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\...", "\\server\share\..." and "\..." do not depend on the executable's
// folder; anything else is relative to it.
bool isAbsolute(std::wstring_view path) {
  if (path.size() >= 3 && path[1] == L':' && isSeparator(path[2])) return true;
  return !path.empty() && isSeparator(path.front());
}

// The executable's folder is joined before normalising, so leading ".." parts climb out of it:
// "..\rt" against "C:\app\bin" gives "C:\app\rt".
std::wstring resolved(const std::wstring& executableFolder, const std::wstring& path) {
  if (isAbsolute(path)) return normalisedPath(path);
  return normalisedPath(executableFolder + L"\\" + path);
}

// Returns a reference to one of its arguments, so both must outlive the result. A value that is
// set but empty still counts as set and hides b.
const std::optional<std::wstring>& firstSet(const std::optional<std::wstring>& a,
                                            const std::optional<std::wstring>& b) {
  return a ? a : b;
}

// "1" reverses the search; any other value, like no value, keeps it.
bool leastStableFirst(const LookupInputs& in) {
  const std::optional<std::wstring>* choices[] = {&in.environment.channelSearchKind,
                                                  &in.environment.releaseChannelPreference,
                                                  &in.policy.channelSearchKind, &in.policy.releaseChannelPreference};
  // The first setting that is present decides, even when it is not "1": an environment value of
  // "0" keeps the normal order although the policy says "1".
  for (const auto* choice : choices) {
    if (*choice) return trimmed(**choice) == L"1";
  }
  return false;
}

// "0,2": those channels; an entry that is not one of 0-3 counts as the
// WebView2 Runtime, as Microsoft documents for the ReleaseChannels policy.
std::vector<bool> selectedChannels(const std::optional<std::wstring>& list) {
  // With no list all four start selected; with a list all start cleared and are switched on one by
  // one. The index is the Channel's number.
  std::vector<bool> selected(4, !list.has_value());
  if (!list) return selected;
  std::wstring_view rest(*list);
  while (true) {
    const auto comma = rest.find(L',');
    const std::wstring_view entry = trimmed(rest.substr(0, comma));
    if (entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3') {
      selected[static_cast<std::size_t>(entry[0] - L'0')] = true;
    } else {
      // "1,7" therefore selects 1 and 0, and an empty entry, as in "2,", selects 0 as well.
      selected[0] = true;
    }
    if (comma == std::wstring_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return selected;
}

// The added backslash lets a folder that ends in \Edge\Application match too. The search expects
// backslashes and no ".." parts, which resolved has already seen to.
bool insideEdgeApplication(const std::wstring& folder) {
  std::wstring lowered = folder + L"\\";
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
  return lowered.find(L"\\edge\\application\\") != std::wstring::npos;
}

}  // namespace

const wchar_t* clientStateKey(Channel channel) {
  switch (channel) {
    case Channel::Stable:
      return L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    case Channel::Beta: return L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
    case Channel::Dev: return L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
    case Channel::Canary:
      return L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
  }
  // Reached only for a value outside the enumerators.
  return L"";
}

const char* channelName(Channel channel) {
  switch (channel) {
    case Channel::Stable: return "WebView2 Runtime";
    case Channel::Beta: return "Beta";
    case Channel::Dev: return "Dev";
    case Channel::Canary: return "Canary";
  }
  return "";
}

OverrideValues applicablePolicies(const std::vector<PolicyValue>& values,
                                  const std::optional<std::wstring>& appUserModelId,
                                  const std::wstring& executableName) {
  // The root is the outer loop, so a machine-wide "*" value beats a user value that names this
  // executable. Among duplicates the first in values wins.
  auto pick = [&](const wchar_t* policy, bool everyProgramApplies) -> std::optional<std::wstring> {
    for (const bool machine : {true, false}) {
      std::vector<std::wstring_view> names;
      if (appUserModelId && !appUserModelId->empty()) names.push_back(*appUserModelId);
      names.push_back(executableName);
      if (everyProgramApplies) names.push_back(everyProgram);
      for (const auto name : names) {
        for (const auto& value : values) {
          if (value.machine == machine && sameName(value.policy, policy) && sameName(value.name, name))
            return value.data;
        }
      }
    }
    return std::nullopt;
  };
  OverrideValues found;
  found.browserExecutableFolder = pick(browserExecutableFolderPolicy, true);
  // Microsoft: a "*" value "cannot be used for the userDataFolder option".
  found.userDataFolder = pick(userDataFolderPolicy, false);
  found.releaseChannels = pick(releaseChannelsPolicy, true);
  found.channelSearchKind = pick(channelSearchKindPolicy, true);
  found.releaseChannelPreference = pick(releaseChannelPreferencePolicy, true);
  found.additionalBrowserArguments = pick(additionalBrowserArgumentsPolicy, true);
  return found;
}

std::expected<LookupPlan, std::string> planRuntimeLookup(const LookupInputs& in) {
  LookupPlan plan;
  // The profile folder and the arguments are settled before the browser folder, because that
  // branch returns early and its plan needs them too.
  if (const auto& folder = firstSet(in.environment.userDataFolder, in.policy.userDataFolder)) {
    plan.userDataFolder = resolved(in.executableFolder, *folder);
  } else {
    plan.userDataFolder = in.programUserDataFolder;
  }
  plan.additionalBrowserArguments =
      firstSet(in.environment.additionalBrowserArguments, in.policy.additionalBrowserArguments);

  if (const auto& folder = firstSet(in.environment.browserExecutableFolder, in.policy.browserExecutableFolder)) {
    // Follows the same precedence as firstSet, so the text names the source the folder really came
    // from.
    const std::string origin = in.environment.browserExecutableFolder ? "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"
                                                                      : "the BrowserExecutableFolder policy";
    std::wstring absolute = resolved(in.executableFolder, *folder);
    if (insideEdgeApplication(absolute)) {
      return std::unexpected(origin +
                             " names a folder inside \\Edge\\Application\\, which is the Edge browser's "
                             "own and not a WebView2 runtime");
    }
    plan.candidates.push_back({std::move(absolute), fixedVersionRuntimeType, origin});
    return plan;
  }

  const auto selected = selectedChannels(firstSet(in.environment.releaseChannels, in.policy.releaseChannels));
  std::vector<Channel> order(std::begin(allChannels), std::end(allChannels));
  // Only the channels are reversed; within a channel the machine's registration still precedes the
  // user's.
  if (leastStableFirst(in)) std::reverse(order.begin(), order.end());
  for (const Channel channel : order) {
    if (!selected[static_cast<std::size_t>(channel)]) continue;
    for (const bool machine : {true, false}) {
      for (const auto& registration : in.registrations) {
        // A registration without a folder gives no candidate. If none is left, the plan is
        // returned with an empty list, not as an error.
        if (registration.channel != channel || registration.machine != machine || registration.folder.empty()) {
          continue;
        }
        plan.candidates.push_back(
            {registration.folder, installedRuntimeType,
             std::string(machine ? "the machine's " : "the user's ") + channelName(channel) + " registration"});
      }
    }
  }
  return plan;
}

std::wstring browserArguments(std::wstring_view program, const std::optional<std::wstring>& override) {
  std::wstring arguments(program);
  if (!override) return arguments;
  const std::wstring_view extra = trimmed(*override);
  if (extra.empty()) return arguments;
  // The space goes in only between two non-empty parts: "--a" and " --b " give "--a --b", while an
  // empty program gives just "--b".
  if (!arguments.empty()) arguments += L' ';
  arguments += extra;
  return arguments;
}

std::wstring normalisedPath(const std::wstring& path) {
  std::wstring text = path;
  std::replace(text.begin(), text.end(), L'/', L'\\');
  // The root that ".." never climbs above.
  std::size_t rootEnd = 0;
  if (text.starts_with(L"\\\\")) {
    // \\server\share
    const auto server = text.find(L'\\', 2);
    const auto share = server == std::wstring::npos ? std::wstring::npos : text.find(L'\\', server + 1);
    // A path that stops before or at the share is all root, so nothing is left to split and it
    // comes back without a trailing backslash.
    rootEnd = share == std::wstring::npos ? text.size() : share;
  } else if (text.size() >= 2 && text[1] == L':') {
    rootEnd = 2;
  }
  std::wstring result = text.substr(0, rootEnd);
  // The parts are views into text, which must stay unchanged until they are joined.
  std::vector<std::wstring_view> parts;
  const std::wstring_view rest = std::wstring_view(text).substr(rootEnd);
  const bool rooted = !rest.empty() && rest.front() == L'\\';
  std::size_t start = 0;
  // A start equal to the size is still a valid, empty last part; the step past end then finishes
  // the loop.
  while (start <= rest.size()) {
    const auto end = std::min(rest.find(L'\\', start), rest.size());
    const std::wstring_view part = rest.substr(start, end - start);
    if (part == L"..") {
      // A ".." removes the part before it. With none to remove it is dropped below a root but kept
      // in a relative path: "\a\..\..\b" gives "\b", "a\..\..\b" gives "..\b".
      if (!parts.empty() && parts.back() != L"..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Added even when no parts remain, so "C:\a\.." becomes "C:\" and not "C:", which would mean the
  // drive's current folder.
  if (rooted) result += L'\\';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += L'\\';
    result += parts[i];
  }
  return result;
}

}  // namespace qm::platform::webview2
