// Linux has no installer package to start, so the update road ends here,
// after the package has been downloaded and verified.
#include "update/install/platform_installer.hpp"

namespace qm::update {
namespace {

class UnsupportedInstaller final : public Installer {
 public:
  std::expected<void, UpdateError> install(std::span<const std::uint8_t> /*package*/, const Update& update) override {
    return std::unexpected(UpdateError{UpdateErrorKind::Unsupported,
                                       "installing update " + update.version + " is not supported on this platform"});
  }
};

}  // namespace

std::unique_ptr<Installer> makePlatformInstaller() { return std::make_unique<UnsupportedInstaller>(); }

}  // namespace qm::update
