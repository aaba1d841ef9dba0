// COM objects for WebView2's completion and event handler interfaces, made
// from a callable. Each handler interface has exactly one method, Invoke.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "platform/webview2/com_ptr.hpp"

namespace qm::webview2 {

template <typename Interface, typename Invoke>
class Handler;

#pragma GCC diagnostic push
// COM objects are destroyed through Release, never through a base pointer.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Interface::iid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

 private:
  ~Handler() = default;
  std::atomic<ULONG> references_{1};
  std::function<HRESULT(Args...)> body_;
};
#pragma GCC diagnostic pop

template <typename Interface, typename Body>
[[nodiscard]] ComPtr<Interface> makeHandler(Body body) {
  using H = Handler<Interface, decltype(&Interface::Invoke)>;
  return ComPtr<Interface>::adopt(new H(std::move(body)));
}

}  // namespace qm::webview2
