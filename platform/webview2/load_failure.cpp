/*
 * Maps a WebView2 navigation error status to the reason handed to the offline page's recovery
 * logic, or to nothing; it keeps no state, so the answer depends on the status alone.
 */
#include "platform/webview2/load_failure.hpp"

namespace qm::platform::webview2 {

std::optional<shell::UnreachableReason> unreachableReason(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  using enum shell::UnreachableReason;
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // one that is missing here. A value outside the listed ones leaves the switch and gets nullopt
  // from the last line.
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return nameNotResolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return connectionRefused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET: return connectionReset;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return timedOut;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return offline;
    // A refused server certificate, and the server refusing ours.
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return tlsFailure;
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR: return std::nullopt;
  }
  return std::nullopt;  // a status of a later runtime
}

}  // namespace qm::platform::webview2
