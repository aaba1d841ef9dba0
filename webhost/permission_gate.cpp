/*
 * Decides what happens to each page message. Channel text is parsed by receivePageMessage, scheme
 * requests by answerSchemeRequest, and both hand a PageMessage to decide, which checks the key
 * first and then the command. A failed key check drops the message with a line to the diagnostic
 * sink and no reply; past it, decide answers with an error in each of its branches. The methods
 * are const and keep nothing between messages.
 */
#include "webhost/permission_gate.hpp"

#include <limits>

#include "webhost/host_schemes.hpp"

namespace qm::webhost {
namespace {

constexpr std::string_view pluginPrefix = "plugin:";

// The sink must hold a callable: an empty std::function throws on the first dropped message.
void reportDropped(const PermissionGate::DiagnosticSink& diagnostics, std::string_view why) {
  diagnostics("page message dropped: " + std::string(why));
}

// Accepts 0 to 4294967295; 4294967296, negative numbers, fractions and null give nothing, so the
// cast cuts no id short.
std::optional<std::uint32_t> callbackId(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto id = value.get<std::uint64_t>();
  if (id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

}  // namespace

PermissionGate::PermissionGate(PermissionSet permissions, std::string pageBridgeKey, DiagnosticSink diagnostics)
    : permissions_(std::move(permissions)),
      pageBridgeKey_(std::move(pageBridgeKey)),
      diagnostics_(std::move(diagnostics)) {}

bool PermissionGate::keyMatches(const std::optional<std::string>& received) const {
  if (!received) {
    reportDropped(diagnostics_, "the page bridge key is missing");
    return false;
  }
  // Every character is compared, so the time taken tells nothing about how
  // much of a guess was right.
  bool same = received->size() == pageBridgeKey_.size();
  // The loop runs over the expected key's length: a shorter received key is padded with NUL, and a
  // longer one has already failed the size comparison. &= does not short-circuit, as && would.
  for (std::size_t i = 0; i < pageBridgeKey_.size(); ++i) {
    const char got = i < received->size() ? (*received)[i] : '\0';
    same &= got == pageBridgeKey_[i];
  }
  if (!same) {
    // ASCII JSON escapes line breaks, which keeps the diagnostic on one line.
    const std::string shown = nlohmann::json(*received).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    reportDropped(diagnostics_, "page bridge key mismatch, received key " + shown);
  }
  return same;
}

std::optional<Reply> PermissionGate::decide(const PageMessage& message, std::string_view sourceUrl,
                                            std::string_view windowLabel) const {
  if (!keyMatches(message.key)) return std::nullopt;

  const OriginKind origin = isLocalOrigin(sourceUrl) ? OriginKind::Local : OriginKind::Remote;
  const bool pluginCommand = message.command.starts_with(pluginPrefix);
  // The channel fetch command skips the permission set and gets its own answer below.
  if (pluginCommand && message.command != channelFetchCommand &&
      !permissions_.allows(message.command, origin, windowLabel)) {
    return Reply::error("Command " + message.command + " not allowed by ACL");
  }
  if (!pluginCommand) return Reply::error("Command " + message.command + " not found");
  // No command opens a data channel in this program.
  if (message.command == channelFetchCommand) return Reply::error("no data channel is open");
  // A local page of this window may call the command, but no page of this
  // program is local, so the host carries no implementation of it.
  return Reply::error("Command " + message.command + " is not available in this build");
}

std::optional<PageReply> PermissionGate::receivePageMessage(std::string_view text, std::string_view sourceUrl,
                                                            std::string_view windowLabel) const {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    reportDropped(diagnostics_, "not a page bridge message");
    return std::nullopt;
  }
  PageMessage message;
  // A key of another type is compared as its JSON text, so 5 becomes "5"; an absent key stays
  // unset and is reported as missing.
  if (const auto key = json.find("key"); key != json.end()) {
    message.key =
        key->is_string() ? key->get<std::string>() : key->dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
  const auto command = json.find("command");
  // An absent id becomes null, which callbackId refuses.
  const auto callback = callbackId(json.value("callback", nlohmann::json()));
  const auto error = callbackId(json.value("error", nlohmann::json()));
  if (command == json.end() || !command->is_string() || !callback || !error) {
    // The key is checked first, so a forged message learns nothing more.
    if (!keyMatches(message.key)) return std::nullopt;
    // keyMatches reports its own drops, so this line is reached only with the right key and each
    // message is reported once.
    reportDropped(diagnostics_, "not a page bridge message");
    return std::nullopt;
  }
  message.command = command->get<std::string>();
  message.callback = *callback;
  message.error = *error;
  message.payload = json.value("payload", nlohmann::json());
  message.options = json.value("options", nlohmann::json());

  auto reply = decide(message, sourceUrl, windowLabel);
  if (!reply) return std::nullopt;
  return PageReply{message.callback, message.error, std::move(*reply)};
}

}  // namespace qm::webhost
