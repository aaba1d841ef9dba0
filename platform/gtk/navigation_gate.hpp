// Decides when a WebKitGTK navigation reaches the window's navigation handler.
//
// WebKitGTK asks decide-policy for the navigations of every frame and does
// not say which frame a navigation targets. What does tell the top-level
// document apart: the web process extension sees its request, before it is
// sent (marked "Sec-Fetch-Dest: document", or, for URLs that get no such
// header, as the request for the page's URI), and stops one the navigation
// rule refuses; a redirect step says "Sec-Fetch-Dest: document" at
// decide-policy when its target is potentially trustworthy; responses say
// is_main_frame_main_resource; and only the main frame's loads fail through
// load-failed. So the top-level document is decided when the extension stops
// its request, at a redirect step that says it is the document's, at its
// response, and at a failed load the engine cannot show (mailto:, tel:);
// frames and same-document navigations never reach the handler.
//
// A redirect step without the header is any frame's: WebKit sends none to a
// target that is not potentially trustworthy (plain http to another host),
// whichever frame asks. Such a step to a target that would leave the window
// is cancelled unasked, and reaches the handler only when the main frame's
// load then fails at that target: that failure is what shows the step was
// the top-level document's. A frame's cancelled step ends there.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform::gtk {

enum class Verdict { Proceed, Cancel };

class NavigationGate {
 public:
  // true lets the navigation go on; false cancels it (the handler has then
  // done whatever a refusal entails, such as opening the URL elsewhere).
  using Handler = std::function<bool(std::string_view target)>;

  // serviceHosts are the hosts a top-level navigation may reach without
  // leaving the window (the navigation rule's); empty leaves every target
  // to the handler.
  NavigationGate(Handler handler, std::vector<std::string> serviceHosts)
      : handler_(std::move(handler)), hosts_(std::move(serviceHosts)) {}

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
  [[nodiscard]] bool staysInWindow(std::string_view target) const;

  Handler handler_;
  std::vector<std::string> hosts_;
  // Allowed at a redirect step, its response not yet seen.
  std::optional<Decision> awaitingResponse_;
  // The last decision that ended a navigation's deciding (refused redirect or
  // a response), so the load failure that follows a refusal is recognised.
  std::optional<Decision> settled_;
  // Redirect targets cancelled without knowing the frame, newest last; only
  // the last few are kept, as a frame can redirect without end.
  std::deque<std::string> unattributed_;
};

}  // namespace qm::platform::gtk
