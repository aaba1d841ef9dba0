// CRC-32 as ZIP uses it (ISO 3309 / ITU-T V.42, reflected polynomial 0xEDB88320).
#pragma once

#include <cstdint>
#include <span>

namespace qm::update {

[[nodiscard]] std::uint32_t crc32(std::span<const std::uint8_t> data);

}  // namespace qm::update
