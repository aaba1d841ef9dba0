#include "webhost/page_message.hpp"

namespace qm::webhost {

std::string replyScript(const PageReply& reply) {
  const std::uint32_t callback = reply.reply.kind == ReplyKind::Result ? reply.callback : reply.error;
  // ASCII-only JSON is a valid JavaScript literal in every engine; text that
  // is not UTF-8 is replaced rather than failing the reply.
  const std::string data = reply.reply.data.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return "window.__QUILLMERE__.runCallback(" + std::to_string(callback) + ", " + data + ");";
}

}  // namespace qm::webhost
