#include "update/package_download.hpp"

#include <utility>

#include "crypto/minisign.hpp"

namespace qm::update {

namespace {

UpdateErrorKind updateErrorKind(crypto::SignatureErrorKind kind) {
  switch (kind) {
    case crypto::SignatureErrorKind::Base64: return UpdateErrorKind::Base64;
    case crypto::SignatureErrorKind::Utf8: return UpdateErrorKind::Utf8;
    case crypto::SignatureErrorKind::Minisign: return UpdateErrorKind::Minisign;
    case crypto::SignatureErrorKind::UnsupportedAlgorithm: return UpdateErrorKind::UnsupportedAlgorithm;
    case crypto::SignatureErrorKind::KeyMismatch: return UpdateErrorKind::KeyMismatch;
    case crypto::SignatureErrorKind::SignatureInvalid: return UpdateErrorKind::SignatureInvalid;
  }
  return UpdateErrorKind::SignatureInvalid;
}

}  // namespace

PackageVerifier minisignVerifier() {
  return [](std::span<const std::uint8_t> package, std::string_view signatureBase64,
            std::string_view pubkeyBase64) -> std::expected<std::string, UpdateError> {
    auto verified = crypto::verifyPackageSignature(package, signatureBase64, pubkeyBase64);
    if (!verified) return std::unexpected(UpdateError{updateErrorKind(verified.error().kind), verified.error().message});
    return std::move(verified->trustedComment);
  };
}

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
