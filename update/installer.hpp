// Installation of a verified package: the last step of the update road.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "update/update.hpp"
#include "update/update_error.hpp"

namespace qm::update {

class Installer {
 public:
  virtual ~Installer() = default;
  // Starts the installer for the verified package. On success the process
  // ends and this never returns; a returned value is always an error.
  [[nodiscard]] virtual std::expected<void, UpdateError> install(std::span<const std::uint8_t> package,
                                                                 const Update& update) = 0;
};

}  // namespace qm::update
