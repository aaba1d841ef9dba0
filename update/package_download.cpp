/*
 * Downloads a package into memory, verifies it and passes it to an installer. downloadPackage does
 * the shared work: it streams the body into a buffer under a size cap, then checks the signature,
 * then checks that the signed version matches the update. applyUpdate and prepareUpdateForExit
 * both start with it and differ in the installer call that follows. An installer therefore
 * receives bytes only after every check has passed.
 */
#include "update/package_download.hpp"

#include <utility>

#include "crypto/minisign.hpp"
#include "update/signed_version.hpp"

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
  // A kind outside the enumerators still counts as a refusal.
  return UpdateErrorKind::SignatureInvalid;
}

}  // namespace

PackageVerifier minisignVerifier() {
  return [](std::span<const std::uint8_t> package, std::string_view signatureBase64,
            std::string_view pubkeyBase64) -> std::expected<std::string, UpdateError> {
    auto verified = crypto::verifyPackageSignature(package, signatureBase64, pubkeyBase64);
    if (!verified)
      return std::unexpected(UpdateError{updateErrorKind(verified.error().kind), verified.error().message});
    return std::move(verified->trustedComment);
  };
}

std::string downloadStatusMessage(int status) {
  // A status without a known phrase keeps its number and gets the placeholder text.
  return "Download request failed with status: " + std::to_string(status) + " " +
         std::string(reasonPhrase(status).value_or("<unknown status code>"));
}

std::string packageTooLargeMessage(std::uint64_t maxPackageBytes) {
  return "the update package is larger than " + std::to_string(maxPackageBytes) + " bytes";
}

std::expected<VerifiedPackage, UpdateError> downloadPackage(const Update& update, const ChunkCallback& onChunk,
                                                            const FinishCallback& onFinish,
                                                            const DownloadServices& services) {
  const HttpHeaders headers = withDefaultAccept(update.headers, "application/octet-stream");
  auto client = services.http();
  if (!client) return std::unexpected(UpdateError{UpdateErrorKind::Http, client.error().message});

  // Not pre-sized from the announced length: the body decides.
  PackageBuffer buffer;
  bool outOfMemory = false;
  bool tooLarge = false;
  std::optional<std::uint64_t> contentLength;
  const std::uint64_t cap = services.maxPackageBytes;
  // Both callbacks record their outcome in locals captured by reference. Skip only stops the body,
  // so the reason for stopping is read from those locals once get has returned.
  const HttpResponseSink sink{[&](const HttpResponseHead& head) {
                                if (head.status < 200 || head.status > 299) return BodyAction::Skip;
                                contentLength = head.contentLength();
                                // An absent length passes here, and the per-chunk check below then
                                // enforces the cap alone.
                                tooLarge = contentLength && *contentLength > cap;
                                return tooLarge ? BodyAction::Skip : BodyAction::Read;
                              },
                              [&](std::span<const std::uint8_t> chunk) {
                                // Past the cap nothing more is received: the transfer ends here.
                                tooLarge = chunk.size() > cap - buffer.size();
                                // The buffer never exceeds the cap, so the subtraction above
                                // cannot wrap. With a cap of 100 and 90 bytes held, a chunk of 10
                                // fits and one of 11 ends the transfer without being reported or
                                // stored.
                                if (tooLarge) return BodyAction::Skip;
                                onChunk(chunk.size(), contentLength);
                                // The chunk has been reported by now, so progress may include one
                                // that could not be stored.
                                outOfMemory = !buffer.append(chunk);
                                return outOfMemory ? BodyAction::Skip : BodyAction::Read;
                              }};
  auto head = client->get(update.downloadUrl, headers, sink, redirectScope(update.dangerousInsecureTransportProtocol));
  if (!head) return std::unexpected(UpdateError{UpdateErrorKind::Http, head.error().message});
  // Tested before the flags: the body of such a response was skipped, and its status is the useful
  // error.
  if (head->status < 200 || head->status > 299) {
    return std::unexpected(UpdateError{UpdateErrorKind::DownloadStatus, downloadStatusMessage(head->status)});
  }
  if (tooLarge) {
    std::string message = packageTooLargeMessage(cap);
    // The length is added only when it is itself over the cap. A body that overran without
    // announcing it gets the plain message.
    if (contentLength && *contentLength > cap) message += ": its Content-Length is " + std::to_string(*contentLength);
    return std::unexpected(UpdateError{UpdateErrorKind::PackageTooLarge, std::move(message)});
  }
  if (outOfMemory) {
    // A failed append leaves the buffer as it was, so this size excludes the chunk that did not
    // fit.
    return std::unexpected(UpdateError{
        UpdateErrorKind::Io, "out of memory after " + std::to_string(buffer.size()) + " bytes of the package"});
  }
  // Marks the end of the transfer, not success: verification can still fail after it.
  onFinish();

  auto verified = services.verify(buffer, update.signature, update.pubkey);
  if (!verified) return std::unexpected(verified.error());
  // A validly signed package of another release must not pass for this one.
  if (auto signedFor = checkSignedVersion(*verified, update.version); !signedFor) {
    return std::unexpected(signedFor.error());
  }
  // The buffer is moved, so the package is not held in memory twice.
  return VerifiedPackage{std::move(buffer), std::move(*verified)};
}

namespace {

// Works on a copy, leaving the caller's update as it is. Without a "file" field in the trusted
// comment, signedFile keeps the value it had.
Update withSignedFile(const Update& update, const VerifiedPackage& package) {
  Update signedUpdate = update;
  if (const auto file = signedCommentField(package.trustedComment, "file"))
    signedUpdate.signedFile = std::string(*file);
  return signedUpdate;
}

}  // namespace

std::expected<void, UpdateError> applyUpdate(const Update& update, const ChunkCallback& onChunk,
                                             const FinishCallback& onFinish, Installer& installer,
                                             const DownloadServices& services) {
  auto package = downloadPackage(update, onChunk, onFinish, services);
  if (!package) return std::unexpected(package.error());
  // The installer gets a view of bytes owned by the local package, valid until this call returns.
  return installer.install(package->bytes, withSignedFile(update, *package));
}

std::expected<std::unique_ptr<PendingInstall>, UpdateError> prepareUpdateForExit(const Update& update,
                                                                                 Installer& installer,
                                                                                 const DownloadServices& services) {
  // Nobody watches this download either.
  auto package = downloadPackage(update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}, services);
  if (!package) return std::unexpected(package.error());
  // The package is freed when this function returns, so the PendingInstall handed back must not
  // rely on the span it was prepared from.
  return installer.prepareForExit(package->bytes, withSignedFile(update, *package));
}

}  // namespace qm::update
