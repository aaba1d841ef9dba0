#include "platform/webview2/address_change_watch.hpp"

#include <iphlpapi.h>

#include "platform/win32_common/text.hpp"

namespace qm::platform::webview2 {

std::expected<std::unique_ptr<AddressChangeWatch>, std::string> AddressChangeWatch::start(HWND window, UINT message) {
  std::unique_ptr<AddressChangeWatch> watch(new AddressChangeWatch(window, message));
  // Auto-reset: each completed request wakes the wait once.
  watch->event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (watch->event_ == nullptr) return std::unexpected("cannot create an event: " + win32::errorText(GetLastError()));
  if (auto armed = watch->rearm(); !armed) return std::unexpected(armed.error());
  // The callback runs on a thread of the pool and only posts the message;
  // the request is made again on the window's thread, which outlives it.
  if (RegisterWaitForSingleObject(&watch->wait_, watch->event_, &AddressChangeWatch::signalled, watch.get(), INFINITE,
                                  WT_EXECUTEDEFAULT) == FALSE) {
    watch->wait_ = nullptr;
    return std::unexpected("cannot wait for address changes: " + win32::errorText(GetLastError()));
  }
  return watch;
}

AddressChangeWatch::~AddressChangeWatch() {
  // INVALID_HANDLE_VALUE: returns once a callback under way has finished.
  if (wait_ != nullptr) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  // The system writes into overlapped_ until the request ends.
  if (event_ != nullptr && !HasOverlappedIoCompleted(&overlapped_) && CancelIPChangeNotify(&overlapped_) != FALSE) {
    WaitForSingleObject(event_, 1000);
  }
  if (event_ != nullptr) CloseHandle(event_);
}

std::expected<void, std::string> AddressChangeWatch::rearm() {
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = event_;
  HANDLE unused = nullptr;
  const DWORD result = NotifyAddrChange(&unused, &overlapped_);
  if (result != ERROR_IO_PENDING && result != NO_ERROR) {
    return std::unexpected("cannot ask for address changes: " + win32::errorText(result));
  }
  return {};
}

void CALLBACK AddressChangeWatch::signalled(void* self, BOOLEAN) {
  auto* watch = static_cast<AddressChangeWatch*>(self);
  PostMessageW(watch->window_, watch->message_, 0, 0);
}

}  // namespace qm::platform::webview2
