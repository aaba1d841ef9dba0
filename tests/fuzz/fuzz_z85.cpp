// Z85: decoding then encoding gives the text back; encoding then decoding
// gives the bytes back.
#include <cstdlib>
#include <string_view>

#include "crypto/z85.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = qm::crypto::z85Decode(text)) {
    auto back = qm::crypto::z85Encode(*bytes);
    if (!back || *back != text) std::abort();
  }
  const std::span<const std::uint8_t> whole(data, size - size % 4);
  auto encoded = qm::crypto::z85Encode(whole);
  if (!encoded) std::abort();
  auto decoded = qm::crypto::z85Decode(*encoded);
  if (!decoded || !std::equal(decoded->begin(), decoded->end(), whole.begin(), whole.end())) std::abort();
  return 0;
}
