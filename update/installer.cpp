/*
 * Gives installers that do not override prepareForExit a plain refusal that names the update's
 * version and leaves the package unused.
 */
#include "update/installer.hpp"

namespace qm::update {

std::expected<std::unique_ptr<PendingInstall>, UpdateError> Installer::prepareForExit(
    std::span<const std::uint8_t> /*package*/, const Update& update) {
  return std::unexpected(UpdateError{UpdateErrorKind::Unsupported,
                                     "installing update " + update.version + " at exit is not supported here"});
}

}  // namespace qm::update
