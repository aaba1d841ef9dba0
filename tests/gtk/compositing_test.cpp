// CPU compositing only where GL itself runs on the CPU or is missing.
#include "platform/gtk/compositing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qm::platform::gtk {
namespace {

TEST(CompositingFor, SoftwareOrMissingGlCompositesOnTheCpu) {
  struct Case {
    std::optional<std::string_view> renderer;
    Compositing expected;
  };
  const Case cases[] = {
      // No GL at all, or nothing said about it.
      {std::nullopt, Compositing::Cpu},
      {"", Compositing::Cpu},
      // Renderer strings of software GL, and the driver names EGL gives
      // for them.
      {"llvmpipe (LLVM 15.0.6, 256 bits)", Compositing::Cpu},
      {"softpipe", Compositing::Cpu},
      {"swrast", Compositing::Cpu},
      {"kms_swrast", Compositing::Cpu},
      {"Software Rasterizer", Compositing::Cpu},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", Compositing::Cpu},
      {"Google SwiftShader", Compositing::Cpu},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", Compositing::Cpu},
      {"D3D12 (Microsoft Basic Render Driver)", Compositing::Cpu},
      {"LLVMPIPE", Compositing::Cpu},
      // GPUs, named by renderer, driver or vendor.
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Compositing::EngineDefault},
      {"iris", Compositing::EngineDefault},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", Compositing::EngineDefault},
      {"radeonsi", Compositing::EngineDefault},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", Compositing::EngineDefault},
      {"NVIDIA", Compositing::EngineDefault},
      {"virgl (Intel(R) UHD Graphics 620 (KBL GT2))", Compositing::EngineDefault},
      {"D3D12 (NVIDIA GeForce RTX 3060)", Compositing::EngineDefault},
  };
  for (const auto& [renderer, expected] : cases) {
    SCOPED_TRACE(renderer ? *renderer : "no GL");
    EXPECT_EQ(compositingFor(renderer), expected);
  }
}

}  // namespace
}  // namespace qm::platform::gtk
