// Decides when a WebKitGTK navigation reaches the window's navigation handler.
//
// WebKitGTK asks decide-policy for the navigations of every frame and does
// not say which frame a navigation targets. What does tell the top-level
// document apart: the web process extension sees its request, before it is
// sent (marked "Sec-Fetch-Dest: document", or, for URLs that get no such
// header, as the request for the page's URI), and stops one the navigation
// rule refuses; redirected requests carry the same header at decide-policy; and
// responses say is_main_frame_main_resource. So the top-level document is
// decided when the extension stops its request, at each redirect step, at its
// response, and at a failed load the engine cannot show (mailto:, tel:);
// frames and same-document navigations never reach the handler.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform::gtk {

enum class Verdict { Proceed, Cancel };

class NavigationGate {
 public:
  // true lets the navigation go on; false cancels it (the handler has then
  // done whatever a refusal entails, such as opening the URL elsewhere).
  using Handler = std::function<bool(std::string_view target)>;

  explicit NavigationGate(Handler handler) : handler_(std::move(handler)) {}

  // A navigation action of any frame. fetchDestination is the request's
  // Sec-Fetch-Dest header when it has one.
  [[nodiscard]] Verdict navigationAction(std::string_view target, bool isRedirect,
                                         std::optional<std::string_view> fetchDestination);

  // The web process extension stopped a top-level request to this target
  // before it was sent; the handler does what a refusal entails. Should the
  // handler allow it after all, the request is gone nonetheless.
  void requestStopped(std::string_view target);

  // The response of the top-level frame's main resource.
  [[nodiscard]] Verdict mainFrameResponse(std::string_view uri);

  // A failed top-level load; cancelled when the engine or a refusal stopped
  // it. true means the navigation was refused, so the engine must not show
  // an error page for it.
  [[nodiscard]] bool mainFrameLoadFailed(std::string_view uri, bool cancelled);

 private:
  struct Decision {
    std::string target;
    bool allowed;
  };
  bool decide(std::string_view target);

  Handler handler_;
  // Allowed at a redirect step, its response not yet seen.
  std::optional<Decision> awaitingResponse_;
  // The last decision that ended a navigation's deciding (refused redirect or
  // a response), so the load failure that follows a refusal is recognised.
  std::optional<Decision> settled_;
};

}  // namespace qm::platform::gtk
