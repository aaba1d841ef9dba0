// The single-instance lock on Windows: a named mutex in the session's
// namespace, and a hidden top-level window that receives WM_COPYDATA.
#include "instance/instance_lock_platform.hpp"

#include <windows.h>

#include <memory>
#include <string>

#include "platform/win32_common/handles.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::instance {

namespace {

constexpr ULONG_PTR handoffMarker = 1542;
// Long enough for a busy first instance to bring its window forward.
constexpr UINT handoffTimeoutMs = 10000;
// WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT
constexpr DWORD handoffWindowExStyle = 0x080800A0;
// WS_POPUP | WS_VISIBLE, set after creation so ShowWindow is never needed.
constexpr LONG_PTR handoffWindowStyle = static_cast<LONG_PTR>(0x90000000u);

using platform::win32::UniqueHandle;
using platform::win32::UniqueWindow;

// The hand-off record: the window owns it from WM_CREATE to WM_DESTROY.
using HandoffRecord = PayloadReceiver;

LRESULT CALLBACK handoffWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_DESTROY: delete reinterpret_cast<HandoffRecord*>(SetWindowLongPtrW(window, GWLP_USERDATA, 0)); return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data == nullptr || data->dwData != handoffMarker) return 1;
      const auto* record = reinterpret_cast<const HandoffRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (record == nullptr) return 1;
      const auto* bytes = static_cast<const std::uint8_t*>(data->lpData);
      (*record)(std::span<const std::uint8_t>(bytes, bytes == nullptr ? 0 : data->cbData));
      return 1;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

class WindowTarget final : public HandoffTarget {
 public:
  explicit WindowTarget(HWND window) : window_(window) {}

  void send(std::span<const std::uint8_t> payload) override {
    // We are the process the user just started, so we may bring a window to
    // the foreground; the running instance, a background process, may not.
    // Passing that right on lets its SetForegroundWindow succeed instead of
    // falling back to the simulated Alt press (AllowSetForegroundWindow,
    // which only a process that may set the foreground itself can grant).
    DWORD processId = 0;
    if (GetWindowThreadProcessId(window_, &processId) != 0 && processId != 0) AllowSetForegroundWindow(processId);
    COPYDATASTRUCT data{};
    data.dwData = handoffMarker;
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = const_cast<std::uint8_t*>(payload.data());
    // Waits until the running instance's main thread has handled it, but
    // not for a hung one: the system gives up at once on a window that has
    // not answered messages for 5 s, and we give up after handoffTimeoutMs.
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, handoffTimeoutMs,
                        &answer);
  }

 private:
  HWND window_;  // another process's window: found, not owned
};

class Win32InstanceLock final : public InstanceLockPlatform {
 public:
  explicit Win32InstanceLock(std::string_view identifier)
      : mutexName_(platform::win32::toWide(std::string(identifier) + "-sim")),
        className_(platform::win32::toWide(std::string(identifier) + "-sic")),
        title_(platform::win32::toWide(std::string(identifier) + "-siw")) {}

  LockOutcome acquireLock() override {
    SetLastError(ERROR_SUCCESS);
    mutex_.reset(CreateMutexW(nullptr, TRUE, mutexName_.c_str()));
    if (GetLastError() == ERROR_ALREADY_EXISTS) return LockOutcome::Second;
    // Any other failure counts as a first instance too; its null handle is
    // kept and released like a real one.
    lockStored_ = true;
    return LockOutcome::First;
  }

  std::unique_ptr<HandoffTarget> findRunningInstance() override {
    HWND window = FindWindowW(className_.c_str(), title_.c_str());
    if (window == nullptr) return nullptr;
    return std::make_unique<WindowTarget>(window);
  }

  void openReceiver(PayloadReceiver receiver) override {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.lpfnWndProc = handoffWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = className_.c_str();
    // Fails harmlessly when an earlier receiver of this process registered it.
    RegisterClassExW(&windowClass);
    auto record = std::make_unique<HandoffRecord>(std::move(receiver));
    HWND window = CreateWindowExW(handoffWindowExStyle, className_.c_str(), title_.c_str(), 0, 0, 0, 0, 0, nullptr,
                                  nullptr, module, record.get());
    // Our WM_CREATE never refuses, so a failed creation never reached it and
    // the record is still ours.
    if (window == nullptr) return;
    record.release();
    SetWindowLongPtrW(window, GWL_STYLE, handoffWindowStyle);
    window_.reset(window);
  }

  void releaseLock() override {
    if (!lockStored_) return;
    lockStored_ = false;
    HANDLE mutex = mutex_.release();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }

  // WM_DESTROY frees the hand-off record.
  void closeReceiver() override { window_.reset(); }

 private:
  std::wstring mutexName_;
  std::wstring className_;
  std::wstring title_;
  // A second instance keeps its handle to the other process's mutex, unused,
  // until it ends.
  UniqueHandle mutex_;
  bool lockStored_ = false;
  UniqueWindow window_;
};

}  // namespace

std::unique_ptr<InstanceLockPlatform> createInstanceLockPlatform(std::string_view identifier,
                                                                 shell::WindowHost& /*host*/) {
  // The window procedure already runs on the main thread, inside its loop.
  return std::make_unique<Win32InstanceLock>(identifier);
}

}  // namespace qm::instance
