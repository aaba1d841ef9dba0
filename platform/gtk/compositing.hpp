// Where the web view composites its page: on the CPU, or as the engine
// chooses (on the GPU where there is one).
//
// CPU compositing keeps a GL context, its tiles and the GL driver's buffers
// out of the web process, which saves memory for nothing the page can see
// when GL itself runs on the CPU. With a real GPU it would give up smooth
// scrolling and video, so it is chosen only where GL is a software renderer
// or there is no GL at all.
#pragma once

#include <optional>
#include <string_view>

namespace qm::platform::gtk {

enum class Compositing {
  Cpu,
  EngineDefault,
};

// `glRenderer` names what would draw GL for the session's display: the
// renderer string, or the driver's or vendor's name where that is all the
// system gives; nothing when there is no GL at all.
[[nodiscard]] Compositing compositingFor(std::optional<std::string_view> glRenderer);

[[nodiscard]] std::string_view compositingName(Compositing compositing);

}  // namespace qm::platform::gtk
