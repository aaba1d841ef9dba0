#include "instance/handoff_payload.hpp"

#include <algorithm>

namespace qm::instance {

namespace {

constexpr char separator = '|';

void appendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr std::uint32_t replacementCharacter = 0xFFFD;

bool isValidUtf8(const std::string& text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return repairUtf8(std::span(data, text.size())) == text;
}

}  // namespace

std::string repairUtf8(std::span<const std::uint8_t> bytes) {
  // WHATWG Encoding Standard, "UTF-8 decoder".
  std::string out;
  out.reserve(bytes.size());
  std::uint32_t codePoint = 0;
  int bytesSeen = 0;
  int bytesNeeded = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[i];
    if (bytesNeeded == 0) {
      if (byte <= 0x7F) {
        out.push_back(static_cast<char>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytesNeeded = 1;
        codePoint = byte & 0x1Fu;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        bytesNeeded = 2;
        codePoint = byte & 0x0Fu;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        bytesNeeded = 3;
        codePoint = byte & 0x07u;
      } else {
        appendCodePoint(out, replacementCharacter);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence so far is one maximal subpart; this byte starts afresh.
      codePoint = 0;
      bytesNeeded = 0;
      bytesSeen = 0;
      lower = 0x80;
      upper = 0xBF;
      appendCodePoint(out, replacementCharacter);
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
    if (++bytesSeen != bytesNeeded) continue;
    appendCodePoint(out, codePoint);
    codePoint = 0;
    bytesNeeded = 0;
    bytesSeen = 0;
  }
  if (bytesNeeded != 0) appendCodePoint(out, replacementCharacter);
  return out;
}

std::vector<std::uint8_t> encodeHandoffPayload(const std::optional<std::string>& workingDirectory,
                                               std::span<const std::string> arguments) {
  std::string text;
  if (workingDirectory && isValidUtf8(*workingDirectory)) text = *workingDirectory;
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
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  Handoff handoff;
  handoff.workingDirectory = std::move(pieces.front());
  handoff.arguments.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
  return handoff;
}

}  // namespace qm::instance
