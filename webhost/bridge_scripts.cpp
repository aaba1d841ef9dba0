#include "webhost/bridge_scripts.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "webhost/embedded_scripts.hpp"
#include "webhost/script_template.hpp"

namespace qm::webhost {
namespace {

// ASCII-only JSON, so the literal means the same to any JavaScript engine.
std::expected<std::string, BridgeError> jsonLiteral(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& failure) {
    return std::unexpected(BridgeError{std::string("a bridge script value is not valid UTF-8: ") + failure.what()});
  }
}

// Wraps a script so that it runs only in a document whose origin is none of
// the hosts'. The origin is read as the document is created, before any of
// its own scripts: a document that inherits its origin (about:blank,
// srcdoc) is judged by the document that made it.
std::expected<std::string, BridgeError> unlessOriginOf(std::string_view script, const std::vector<std::string>& hosts) {
  nlohmann::json origins = nlohmann::json::array();
  for (const std::string& host : hosts) {
    origins.push_back("http://" + host);
    origins.push_back("https://" + host);
  }
  auto literal = jsonLiteral(origins);
  if (!literal) return std::unexpected(literal.error());
  std::string guarded =
      "if ((function (origins) {\n"
      "  const origin = self.origin;\n"
      "  for (let i = 0; i < origins.length; i += 1) {\n"
      "    const base = origins[i];\n"
      "    if (origin === base || (origin.length > base.length && origin.slice(0, base.length + 1) === "
      "base + ':')) return false;\n"
      "  }\n"
      "  return true;\n"
      "})(";
  guarded += *literal;
  guarded += ")) {\n";
  guarded += script;
  guarded += "\n}\n";
  return guarded;
}

}  // namespace

std::expected<std::vector<std::string>, BridgeError> bridgeScripts(const BridgeScriptOptions& options) {
  if (options.pageMessageChannel.empty()) {
    return std::unexpected(BridgeError{"the page-message channel path is empty"});
  }
  const std::array<std::pair<std::string_view, nlohmann::json>, 5> values{{
      {"__QM_PAGE_BRIDGE_KEY__", options.pageBridgeKey},
      {"__QM_WINDOW_LABEL__", options.windowLabel},
      {"__QM_WEBVIEW_LABEL__", options.webviewLabel},
      {"__QM_MESSAGE_SCHEME_BASE__", options.messageSchemeBase},
      {"__QM_PAGE_MESSAGE_CHANNEL__", options.pageMessageChannel},
  }};
  std::vector<Placeholder> placeholders;
  for (const auto& [token, value] : values) {
    auto literal = jsonLiteral(value);
    if (!literal) return std::unexpected(literal.error());
    placeholders.push_back({token, std::move(*literal)});
  }

  constexpr std::array sources{
      embedded::bridgeInit, embedded::messageSender,  embedded::bridgeCore, embedded::metadata,
      embedded::path,       embedded::eventListeners, embedded::dragRegion,
  };
  std::vector<std::string> scripts;
  scripts.reserve(sources.size());
  for (std::string_view source : sources) {
    std::string script = fillPlaceholders(source, placeholders);
    if (!options.hostsWithoutBridge.empty()) {
      auto guarded = unlessOriginOf(script, options.hostsWithoutBridge);
      if (!guarded) return std::unexpected(guarded.error());
      script = std::move(*guarded);
    }
    scripts.push_back(std::move(script));
  }
  return scripts;
}

}  // namespace qm::webhost
