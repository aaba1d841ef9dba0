// The host side of the browser test: the real scripts and permission gate,
// spoken to as JSON lines on standard input and output.
//   {"op": "scripts"}                                          -> {"scripts": [...]}
//   {"op": "message", "text", "url", "window"}                 -> {"script": "..." | null}
//   {"op": "scheme", "method", "url", "headers": [[n, v]...],
//    "body": [bytes], "window", "webviewExists"}                -> {"status", "headers", "body": [bytes]}
//   {"op": "fileDropScript"}                                   -> {"script": "..."}
//   {"op": "fileDropPoint", "message": <web message>}          -> {"point": {"x", "y"} | null}
// Usage: webhost_gate_peer KEY. Dropped messages are reported on stderr.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "webhost/bridge_scripts.hpp"
#include "webhost/file_drop.hpp"
#include "webhost/permission_gate.hpp"

namespace {

using qm::webhost::PermissionGate;

nlohmann::json answer(const PermissionGate& gate, const std::string& key, const nlohmann::json& request) {
  const std::string op = request.at("op");
  if (op == "scripts") {
    auto scripts = qm::webhost::bridgeScripts({.pageBridgeKey = key});
    if (!scripts) return {{"error", scripts.error().message}};
    return {{"scripts", *scripts}};
  }
  if (op == "fileDropScript") return {{"script", std::string(qm::webhost::fileDropScript())}};
  if (op == "fileDropPoint") {
    const auto point = qm::webhost::fileDropPoint(request.at("message").dump());
    return {{"point", point ? nlohmann::json{{"x", point->x}, {"y", point->y}} : nlohmann::json()}};
  }
  if (op == "message") {
    const auto reply =
        gate.receivePageMessage(request.at("text").get<std::string>(), request.at("url").get<std::string>(),
                                request.at("window").get<std::string>());
    return {{"script", reply ? nlohmann::json(qm::webhost::replyScript(*reply)) : nlohmann::json()}};
  }
  qm::webhost::SchemeRequest scheme{request.at("method"), request.at("url"),
                                    request.at("headers").get<qm::webhost::HttpHeaders>(),
                                    request.at("body").get<std::vector<std::uint8_t>>()};
  const auto response = gate.answerSchemeRequest(scheme, request.at("window").get<std::string>(),
                                                 request.at("webviewExists").get<bool>());
  return {{"status", response.status}, {"headers", response.headers}, {"body", response.body}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: webhost_gate_peer KEY\n";
    return 2;
  }
  const std::string key = argv[1];
  const PermissionGate gate(qm::webhost::builtInPermissionSet(), key,
                            [](std::string_view dropped) { std::cerr << dropped << std::endl; });
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      std::cout << answer(gate, key, nlohmann::json::parse(line)).dump() << std::endl;
    } catch (const nlohmann::json::exception& failure) {
      std::cout << nlohmann::json{{"error", failure.what()}}.dump() << std::endl;
    }
  }
  return 0;
}
