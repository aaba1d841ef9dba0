// Installation of a verified package: the last step of the update road.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "update/update.hpp"
#include "update/update_error.hpp"

namespace qm::update {

// An installer placed beside its verified package and held so that nobody
// may change either, waiting to be started when the program ends. Nothing
// of it outlives the process: the working folder is a new one each run.
class PendingInstall {
 public:
  virtual ~PendingInstall() = default;
  // Starts the installer silently, with nothing restarted afterwards. The
  // package stays held while this object lives.
  [[nodiscard]] virtual std::expected<void, UpdateError> start() = 0;
};

class Installer {
 public:
  virtual ~Installer() = default;
  // Starts the installer for the verified package. On success the process
  // ends and this never returns; a returned value is always an error.
  [[nodiscard]] virtual std::expected<void, UpdateError> install(std::span<const std::uint8_t> package,
                                                                 const Update& update) = 0;
  // Places and holds the verified package for an installation started at
  // the program's orderly end. An installer that cannot wait refuses with
  // an Unsupported error.
  [[nodiscard]] virtual std::expected<std::unique_ptr<PendingInstall>, UpdateError> prepareForExit(
      std::span<const std::uint8_t> package, const Update& update);
};

}  // namespace qm::update
