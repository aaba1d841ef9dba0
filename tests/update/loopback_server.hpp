// The loopback servers of loopback_server.py, seen from a test executable.
// QM_LOOPBACK_STATE (set by a CTest fixture under Wine) or the build's
// QM_LOOPBACK_STATE_DIR names their folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace qm::update::testing {

class LoopbackServer {
 public:
  static LoopbackServer& instance() {
    static LoopbackServer server;
    return server;
  }

  [[nodiscard]] bool ready() const { return httpPort_ != 0; }
  [[nodiscard]] std::string http(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + std::string(path);
  }
  [[nodiscard]] std::string https(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + std::string(path);
  }
  // HTTPS by the same CA, with a certificate for other.example only.
  [[nodiscard]] std::string misnamedHttps(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(misnamedPort_) + std::string(path);
  }
  [[nodiscard]] std::string proxy() const { return "http://127.0.0.1:" + std::to_string(proxyPort_); }
  // A proxy that answers 407 unless it gets Basic credentials
  // DOMAIN\user / "p@ss w"; `userInfo` goes into the URL as it is.
  [[nodiscard]] std::string authenticatingProxy(std::string_view userInfo) const {
    return "http://" + std::string(userInfo) + "@127.0.0.1:" + std::to_string(authProxyPort_);
  }
  // A proxy that answers 407 offering Negotiate and NTLM (the logged-on
  // user's credentials) and carries a request that brings either.
  [[nodiscard]] std::string negotiatingProxy() const { return "http://127.0.0.1:" + std::to_string(negotiatePort_); }
  [[nodiscard]] std::filesystem::path caFile() const { return state_ / "ca.pem"; }
  // A loopback port that refuses connections.
  [[nodiscard]] std::string refused(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(closedPort_) + std::string(path);
  }

 private:
  LoopbackServer() {
    // Under Wine a CTest fixture has started the server; natively every test
    // process asks for it and the first one starts it.
    if (const char* state = std::getenv("QM_LOOPBACK_STATE")) {
      state_ = hostPath(state);
    } else {
#ifdef _WIN32
      ADD_FAILURE() << "QM_LOOPBACK_STATE is not set: the loopback server fixture did not run";
      return;
#else
      state_ = QM_LOOPBACK_STATE_DIR;
      const std::string command =
          std::string("/usr/bin/python3 '") + QM_LOOPBACK_SERVER_SCRIPT + "' start '" + state_.string() + "'";
      if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "could not start " << QM_LOOPBACK_SERVER_SCRIPT;
        return;
      }
#endif
    }
    for (int i = 0; i < 300 && !std::filesystem::exists(state_ / "ports.json"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream file(state_ / "ports.json");
    const auto ports = nlohmann::json::parse(file, nullptr, false);
    if (ports.is_discarded()) {
      ADD_FAILURE() << "no ports.json in " << state_;
      return;
    }
    httpPort_ = ports.at("http").get<int>();
    httpsPort_ = ports.at("https").get<int>();
    misnamedPort_ = ports.at("misnamed").get<int>();
    proxyPort_ = ports.at("proxy").get<int>();
    authProxyPort_ = ports.at("authproxy").get<int>();
    negotiatePort_ = ports.at("negotiate").get<int>();
    closedPort_ = ports.at("refused").get<int>();
  }

  // Under Wine the Unix path of the fixture is reached through drive Z:.
  static std::filesystem::path hostPath(const std::string& unixPath) {
#ifdef _WIN32
    return std::filesystem::path("Z:" + unixPath);
#else
    return unixPath;
#endif
  }

  std::filesystem::path state_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  int misnamedPort_ = 0;
  int proxyPort_ = 0;
  int authProxyPort_ = 0;
  int negotiatePort_ = 0;
  int closedPort_ = 0;
};

}  // namespace qm::update::testing
