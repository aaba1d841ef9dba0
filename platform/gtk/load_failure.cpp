#include "platform/gtk/load_failure.hpp"

#include <gio/gio.h>

namespace qm::platform::gtk {

std::optional<shell::UnreachableReason> unreachableReason(const GError* error) {
  using enum shell::UnreachableReason;
  if (error == nullptr) return std::nullopt;
  // Not found, a temporary failure of the name service, or its own fault.
  if (error->domain == G_RESOLVER_ERROR) return nameNotResolved;
  // A refused certificate and a failed handshake alike.
  if (error->domain == G_TLS_ERROR) return tlsFailure;
  if (error->domain != G_IO_ERROR) return std::nullopt;
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED: return connectionRefused;
    case G_IO_ERROR_CONNECTION_CLOSED:  // a reset, a closed socket or a broken pipe
    case G_IO_ERROR_PARTIAL_INPUT:      // closed before a whole answer came
      return connectionReset;
    case G_IO_ERROR_TIMED_OUT: return timedOut;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE: return offline;
    default: return std::nullopt;
  }
}

}  // namespace qm::platform::gtk
