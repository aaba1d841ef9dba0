/*
 * Packs a launch's working directory and arguments into one zero-terminated byte string and splits
 * such bytes into fields again. Decoding cuts at the zero byte, then repairs the UTF-8, then
 * splits at the separator. Encoding checks only the directory; argument bytes go out as they are.
 */
#include "instance/handoff_payload.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace qm::instance {

namespace {

constexpr char separator = '|';

}  // namespace

std::string repairUtf8(std::span<const std::uint8_t> bytes) {
  // The WHATWG Encoding Standard's UTF-8 decoder, shared with the URL parser.
  return text::sanitiseUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> encodeHandoffPayload(const std::optional<std::string>& workingDirectory,
                                               std::span<const std::string> arguments) {
  std::string text;
  if (workingDirectory && text::isValidUtf8(*workingDirectory)) text = *workingDirectory;
  // Written even after an empty directory, so that the first field stays the directory: arguments
  // a and b alone give "|a|b".
  text.push_back(separator);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) text.push_back(separator);
    text += arguments[i];
  }
  std::vector<std::uint8_t> payload(text.begin(), text.end());
  payload.push_back(0);
  return payload;
}

Handoff decodeHandoffPayload(std::span<const std::uint8_t> bytes) {
  const auto zero = std::ranges::find(bytes, std::uint8_t{0});
  const std::string text = repairUtf8(bytes.first(static_cast<std::size_t>(zero - bytes.begin())));
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // For the last piece end is npos, and the huge count makes substr take the rest.
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  Handoff handoff;
  // The loop pushes before it tests, so even empty input leaves a front piece.
  handoff.workingDirectory = std::move(pieces.front());
  handoff.arguments.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
  return handoff;
}

}  // namespace qm::instance
