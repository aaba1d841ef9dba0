// The result of a check that found a newer release: everything the download,
// the signature check and the installation need.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "update/installer_kind.hpp"
#include "url/url.hpp"

namespace qm::update {

enum class InstallMode { BasicUi, Quiet, Passive };

struct WindowsInstallSettings {
  InstallMode installMode = InstallMode::Passive;
  std::vector<std::string> installerArgs;
};

struct Update {
  std::string version;              // canonical text of the manifest's version
  std::string currentVersion;       // canonical text of the running version
  std::optional<std::string> date;  // the manifest's pub_date as given
  std::optional<std::string> body;  // the manifest's notes
  url::Url downloadUrl;
  std::string signature;                                     // Base64 of the .minisig file, as the manifest gave it
  nlohmann::ordered_json rawManifest;                        // members in document order
  std::string target;                                        // "windows"
  std::string applicationName;                               // "Quillmere"
  std::string pubkey;                                        // the configured public key (Base64 of the .pub file)
  std::optional<WindowsInstallSettings> windows;             // the updater section's windows sub-section
  std::vector<std::pair<std::string, std::string>> headers;  // extra request headers: none here
  bool dangerousInsecureTransportProtocol = false;           // the updater setting: plain http allowed
  std::vector<std::string> arguments;                        // this process's arguments, program path first
  std::function<void()> preExitHook;                         // runs the Application's exit clean-up
  // Whether the main window is hidden in the background now, asked just
  // before the installer starts; unset (the default build), the restarted
  // program gets this one's arguments as they are.
  std::function<bool()> windowHidden;
  std::optional<InstallerKind> installerKind;  // the kind this installation came from (its marker)
  std::optional<std::string> signedFile;       // the verified signature's `file:` field, once verified
};

}  // namespace qm::update
