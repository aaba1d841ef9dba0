// What would draw GL for the session's display: found off the main thread,
// while start-up goes on, to choose the web view's compositing
// (platform/gtk/compositing.hpp).
#pragma once

#include <gdk/gdk.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qm::platform::gtk {

// Whether the machine has a GPU device node (/dev/dri/renderD*,
// /dev/dri/card*, /dev/nvidiactl); without one no hardware GL can exist.
[[nodiscard]] bool gpuDevicePresent();

// The probe gave no answer within the time it was given.
struct GlProbeLate {
  std::chrono::milliseconds waited;
};

// An answer to "which GL renderer?" that is being found on a thread of its
// own. A GL driver can hang while it loads or talks to the device; whoever
// waits for the answer waits only so long, and the thread is left behind to
// end by itself (its answer then goes nowhere). Copies share the answer.
class GlRendererProbe {
 public:
  using Ask = std::function<std::optional<std::string>()>;

  // Runs ask on a thread of its own; on the calling thread when no thread
  // can be started.
  [[nodiscard]] static GlRendererProbe start(Ask ask);
  // An answer known already.
  [[nodiscard]] static GlRendererProbe answered(std::optional<std::string> renderer);

  // The renderer (nothing: no GL at all), waiting for it at most `limit`.
  [[nodiscard]] std::expected<std::optional<std::string>, GlProbeLate> answerWithin(
      std::chrono::milliseconds limit) const;

 private:
  struct Shared;
  explicit GlRendererProbe(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// The GL renderer of the display, as compositingFor() takes it. Without a GPU
// device node the answer is there at once: nothing. Otherwise EGL is asked
// on a thread of its own, over a connection to the display of its own
// (loading a GL driver takes tens of milliseconds), which lets the display go
// again once it has the answer.
[[nodiscard]] GlRendererProbe findGlRenderer(GdkDisplay* display);

// The EGL part of findGlRenderer, on the calling thread: the driver's name
// where EGL gives it (EGL_MESA_query_driver), else the GL_RENDERER string of a
// surfaceless context, else EGL's vendor; nothing when EGL cannot be
// initialised for the display's window system.
[[nodiscard]] std::optional<std::string> askEglForRenderer(GdkDisplay* display);

}  // namespace qm::platform::gtk
