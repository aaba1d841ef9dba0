// The system's notification that a network address was added or removed
// (NotifyAddrChange), passed on as a message to a window of the caller's
// thread.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <expected>
#include <memory>
#include <string>

namespace qm::platform::webview2 {

class AddressChangeWatch {
 public:
  // Posts `message` to `window` at the next change. The window's thread
  // calls rearm() when it has taken the message, to hear of the next one.
  [[nodiscard]] static std::expected<std::unique_ptr<AddressChangeWatch>, std::string> start(HWND window, UINT message);
  AddressChangeWatch(const AddressChangeWatch&) = delete;
  AddressChangeWatch& operator=(const AddressChangeWatch&) = delete;
  ~AddressChangeWatch();

  [[nodiscard]] std::expected<void, std::string> rearm();

 private:
  AddressChangeWatch(HWND window, UINT message) : window_(window), message_(message) {}
  static void CALLBACK signalled(void* self, BOOLEAN timedOut);

  HWND window_;
  UINT message_;
  HANDLE event_ = nullptr;  // signalled when the request completes
  HANDLE wait_ = nullptr;   // the thread pool's wait on event_
  OVERLAPPED overlapped_{};
};

}  // namespace qm::platform::webview2
