#include "platform/gtk/engine_environment.hpp"

#include "platform/gtk/gl_renderer.hpp"
#include "platform/posix/process_environment.hpp"

namespace qm::platform::gtk {

std::vector<EnvironmentSetting> engineEnvironment(bool gpuDevice) {
  if (gpuDevice) return {};
  return {{"GDK_GL", "disable"},
          {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
          {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"}};
}

void prepareEngineEnvironment() {
  for (const auto& setting : engineEnvironment(gpuDevicePresent())) {
    posix::setForOwnLibraries(setting.name, setting.value);
  }
}

}  // namespace qm::platform::gtk
