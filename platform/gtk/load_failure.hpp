// Which failed WebKitGTK loads are network failures, from the GError the
// engine reports: the resolver's, the socket's and TLS's own errors.
#pragma once

#include <glib.h>

#include <optional>

#include "shell/offline_page.hpp"

namespace qm::platform::gtk {

// Nothing for every other failure: a cancelled or refused load, a scheme the
// engine cannot show, a bad answer. WebKit shows an HTTP error status as the
// server's own page and never reports it here.
[[nodiscard]] std::optional<shell::UnreachableReason> unreachableReason(const GError* error);

}  // namespace qm::platform::gtk
