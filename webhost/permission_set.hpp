// Which host commands a page may call, from which origins and in which
// windows.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::webhost {

// Local: a page served by one of the host's own schemes. Remote: anything
// else, every page of the service among them.
enum class OriginKind { Local, Remote };

struct Grant {
  OriginKind origin = OriginKind::Local;
  std::vector<std::string> windowPatterns;   // glob patterns over window labels
  std::vector<std::string> webviewPatterns;  // glob patterns over web-view labels
};

// Command key ("plugin:" + group + "|" + command) to its grants.
using CommandGrants = std::map<std::string, std::vector<Grant>, std::less<>>;

class PermissionSet {
 public:
  PermissionSet() = default;
  explicit PermissionSet(CommandGrants commands) : commands_(std::move(commands)) {}

  // True when one of the command's grants names this origin kind and one of
  // its window patterns matches the window label.
  [[nodiscard]] bool allows(std::string_view commandKey, OriginKind origin, std::string_view windowLabel) const;

  [[nodiscard]] const CommandGrants& commands() const { return commands_; }

 private:
  CommandGrants commands_;
};

// Glob match over the whole text: "*" matches any run of characters, "?" any
// one character, everything else itself.
[[nodiscard]] bool globMatches(std::string_view pattern, std::string_view text);

// One command of the built-in set: its key is "plugin:" + group + "|" + command.
struct BuiltInCommand {
  std::string_view group;
  std::string_view command;
};

// The one table the built-in set is made from: the host's default commands
// of the groups app, event, image, menu, path, resources, tray, webview and
// window, the window commands set_focus and unminimize, and the four update
// commands. The tests and the page-bridge page count from it.
[[nodiscard]] std::span<const BuiltInCommand> builtInCommands();

// The application's permission set: each command of builtInCommands() with
// one grant: local origins, window "main", no web-view pattern.
[[nodiscard]] PermissionSet builtInPermissionSet();

}  // namespace qm::webhost
