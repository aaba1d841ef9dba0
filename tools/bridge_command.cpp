// quillmere-tool bridge: the page bridge scripts and the permission gate,
// outside the client.
//   bridge scripts --key K [--window L] [--webview L] [--scheme-base URL] [--json]
//   bridge gate --key K        page messages as JSON lines on standard input
#include <iostream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/command.hpp"
#include "webhost/bridge_scripts.hpp"
#include "webhost/permission_gate.hpp"

namespace qm::tools {
namespace {

// Printed after an error in the options, and alone when the first argument is neither "scripts"
// nor "gate".
constexpr std::string_view usage =
    "usage: quillmere-tool bridge scripts --key K [--window LABEL] [--webview LABEL] [--scheme-base URL] [--json]\n"
    "       quillmere-tool bridge gate --key K\n";

// "--name value" pairs, and "--json" alone.
std::optional<std::map<std::string, std::string>> parseOptions(std::span<const std::string> args, std::ostream& err) {
  // A repeated option overwrites its earlier value, so the last one on the command line counts.
  std::map<std::string, std::string> options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--json") {
      // Only the presence of this entry matters: printScripts asks contains("--json") and does not
      // read the value.
      options[name] = "";
    } else if ((name == "--key" || name == "--window" || name == "--webview" || name == "--scheme-base") &&
               i + 1 < args.size()) {
      // Takes the next argument as the value whatever it looks like: "--key --json" stores
      // "--json" as the key and leaves the JSON switch off.
      options[name] = args[++i];
    } else {
      // A known option in last place also ends here, since no value follows it.
      err << "error: unexpected argument '" << name << "'\n" << usage;
      return std::nullopt;
    }
  }
  // Both printScripts and runGate read the key with options.at, which would throw if it were
  // absent.
  if (!options.contains("--key")) {
    err << "error: --key is required\n" << usage;
    return std::nullopt;
  }
  return options;
}

int printScripts(const std::map<std::string, std::string>& options, std::ostream& out, std::ostream& err) {
  webhost::BridgeScriptOptions scriptOptions{.pageBridgeKey = options.at("--key")};
  // Each optional setting is assigned only when given; otherwise the field keeps the default of
  // BridgeScriptOptions.
  if (options.contains("--window")) scriptOptions.windowLabel = options.at("--window");
  if (options.contains("--webview")) scriptOptions.webviewLabel = options.at("--webview");
  if (options.contains("--scheme-base")) scriptOptions.messageSchemeBase = options.at("--scheme-base");
  const auto scripts = webhost::bridgeScripts(scriptOptions);
  if (!scripts) {
    err << "error: " << scripts.error().message << "\n";
    return 1;
  }
  if (options.contains("--json")) {
    out << nlohmann::json(*scripts).dump() << "\n";
    return 0;
  }
  for (std::size_t i = 0; i < scripts->size(); ++i) {
    out << "// ---- page bridge script " << i + 1 << " of " << scripts->size() << "\n" << (*scripts)[i] << "\n";
  }
  return 0;
}

// One JSON line in, one line out: {"result": ...}, {"error": "..."} or null
// when the gate drops the message. Lines that are not such objects are
// reported on standard error and answered with null.
int runGate(const std::map<std::string, std::string>& options, std::istream& in, std::ostream& out, std::ostream& err) {
  // The log callback holds err by reference, so err must outlive the gate; as the caller's stream
  // it does. std::endl flushes each line, which keeps the log in step with the answers.
  const webhost::PermissionGate gate(webhost::builtInPermissionSet(), options.at("--key"),
                                     [&err](std::string_view line) { err << line << std::endl; });
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which the
    // is_object test below rejects.
    const auto json = nlohmann::json::parse(line, nullptr, false);
    // is_object has to come first, because value() throws on anything but an object. A missing
    // command or url defaults to null and fails is_string, while a missing window defaults to
    // "main" and passes; the key may be absent but not of another type.
    const bool valid = json.is_object() && json.value("command", nlohmann::json()).is_string() &&
                       json.value("url", nlohmann::json()).is_string() &&
                       json.value("window", nlohmann::json("main")).is_string() &&
                       (!json.contains("key") || json.at("key").is_string());
    if (!valid) {
      err << "error: expected {\"command\", \"key\", \"url\", \"window\", \"payload\"}: " << line << "\n";
      // Even a rejected line, an empty one included, gets its answer, so the nth output line
      // belongs to the nth input line.
      out << "null\n" << std::flush;
      continue;
    }
    webhost::PageMessage message;
    message.command = json.at("command").get<std::string>();
    if (json.contains("key")) message.key = json.at("key").get<std::string>();
    // The payload may be any JSON type; when absent it becomes an empty object.
    message.payload = json.value("payload", nlohmann::json::object());
    const auto reply = gate.decide(message, json.at("url").get<std::string>(), json.value("window", "main"));
    nlohmann::json answer;
    // Without a reply, answer stays a null value and prints as null; assigning to a key turns it
    // into an object.
    if (reply) answer[reply->kind == webhost::ReplyKind::Result ? "result" : "error"] = reply->data;
    // An indent of -1 keeps the answer on one line, and the replace handler writes U+FFFD for
    // ill-formed UTF-8 where dump would otherwise throw. The flush lets a program at the other end
    // of a pipe wait for this answer before it sends the next message.
    out << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
  }
  return 0;
}

}  // namespace

int runBridge(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty() || (args[0] != "scripts" && args[0] != "gate")) {
    err << usage;
    return 2;
  }
  const auto options = parseOptions(args.subspan(1), err);
  if (!options) return 2;
  if (args[0] == "scripts") return printScripts(*options, out, err);
  // parseOptions guarantees --key, so a size of 1 means that nothing else was given.
  if (options->size() != 1) {
    err << "error: gate takes only --key\n" << usage;
    return 2;
  }
  return runGate(*options, std::cin, out, err);
}

}  // namespace qm::tools
