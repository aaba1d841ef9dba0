// The pages the main window shows in place of a service page: the offline
// page when the service cannot be reached, the stopped page when the
// engine's processes behind the page keep failing. Built in, self-contained
// (no request to any host, no external resource), in the application's
// colours and with its mark.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace qm::shell {

// Why a top-level load could not reach its server. Only network reasons
// count: an HTTP error status is the service's own answer, and its page stays.
enum class UnreachableReason { nameNotResolved, connectionRefused, connectionReset, timedOut, offline, tlsFailure };

// One sentence a user understands, ending with a full stop.
[[nodiscard]] std::string_view plainWords(UnreachableReason reason);

// What the page sends through the host's page-message channel when the user
// presses "Try again".
inline constexpr std::string_view offlineRetryMessage = "quillmere:offline-page:try-again";

struct OfflinePageContent {
  std::string appName;  // the window's title, "Quillmere"
  std::string host;     // the server that could not be reached, as the URL parser gives it
  UnreachableReason reason = UnreachableReason::connectionRefused;
  std::chrono::seconds retryIn{0};  // until the host's next attempt of its own
  // Property path from window to the page-message function
  // (shell::PageTransport::pageMessageChannel).
  std::span<const std::string> pageMessageChannel;
};

// A complete HTML document; every value is escaped for where it goes.
[[nodiscard]] std::string offlinePageHtml(const OfflinePageContent& content);

// What the stopped page sends when the user presses "Try again".
inline constexpr std::string_view stoppedRetryMessage = "quillmere:stopped-page:try-again";

struct StoppedPageContent {
  std::string appName;
  std::span<const std::string> pageMessageChannel;
};

// "<appName> stopped unexpectedly", with a "Try again" button and no timer
// of its own: only the user brings the page back.
[[nodiscard]] std::string stoppedPageHtml(const StoppedPageContent& content);

}  // namespace qm::shell
