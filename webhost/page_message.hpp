// A command call a page sent to the host, and the host's reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qm::webhost {

struct PageMessage {
  std::string command;         // command key
  std::uint32_t callback = 0;  // page callback ids for the result and the error
  std::uint32_t error = 0;
  nlohmann::json payload;
  nlohmann::json options;
  std::optional<std::string> key;  // the page bridge key the page sent, if any
};

enum class ReplyKind { Result, Error };

struct Reply {
  ReplyKind kind = ReplyKind::Result;
  nlohmann::json data;  // the result, or the error text as a JSON string

  [[nodiscard]] static Reply result(nlohmann::json value) { return {ReplyKind::Result, std::move(value)}; }
  [[nodiscard]] static Reply error(std::string text) { return {ReplyKind::Error, std::move(text)}; }
};

// A reply to a message that came through the page-message channel: it is
// delivered by running one of the page's callbacks.
struct PageReply {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Reply reply;
};

// The script that runs the page's result or error callback with the reply's
// data, for the host to evaluate in the sending page.
[[nodiscard]] std::string replyScript(const PageReply& reply);

}  // namespace qm::webhost
