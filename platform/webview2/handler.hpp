// COM objects for WebView2's completion and event handler interfaces, made
// from a callable. Each handler interface has exactly one method, Invoke.
#pragma once

#include <functional>
#include <utility>

#include "platform/webview2/com_object.hpp"
#include "platform/webview2/com_ptr.hpp"

namespace qm::platform::webview2 {

template <typename Interface, typename Invoke>
class Handler;

template <typename Interface, typename... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public ComObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

 private:
  std::function<HRESULT(Args...)> body_;
};

template <typename Interface, typename Body>
[[nodiscard]] ComPtr<Interface> makeHandler(Body body) {
  using H = Handler<Interface, decltype(&Interface::Invoke)>;
  return ComPtr<Interface>::adopt(new H(std::move(body)));
}

}  // namespace qm::platform::webview2
