// The one error type of the self-update subsystem.
#pragma once

#include <string>

namespace qm::update {

enum class UpdateErrorKind {
  Settings,          // the updater section does not parse
  Url,               // the URL parser's error
  Http,              // the HTTP client's error (request, body, client build)
  Json,              // the JSON reader's error
  Manifest,          // the release manifest is not valid
  Version,           // a version text breaks the grammar
  NoRelease,         // no endpoint gave a valid manifest
  PlatformNotFound,  // no fallback platform key in the manifest
  DownloadStatus,    // the package request answered outside 200-299
  PackageTooLarge,   // the package passes the build's size cap
  Base64,            // the outer or inner Base64 of key or signature
  Utf8,              // key or signature text is not UTF-8
  Minisign,          // the minisign data is malformed
  UnsupportedAlgorithm,
  KeyMismatch,
  SignatureInvalid,
  SignedVersion,      // the signature names another version than the manifest
  SignedFile,         // the signature names a file of another kind than the package or the installation
  PackageFormat,      // the package kind is not recognised
  Archive,            // the ZIP reader's error
  InstallerNotFound,  // no top-level .exe or .msi in the archive
  Io,                 // the operating system's error text
  TempName,           // every working-folder name was taken
  Launch,             // the installer could not be started
  Unsupported,        // installing is not possible on this platform
};

struct UpdateError {
  UpdateErrorKind kind;
  std::string message;
};

}  // namespace qm::update
