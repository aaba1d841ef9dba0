// IUnknown for the COM objects we make: a reference count that deletes the
// object at zero, and QueryInterface for IUnknown and one interface chain,
// the most derived interface first, then the ones it extends.
#pragma once

// clang-format off
#include <windows.h>
#include <unknwn.h>
// clang-format on

#include <atomic>

namespace qm::platform::webview2 {

#pragma GCC diagnostic push
// The virtual destructor comes after the interface's own slots, so callers
// that know only the interface see the layout they expect.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Most, typename... Bases>
class ComObject : public Most {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    const bool known =
        IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Most::iid) || (IsEqualIID(riid, Bases::iid) || ...);
    if (!known) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<Most*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  // Only Release ends an object.
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

}  // namespace qm::platform::webview2
