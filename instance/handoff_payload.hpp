// The bytes a second launch sends to the running instance: its working
// directory, "|", its arguments joined with "|", then one zero byte. Nothing
// is quoted or escaped, so an argument holding "|" arrives as two.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::instance {

struct Handoff {
  std::string workingDirectory;        // empty when the sender could not tell
  std::vector<std::string> arguments;  // program path first
};

// A working directory that is unknown or not valid UTF-8 is sent as an empty
// field. The result ends with the zero byte.
[[nodiscard]] std::vector<std::uint8_t> encodeHandoffPayload(const std::optional<std::string>& workingDirectory,
                                                             std::span<const std::string> arguments);

// Reads no further than the given bytes and stops at the first zero byte;
// invalid UTF-8 becomes U+FFFD. Empty pieces are kept.
[[nodiscard]] Handoff decodeHandoffPayload(std::span<const std::uint8_t> bytes);

// UTF-8 decoding with U+FFFD for every maximal subpart of an invalid
// sequence (the WHATWG Encoding Standard's UTF-8 decoder).
[[nodiscard]] std::string repairUtf8(std::span<const std::uint8_t> bytes);

}  // namespace qm::instance
