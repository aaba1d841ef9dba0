/*
 * Checks the two window activation helpers against real windows on the desktop, reading the result
 * back from the system. Each test first puts its windows into a known state, and each window is
 * destroyed when its owner goes out of scope.
 */
#include "platform/win32/window_activation.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qm::platform::win32 {
namespace {

struct WindowDestroyer {
  void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<HWND__, WindowDestroyer>;

// A negative show value skips ShowWindow and leaves the window hidden, as the style does not
// include WS_VISIBLE.
UniqueWindow makeWindow(int show) {
  // A class name can be registered only once per process, so the static keeps the atom for later
  // calls.
  static const ATOM windowClass = [] {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = DefWindowProcW;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"QmActivationTest";
    return RegisterClassExW(&description);
  }();
  HWND window = CreateWindowExW(0, MAKEINTATOM(windowClass), L"activation", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (show >= 0) ShowWindow(window, show);
  return UniqueWindow(window);
}

TEST(WindowActivation, FocusBringsAVisibleWindowToTheForeground) {
  auto front = makeWindow(SW_SHOW);
  auto back = makeWindow(SW_SHOW);
  // Windows may refuse this request; without a known foreground window the final check would prove
  // nothing.
  ASSERT_TRUE(SetForegroundWindow(front.get()));
  focusWindow(back.get());
  EXPECT_EQ(GetForegroundWindow(), back.get());
}

TEST(WindowActivation, FocusLeavesHiddenAndMinimisedWindowsAlone) {
  auto front = makeWindow(SW_SHOW);
  auto hidden = makeWindow(-1);
  // Shown minimised without being activated, so it does not become the foreground window.
  auto minimised = makeWindow(SW_SHOWMINNOACTIVE);
  ASSERT_TRUE(SetForegroundWindow(front.get()));
  focusWindow(hidden.get());
  focusWindow(minimised.get());
  EXPECT_EQ(GetForegroundWindow(), front.get());
  EXPECT_FALSE(IsWindowVisible(hidden.get()));
  EXPECT_TRUE(IsIconic(minimised.get()));
}

TEST(WindowActivation, UnminimiseRestoresOnlyMinimisedWindows) {
  auto minimised = makeWindow(SW_SHOWMINNOACTIVE);
  auto maximised = makeWindow(SW_SHOWMAXIMIZED);
  ASSERT_TRUE(IsIconic(minimised.get()));
  ASSERT_TRUE(IsZoomed(maximised.get()));
  unminimiseWindow(minimised.get());
  unminimiseWindow(maximised.get());
  EXPECT_FALSE(IsIconic(minimised.get()));
  EXPECT_TRUE(IsZoomed(maximised.get())) << "a maximised window keeps its size";
}

}  // namespace
}  // namespace qm::platform::win32
