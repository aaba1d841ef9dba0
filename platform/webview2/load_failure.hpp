// Which failed WebView2 navigations are network failures, from the
// WebErrorStatus of the navigation-completed notification.
#pragma once

#include <optional>

#include "platform/webview2/webview2_interfaces.hpp"
#include "shell/offline_page.hpp"

namespace qm::platform::webview2 {

// Nothing for every other failure: a cancelled navigation, a failed
// redirect, a bad answer, an unknown error. WebView2 reports an HTTP error
// status with the server's own page, and that is the service's answer.
[[nodiscard]] std::optional<shell::UnreachableReason> unreachableReason(COREWEBVIEW2_WEB_ERROR_STATUS status);

}  // namespace qm::platform::webview2
