// The error of a signature check: what went wrong, and minisign's own text for it.
#pragma once

#include <string>

namespace qm::crypto {

enum class SignatureErrorKind {
  Base64,                // the outer or inner Base64 of key or signature
  Utf8,                  // key or signature text is not UTF-8
  Minisign,              // the minisign data is malformed
  UnsupportedAlgorithm,  // neither "Ed" nor "ED"
  KeyMismatch,           // signed by another key
  SignatureInvalid,      // the package or the trusted comment does not verify
};

struct SignatureError {
  SignatureErrorKind kind;
  std::string message;
};

}  // namespace qm::crypto
