#include "platform/gtk/gl_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace qm::platform::gtk {

namespace {

// GL's renderer string; from the context's library, which EGL hands out for
// core GL entry points too (EGL_KHR_get_all_proc_addresses, EGL 1.5).
constexpr unsigned int glRendererName = 0x1F01;  // GL_RENDERER
using GetGlString = const unsigned char* (*)(unsigned int);

bool hasExtension(EGLDisplay display, std::string_view name) {
  const char* list = eglQueryString(display, EGL_EXTENSIONS);
  if (list == nullptr) return false;
  for (std::string_view rest(list); !rest.empty();) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::optional<std::string> text(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// GL_RENDERER of a GLES context without a surface, torn down again.
std::optional<std::string> contextRenderer(EGLDisplay display) {
  const auto getString = reinterpret_cast<GetGlString>(eglGetProcAddress("glGetString"));
  if (getString == nullptr || !hasExtension(display, "EGL_KHR_surfaceless_context") ||
      !hasExtension(display, "EGL_KHR_no_config_context") || eglBindAPI(EGL_OPENGL_ES_API) == EGL_FALSE) {
    return std::nullopt;
  }
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return std::nullopt;
  std::optional<std::string> renderer;
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_FALSE) {
    renderer = text(reinterpret_cast<const char*>(getString(glRendererName)));
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display, context);
  return renderer;
}

// The EGL platform of GDK's window system; 0 for one EGL has none for.
EGLenum eglPlatform(GdkDisplay* display) {
  if (GDK_IS_X11_DISPLAY(display)) return EGL_PLATFORM_X11_KHR;
  if (GDK_IS_WAYLAND_DISPLAY(display)) return EGL_PLATFORM_WAYLAND_KHR;
  return 0;
}

std::optional<std::string> eglRenderer(EGLenum platform) {
  if (platform == 0 || !hasExtension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) return std::nullopt;
  const auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) return std::nullopt;
  // The default native display: EGL opens a connection of its own to the
  // display the session names, so GDK's connection stays the main thread's.
  EGLDisplay display = getPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(display, &major, &minor) == EGL_FALSE) return std::nullopt;
  std::optional<std::string> renderer;
  if (hasExtension(display, "EGL_MESA_query_driver")) {
    const auto driverName =
        reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
    if (driverName != nullptr) renderer = text(driverName(display));
  }
  if (!renderer) renderer = contextRenderer(display);
  if (!renderer) renderer = text(eglQueryString(display, EGL_VENDOR));
  eglTerminate(display);
  return renderer;
}

}  // namespace

bool gpuDevicePresent() {
  if (access("/dev/nvidiactl", F_OK) == 0) return true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") || name.starts_with("card")) return true;
  }
  return false;
}

std::optional<std::string> askEglForRenderer(GdkDisplay* display) { return eglRenderer(eglPlatform(display)); }

struct GlRendererProbe::Shared {
  std::mutex mutex;
  std::condition_variable answeredNow;
  std::optional<std::optional<std::string>> answer;

  void give(std::optional<std::string> renderer) {
    {
      std::lock_guard lock(mutex);
      answer = std::move(renderer);
    }
    answeredNow.notify_all();
  }
};

GlRendererProbe GlRendererProbe::start(Ask ask) {
  auto shared = std::make_shared<Shared>();
  try {
    // Detached, unlike std::async, whose future would wait for a hung
    // driver when it goes; the thread holds the state it answers into.
    std::thread([shared, ask = std::move(ask)] { shared->give(ask()); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the answer is found here, later but the same.
    shared->give(ask());
  }
  return GlRendererProbe(std::move(shared));
}

GlRendererProbe GlRendererProbe::answered(std::optional<std::string> renderer) {
  auto shared = std::make_shared<Shared>();
  shared->give(std::move(renderer));
  return GlRendererProbe(std::move(shared));
}

std::expected<std::optional<std::string>, GlProbeLate> GlRendererProbe::answerWithin(
    std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->answeredNow.wait_for(lock, limit, [&] { return shared_->answer.has_value(); })) {
    return std::unexpected(GlProbeLate{limit});
  }
  return *shared_->answer;
}

GlRendererProbe findGlRenderer(GdkDisplay* display) {
  if (!gpuDevicePresent()) return GlRendererProbe::answered(std::nullopt);
  const EGLenum platform = eglPlatform(display);
  return GlRendererProbe::start([platform] { return eglRenderer(platform); });
}

}  // namespace qm::platform::gtk
