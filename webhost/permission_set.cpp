/*
 * Answers whether a host command may be called by finding its key in a map of grants and testing
 * each grant's origin kind and window patterns; whatever no grant covers is refused. The built-in
 * set is generated from a constant table that is also exposed as a span, so a row added there
 * reaches both. Lookups only read the map, and the key format used to build it must match the one
 * callers pass in.
 */
#include "webhost/permission_set.hpp"

#include <algorithm>

namespace qm::webhost {

bool PermissionSet::allows(std::string_view commandKey, OriginKind origin, std::string_view windowLabel) const {
  // The map's std::less<> comparator lets find take the string_view directly, without building a
  // temporary std::string.
  const auto found = commands_.find(commandKey);
  if (found == commands_.end()) return false;
  return std::ranges::any_of(found->second, [&](const Grant& grant) {
    // Origin and window must match within the same grant: a Local grant for "main" and a Remote
    // grant for "help" do not together admit Remote in "main". A grant with no window patterns
    // admits nothing, since any_of over an empty list is false.
    return grant.origin == origin && std::ranges::any_of(grant.windowPatterns, [&](const std::string& pattern) {
             return globMatches(pattern, windowLabel);
           });
  });
}

bool globMatches(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: the latest "*" and the text
  // position it has consumed up to. Linear in practice, never exponential.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first takes no characters: p steps past it while t stays put. A later star
      // overwrites this backtrack point, so earlier stars are not revisited.
      starAt = p++;
      starText = t;
    } else if (starAt != std::string_view::npos) {
      // On a mismatch the star takes one more character and matching resumes just after it. With
      // "*ab" and "aab", the first "a" matches, "b" fails against the second "a", starText goes
      // from 0 to 1, and the retry from there matches "ab". Since starText only grows, the loop
      // ends.
      p = starAt + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Text used up is not enough: "main" against "mai" leaves p at 3 of 4 and fails. An empty
  // pattern matches only empty text.
  return p == pattern.size();
}

namespace {

// The commands a page of a local origin may call, by group.
constexpr BuiltInCommand commandTable[] = {
    {"app", "name"},
    {"app", "version"},
    {"app", "identifier"},
    {"app", "platform_version"},
    {"app", "package_kind"},
    {"app", "supports_multiple_windows"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    {"event", "emit"},
    {"event", "emit_to"},
    {"event", "listen"},
    {"event", "unlisten"},
    {"image", "from_rgba"},
    {"image", "from_bytes"},
    {"image", "from_path"},
    {"image", "rgba"},
    {"image", "size"},
    {"menu", "new"},
    {"menu", "append"},
    {"menu", "prepend"},
    {"menu", "insert"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "items"},
    {"menu", "get"},
    {"menu", "popup"},
    {"menu", "create_default"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_window_menu"},
    {"menu", "set_as_help_menu"},
    {"menu", "set_as_window_list_menu"},
    {"menu", "text"},
    {"menu", "set_text"},
    {"menu", "is_enabled"},
    {"menu", "set_enabled"},
    {"menu", "set_accelerator"},
    {"menu", "is_checked"},
    {"menu", "set_checked"},
    {"menu", "set_icon"},
    {"path", "resolve_folder"},
    {"path", "resolve"},
    {"path", "normalize"},
    {"path", "join"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "basename"},
    {"path", "is_absolute"},
    {"resources", "close"},
    {"tray", "new"},
    {"tray", "find"},
    {"tray", "remove"},
    {"tray", "set_icon"},
    {"tray", "set_menu"},
    {"tray", "set_tooltip"},
    {"tray", "set_title"},
    {"tray", "set_visible"},
    {"tray", "set_icon_as_template"},
    {"tray", "set_menu_on_left_click"},
    {"tray", "set_temp_folder"},
    {"tray", "rect"},
    {"updater", "check"},
    {"updater", "download"},
    {"updater", "install"},
    {"updater", "download_and_install"},
    {"webview", "list"},
    {"webview", "position"},
    {"webview", "size"},
    {"webview", "toggle_devtools"},
    // The host's default window commands, then set_focus and unminimize.
    {"window", "list"},
    {"window", "title"},
    {"window", "theme"},
    {"window", "scale_factor"},
    {"window", "inner_position"},
    {"window", "outer_position"},
    {"window", "inner_size"},
    {"window", "outer_size"},
    {"window", "current_monitor"},
    {"window", "primary_monitor"},
    {"window", "monitor_from_point"},
    {"window", "available_monitors"},
    {"window", "cursor_position"},
    {"window", "is_fullscreen"},
    {"window", "is_minimized"},
    {"window", "is_maximized"},
    {"window", "is_focused"},
    {"window", "is_decorated"},
    {"window", "is_resizable"},
    {"window", "is_maximizable"},
    {"window", "is_minimizable"},
    {"window", "is_closable"},
    {"window", "is_visible"},
    {"window", "is_enabled"},
    {"window", "is_always_on_top"},
    {"window", "is_on_all_workspaces"},
    {"window", "is_skipping_taskbar"},
    {"window", "toggle_maximize"},
    {"window", "set_focus"},
    {"window", "unminimize"},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const BuiltInCommand> builtInCommands() { return commandTable; }

PermissionSet builtInPermissionSet() {
  CommandGrants commands;
  for (const auto& [group, command] : commandTable) {
    std::string key = "plugin:";
    key.append(group).append("|").append(command);
    // For the row window and set_focus the key is "plugin:window|set_focus". The pattern "main"
    // has no wildcard, so a label such as "main2" is refused. If a row were repeated, emplace
    // would keep the first entry.
    commands.emplace(std::move(key), std::vector<Grant>{Grant{OriginKind::Local, {"main"}, {}}});
  }
  return PermissionSet(std::move(commands));
}

}  // namespace qm::webhost
