// Fetching the update package into memory, verifying it, and handing it to
// the installation.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/build_settings.hpp"
#include "update/http_client.hpp"
#include "update/installer.hpp"
#include "update/package_buffer.hpp"
#include "update/update.hpp"
#include "update/update_error.hpp"

namespace qm::update {

// Called before each chunk is appended: (chunk length, content length).
using ChunkCallback = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
using FinishCallback = std::function<void()>;

// Checks the package against the Base64 signature and public key texts; on
// success, the trusted comment the signature vouches for.
using PackageVerifier = std::function<std::expected<std::string, UpdateError>(
    std::span<const std::uint8_t> package, std::string_view signatureBase64, std::string_view pubkeyBase64)>;

// The minisign verification of crypto/minisign.hpp.
[[nodiscard]] PackageVerifier minisignVerifier();

// "Download request failed with status: 404 Not Found"
[[nodiscard]] std::string downloadStatusMessage(int status);

struct DownloadServices {
  HttpClientFactory http = systemHttpClientFactory();
  PackageVerifier verify = minisignVerifier();
  // The largest package taken in (the build setting QM_MAX_PACKAGE_BYTES).
  std::uint64_t maxPackageBytes = build::maxPackageBytes;
};

// "the update package is larger than 1073741824 bytes"
[[nodiscard]] std::string packageTooLargeMessage(std::uint64_t maxPackageBytes);

struct VerifiedPackage {
  PackageBuffer bytes;
  std::string trustedComment;  // what the signature vouches for besides the bytes
};

// The verified package; on any failure nothing is kept. An announced
// length over the cap ends the transfer before the body, and a body that
// passes it ends there.
[[nodiscard]] std::expected<VerifiedPackage, UpdateError> downloadPackage(const Update& update,
                                                                          const ChunkCallback& onChunk,
                                                                          const FinishCallback& onFinish,
                                                                          const DownloadServices& services = {});

// downloadPackage, then the installation with the bytes and the file name
// the signature names. A successful installation on Windows ends the
// process and does not return.
[[nodiscard]] std::expected<void, UpdateError> applyUpdate(const Update& update, const ChunkCallback& onChunk,
                                                           const FinishCallback& onFinish, Installer& installer,
                                                           const DownloadServices& services = {});

// downloadPackage, then the installer placed and held for the program's
// orderly end, with the file name the signature names; nothing starts yet.
[[nodiscard]] std::expected<std::unique_ptr<PendingInstall>, UpdateError> prepareUpdateForExit(
    const Update& update, Installer& installer, const DownloadServices& services = {});

}  // namespace qm::update
