#pragma once

namespace qm::shell {

// What the event loop delivers to the shell. Window and web view events are
// delivered as WindowEvent; nothing in this program acts on them.
enum class LoopEvent { Ready, ExitRequested, Exit, WindowEvent };

}  // namespace qm::shell
