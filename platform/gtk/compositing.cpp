#include "platform/gtk/compositing.hpp"

#include <array>
#include <string>

#include "text/ascii.hpp"

namespace qm::platform::gtk {

namespace {

// The renderers that run GL on the CPU, as they name themselves: Mesa's
// llvmpipe and softpipe (also beneath zink on lavapipe), Mesa's swrast and
// kms_swrast drivers and the classic "Software Rasterizer", Google's
// SwiftShader, and WSL's D3D12 over "Microsoft Basic Render Driver" (WARP).
constexpr std::array softwareRenderers{
    std::string_view{"llvmpipe"},    std::string_view{"softpipe"},
    std::string_view{"swrast"},      std::string_view{"software rasterizer"},
    std::string_view{"swiftshader"}, std::string_view{"basic render driver"},
};

}  // namespace

Compositing compositingFor(std::optional<std::string_view> glRenderer) {
  if (!glRenderer || glRenderer->empty()) return Compositing::Cpu;
  const std::string renderer = text::asciiLower(*glRenderer);
  for (std::string_view software : softwareRenderers) {
    if (renderer.find(software) != std::string::npos) return Compositing::Cpu;
  }
  return Compositing::EngineDefault;
}

std::string_view compositingName(Compositing compositing) {
  return compositing == Compositing::Cpu ? "cpu" : "engine default";
}

}  // namespace qm::platform::gtk
