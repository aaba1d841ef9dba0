/*
 * Converts between bytes and Base64 text, both directions working from one alphabet string.
 * Decoding checks the length, sets the padding aside, gathers 6-bit values into an accumulator and
 * emits three bytes per four symbols, then handles a shortened last group. The first violation
 * ends it with a message, so no partial output reaches the caller. Encoding cannot report an error
 * and leaves unused bits zero, which the decoder insists on.
 */
#include "crypto/base64.hpp"

#include <array>

namespace qm::crypto {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot collide with a real entry, since symbol values run from 0 to 63.
constexpr std::uint8_t notInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> decodeTable = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(notInAlphabet);
  // The index goes through unsigned char because a plain char may be signed and would turn bytes
  // above 0x7F into negative indexes.
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}();

std::string describeSymbol(char symbol) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  const auto code = static_cast<unsigned char>(symbol);
  std::string text = std::string("0x") + hex[code >> 4] + hex[code & 0x0F];
  // Only visible ASCII is quoted, so "-" reads '-' (0x2D) while a space or line break appears as
  // its code alone and cannot garble the message.
  if (code > 0x20 && code < 0x7F) return std::string("'") + symbol + "' (" + text + ")";
  return text;
}

DecodeError invalidSymbol(std::string_view text, std::size_t offset) {
  return {"Invalid Base64 symbol " + describeSymbol(text[offset]) + " at offset " + std::to_string(offset)};
}

DecodeError nonZeroTrailingBits(std::string_view text, std::size_t offset) {
  return {"Invalid last Base64 symbol " + describeSymbol(text[offset]) + " at offset " + std::to_string(offset) +
          ": its unused bits are not zero"};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, DecodeError> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected(
        DecodeError{"Invalid Base64 length " + std::to_string(text.size()) + ": not a multiple of 4"});
  }
  // Padding: at most two "=" and only at the very end. As the length is a
  // multiple of 4, the last group then holds 2 or 3 symbols; any other "="
  // is refused as a symbol outside the alphabet.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::size_t symbols = text.size() - padding;

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t accumulator = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    const std::uint8_t value = decodeTable[static_cast<unsigned char>(text[i])];
    if (value == notInAlphabet) return std::unexpected(invalidSymbol(text, i));
    accumulator = (accumulator << 6) | value;
    if (i % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(accumulator >> 16));
      out.push_back(static_cast<std::uint8_t>(accumulator >> 8));
      out.push_back(static_cast<std::uint8_t>(accumulator));
      accumulator = 0;
    }
  }
  // Empty text also leaves here, with an empty result, so below this point at least one symbol
  // exists and symbols - 1 cannot wrap.
  if (padding == 0) return out;

  // RFC 4648 section 3.5: the bits of the last symbol that carry no data must be zero.
  const std::size_t last = symbols - 1;
  if (padding == 2) {
    // "xx==": 12 bits, 8 of data.
    if ((accumulator & 0x0F) != 0) {
      return std::unexpected(nonZeroTrailingBits(text, last));
    }
    // "TQ==" gives 19 and 16, so the accumulator is 1232, its low four bits are zero and 1232 >> 4
    // is 77, "M".
    out.push_back(static_cast<std::uint8_t>(accumulator >> 4));
  } else {
    // "xxx=": 18 bits, 16 of data.
    if ((accumulator & 0x03) != 0) {
      return std::unexpected(nonZeroTrailingBits(text, last));
    }
    out.push_back(static_cast<std::uint8_t>(accumulator >> 10));
    out.push_back(static_cast<std::uint8_t>(accumulator >> 2));
  }
  return out;
}

std::string encodeBase64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(group >> shift) & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes remain; they sit at the top of the group as in a full one, so the same shifts
  // apply.
  std::uint32_t group = std::uint32_t{bytes[i]} << 16;
  if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
  out.push_back(alphabet[(group >> 18) & 0x3F]);
  out.push_back(alphabet[(group >> 12) & 0x3F]);
  out.push_back(rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=');
  out.push_back('=');
  return out;
}

}  // namespace qm::crypto
