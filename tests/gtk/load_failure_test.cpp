/*
 * Checks which load errors count as an unreachable network and with what reason. Each row becomes
 * a real GError that is mapped by unreachableReason and freed again. Resolver and TLS errors and
 * some I/O codes give a reason, while cancellations and WebKit's own errors in the table give
 * none.
 */
#include "platform/gtk/load_failure.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace qm::platform::gtk {
namespace {

using enum shell::UnreachableReason;

struct Case {
  // Error codes are numbered per domain, so a code names an error only together with its domain.
  GQuark domain;
  int code;
  std::optional<shell::UnreachableReason> reason;
};

TEST(LoadFailure, NetworkErrorsAreUnreachableAndEverythingElseIsNot) {
  const Case cases[] = {
      // What WebKitGTK reports for an unknown name, a closed port, a peer
      // that resets, one that closes without an answer, a refused certificate
      // and a failed handshake.
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, nameNotResolved},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, nameNotResolved},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, connectionRefused},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, connectionReset},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, connectionReset},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, timedOut},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, offline},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, offline},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, tlsFailure},
      {G_TLS_ERROR, G_TLS_ERROR_MISC, tlsFailure},
      // Not a network failure.
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, std::nullopt},
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, std::nullopt},
  };
  for (const auto& c : cases) {
    // The text is the same for every row, so only domain and code can decide the result. The
    // caller owns the error and must free it.
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    // A mismatch is recorded without leaving the loop, so the error is still freed and the
    // remaining rows still run.
    EXPECT_EQ(unreachableReason(error), c.reason) << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  // A null error is valid input and means no reason.
  EXPECT_EQ(unreachableReason(nullptr), std::nullopt);
}

}  // namespace
}  // namespace qm::platform::gtk
