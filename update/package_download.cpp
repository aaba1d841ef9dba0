#include "update/package_download.hpp"

#include <utility>

#include "crypto/minisign.hpp"

namespace qm::update {

PackageVerifier minisignVerifier() { return &crypto::verifyPackageSignature; }

std::string downloadStatusMessage(int status) {
  return "Download request failed with status: " + std::to_string(status) + " " +
         std::string(reasonPhrase(status).value_or("<unknown status code>"));
}

std::expected<PackageBuffer, UpdateError> downloadPackage(const Update& update, const ChunkCallback& onChunk,
                                                          const FinishCallback& onFinish,
                                                          const DownloadServices& services) {
  const HttpHeaders headers = withDefaultAccept(update.headers, "application/octet-stream");
  auto client = services.http();
  if (!client) return std::unexpected(UpdateError{UpdateErrorKind::Http, client.error().message});

  // Not pre-sized from the announced length: the body decides.
  PackageBuffer buffer;
  bool outOfMemory = false;
  std::optional<std::uint64_t> contentLength;
  const HttpResponseSink sink{
      [&contentLength](const HttpResponseHead& head) {
        if (head.status < 200 || head.status > 299) return BodyAction::Skip;
        contentLength = head.contentLength();
        return BodyAction::Read;
      },
      [&](std::span<const std::uint8_t> chunk) {
        onChunk(chunk.size(), contentLength);
        outOfMemory = !buffer.append(chunk);
        return outOfMemory ? BodyAction::Skip : BodyAction::Read;
      }};
  auto head = client->get(update.downloadUrl, headers, sink, redirectScope(update.dangerousInsecureTransportProtocol));
  if (!head) return std::unexpected(UpdateError{UpdateErrorKind::Http, head.error().message});
  if (head->status < 200 || head->status > 299) {
    return std::unexpected(UpdateError{UpdateErrorKind::DownloadStatus, downloadStatusMessage(head->status)});
  }
  if (outOfMemory) {
    return std::unexpected(UpdateError{UpdateErrorKind::Io, "out of memory after " + std::to_string(buffer.size()) +
                                                                " bytes of the package"});
  }
  onFinish();

  if (auto verified = services.verify(buffer, update.signature, update.pubkey); !verified) {
    return std::unexpected(verified.error());
  }
  return buffer;
}

std::expected<void, UpdateError> applyUpdate(const Update& update, const ChunkCallback& onChunk,
                                             const FinishCallback& onFinish, Installer& installer,
                                             const DownloadServices& services) {
  auto package = downloadPackage(update, onChunk, onFinish, services);
  if (!package) return std::unexpected(package.error());
  return installer.install(*package, update);
}

}  // namespace qm::update
