#include "platform/gtk/engine_environment.hpp"

#include "platform/gtk/gl_renderer.hpp"
#include "platform/posix/process_environment.hpp"

namespace qm::platform::gtk {

void prepareEngineEnvironment() {
  if (gpuDevicePresent()) return;
  posix::setForOwnLibraries("GDK_GL", "disable");
  posix::setForOwnLibraries("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  posix::setForOwnLibraries("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
}

}  // namespace qm::platform::gtk
