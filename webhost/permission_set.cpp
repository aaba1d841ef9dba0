#include "webhost/permission_set.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace qm::webhost {

bool PermissionSet::allows(std::string_view commandKey, OriginKind origin, std::string_view windowLabel) const {
  const auto found = commands_.find(commandKey);
  if (found == commands_.end()) return false;
  return std::ranges::any_of(found->second, [&](const Grant& grant) {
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
      starAt = p++;
      starText = t;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// The commands a page of a local origin may call, by group.
constexpr std::array<std::string_view, 8> appCommands{"name",
                                                      "version",
                                                      "identifier",
                                                      "platform_version",
                                                      "package_kind",
                                                      "supports_multiple_windows",
                                                      "register_listener",
                                                      "remove_listener"};
constexpr std::array<std::string_view, 4> eventCommands{"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 5> imageCommands{"from_rgba", "from_bytes", "from_path", "rgba", "size"};
constexpr std::array<std::string_view, 22> menuCommands{"new",
                                                        "append",
                                                        "prepend",
                                                        "insert",
                                                        "remove",
                                                        "remove_at",
                                                        "items",
                                                        "get",
                                                        "popup",
                                                        "create_default",
                                                        "set_as_app_menu",
                                                        "set_as_window_menu",
                                                        "set_as_help_menu",
                                                        "set_as_window_list_menu",
                                                        "text",
                                                        "set_text",
                                                        "is_enabled",
                                                        "set_enabled",
                                                        "set_accelerator",
                                                        "is_checked",
                                                        "set_checked",
                                                        "set_icon"};
constexpr std::array<std::string_view, 8> pathCommands{"resolve_folder", "resolve", "normalize", "join",
                                                       "dirname",        "extname", "basename",  "is_absolute"};
constexpr std::array<std::string_view, 1> resourcesCommands{"close"};
constexpr std::array<std::string_view, 12> trayCommands{"new",
                                                        "find",
                                                        "remove",
                                                        "set_icon",
                                                        "set_menu",
                                                        "set_tooltip",
                                                        "set_title",
                                                        "set_visible",
                                                        "set_icon_as_template",
                                                        "set_menu_on_left_click",
                                                        "set_temp_folder",
                                                        "rect"};
constexpr std::array<std::string_view, 4> updaterCommands{"check", "download", "install", "download_and_install"};
constexpr std::array<std::string_view, 4> webviewCommands{"list", "position", "size", "toggle_devtools"};
// The host's 28 default window commands, then set_focus and unminimize.
constexpr std::array<std::string_view, 30> windowCommands{"list",
                                                          "title",
                                                          "theme",
                                                          "scale_factor",
                                                          "inner_position",
                                                          "outer_position",
                                                          "inner_size",
                                                          "outer_size",
                                                          "current_monitor",
                                                          "primary_monitor",
                                                          "monitor_from_point",
                                                          "available_monitors",
                                                          "cursor_position",
                                                          "is_fullscreen",
                                                          "is_minimized",
                                                          "is_maximized",
                                                          "is_focused",
                                                          "is_decorated",
                                                          "is_resizable",
                                                          "is_maximizable",
                                                          "is_minimizable",
                                                          "is_closable",
                                                          "is_visible",
                                                          "is_enabled",
                                                          "is_always_on_top",
                                                          "is_on_all_workspaces",
                                                          "is_skipping_taskbar",
                                                          "toggle_maximize",
                                                          "set_focus",
                                                          "unminimize"};

struct Group {
  std::string_view name;
  std::span<const std::string_view> commands;
};

constexpr std::array<Group, 10> commandGroups{{
    {"app", appCommands},
    {"event", eventCommands},
    {"image", imageCommands},
    {"menu", menuCommands},
    {"path", pathCommands},
    {"resources", resourcesCommands},
    {"tray", trayCommands},
    {"updater", updaterCommands},
    {"webview", webviewCommands},
    {"window", windowCommands},
}};

}  // namespace

PermissionSet builtInPermissionSet() {
  CommandGrants commands;
  for (const auto& group : commandGroups) {
    for (std::string_view command : group.commands) {
      std::string key = "plugin:";
      key.append(group.name).append("|").append(command);
      commands.emplace(std::move(key), std::vector<Grant>{Grant{OriginKind::Local, {"main"}, {}}});
    }
  }
  return PermissionSet(std::move(commands));
}

}  // namespace qm::webhost
