// The update task of Quillmere.exe in a process of its own, for the
// end-to-end test under Wine: the real HTTP client, minisign check and
// Windows installation, with the endpoint and public key from the command
// line instead of the build settings.
//   install_update_driver.exe ENDPOINT PUBKEY_BASE64 [ARG...]
// Wine sets SYSTEMROOT for its processes, so QM_TEST_SYSTEMROOT stands in for
// it where set, to reach a msiexec.exe that records its command line.
// Ends with 0 once the installer has been started (the installation ends
// the process); prints the error and ends with 3 when the task stops.
#include <iostream>

#include "platform/win32/install_system.hpp"
#include "shell/launch_arguments.hpp"
#include "shell/system.hpp"
#include "tests/support/fake_window_host.hpp"
#include "update/install/windows_installer.hpp"
#include "update/update_settings.hpp"
#include "update/update_task.hpp"

namespace {

using namespace qm;

class TestSystemRoot final : public update::InstallSystem {
 public:
  TestSystemRoot(std::unique_ptr<update::InstallSystem> real, std::string root)
      : real_(std::move(real)), root_(std::move(root)) {}
  std::expected<std::string, update::OsError> temporaryFolder() override { return real_->temporaryFolder(); }
  std::expected<bool, update::OsError> createFolder(const std::string& p) override { return real_->createFolder(p); }
  std::expected<void, update::OsError> writeNewFile(const std::string& p, std::span<const std::uint8_t> b) override {
    return real_->writeNewFile(p, b);
  }
  std::expected<std::unique_ptr<update::HeldFile>, update::OsError> holdFile(const std::string& p,
                                                                             std::span<const std::uint8_t> b) override {
    return real_->holdFile(p, b);
  }
  std::expected<std::vector<update::FolderEntry>, update::OsError> listFolder(const std::string& p) override {
    return real_->listFolder(p);
  }
  std::optional<std::string> environmentVariable(const std::string& name) override {
    return name == "SYSTEMROOT" ? std::optional(root_) : real_->environmentVariable(name);
  }
  std::expected<void, update::OsError> fillRandom(std::span<std::uint8_t> out) override {
    return real_->fillRandom(out);
  }
  std::expected<void, update::OsError> launch(const std::string& program, const std::string& parameters) override {
    return real_->launch(program, parameters);
  }
  void endProcess(int exitCode) override { real_->endProcess(exitCode); }

 private:
  std::unique_ptr<update::InstallSystem> real_;
  std::string root_;
};

class OwningInstaller final : public update::Installer {
 public:
  explicit OwningInstaller(std::unique_ptr<update::InstallSystem> system)
      : system_(std::move(system)), installer_(*system_) {}
  std::expected<void, update::UpdateError> install(std::span<const std::uint8_t> package,
                                                   const update::Update& update) override {
    return installer_.install(package, update);
  }

 private:
  std::unique_ptr<update::InstallSystem> system_;
  update::WindowsInstaller installer_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = sys::commandLineArguments(argc, argv);
  if (arguments.size() < 3) {
    std::cerr << "usage: install_update_driver ENDPOINT PUBKEY [ARG...]\n";
    return 2;
  }
  testing::FakeWindowHost host;
  auto application = std::make_shared<shell::Application>(shell::buildApplicationConfig(),
                                                          std::vector<std::unique_ptr<shell::ShellComponent>>{},
                                                          shell::SetupStep{}, "key", host);
  update::UpdateSettings settings;
  auto endpoint = url::Url::parse(arguments[1]);
  if (!endpoint) {
    std::cerr << "bad endpoint: " << endpoint.error().message << "\n";
    return 2;
  }
  settings.endpoints.push_back(*endpoint);
  settings.pubkey = arguments[2];
  settings.dangerousInsecureTransportProtocol = true;
  application->putState(std::move(settings));
  // The installer receives the arguments after the program path.
  std::vector<std::string> launch{arguments[0]};
  launch.insert(launch.end(), arguments.begin() + 3, arguments.end());
  application->putState(shell::LaunchArguments{std::move(launch)});

  update::UpdateTaskServices services;
  if (auto root = sys::environmentVariable("QM_TEST_SYSTEMROOT")) {
    services.makeInstaller = [root = *root] {
      return std::make_unique<OwningInstaller>(
          std::make_unique<TestSystemRoot>(platform::win32::makeInstallSystem(), root));
    };
  }
  auto outcome = update::runUpdateTask(application, services);
  std::cout << (outcome ? std::string("no update") : outcome.error().message) << std::endl;
  return 3;
}
