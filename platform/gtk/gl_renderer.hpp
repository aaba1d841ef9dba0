// What would draw GL for the session's display: found off the main thread,
// while start-up goes on, to choose the web view's compositing
// (platform/gtk/compositing.hpp).
#pragma once

#include <gdk/gdk.h>

#include <future>
#include <optional>
#include <string>

namespace qm::platform::gtk {

// Whether the machine has a GPU device node (/dev/dri/renderD*,
// /dev/dri/card*, /dev/nvidiactl); without one no hardware GL can exist.
[[nodiscard]] bool gpuDevicePresent();

// The GL renderer of the display, as compositingFor() takes it; nothing
// when there is none. Without a GPU device node the answer is ready at once;
// otherwise EGL is asked on a thread of its own, over a connection to the
// display of its own (loading a GL driver takes tens of milliseconds), and
// has let the display go again when the answer is ready.
[[nodiscard]] std::shared_future<std::optional<std::string>> findGlRenderer(GdkDisplay* display);

// The EGL part of findGlRenderer, on the calling thread: the driver's name
// where EGL gives it (EGL_MESA_query_driver), else the GL_RENDERER string of a
// surfaceless context, else EGL's vendor; nothing when EGL cannot be
// initialised for the display's window system.
[[nodiscard]] std::optional<std::string> askEglForRenderer(GdkDisplay* display);

}  // namespace qm::platform::gtk
