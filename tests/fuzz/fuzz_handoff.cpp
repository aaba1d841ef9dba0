// The hand-off payload decoder: it reads no byte past the buffer, stops at
// the first zero, and its pieces joined again give the repaired text.
#include <algorithm>
#include <cstdlib>

#include "instance/handoff_payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A heap copy of exactly `size` bytes lets AddressSanitizer catch any
  // read past what the sender declared.
  std::vector<std::uint8_t> bytes(data, data + size);
  const auto handoff = qm::instance::decodeHandoffPayload(bytes);
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  const std::string text = qm::instance::repairUtf8(std::span(bytes.begin(), end));
  std::string joined = handoff.workingDirectory;
  for (const auto& argument : handoff.arguments) joined += "|" + argument;
  if (joined != text) std::abort();
  return 0;
}
