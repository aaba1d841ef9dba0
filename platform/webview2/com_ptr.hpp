// Owning COM pointer: one reference, released when the owner ends.
#pragma once

// clang-format off
#include <windows.h>
#include <unknwn.h>
// clang-format on

#include <utility>

namespace qm::platform::webview2 {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already holds.
  [[nodiscard]] static ComPtr adopt(T* ptr) {
    ComPtr owned;
    owned.ptr_ = ptr;
    return owned;
  }
  // Adds a reference of its own.
  [[nodiscard]] static ComPtr share(T* ptr) {
    if (ptr != nullptr) ptr->AddRef();
    return adopt(ptr);
  }

  void reset() {
    if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
  }
  // For out-parameters: releases what is held and hands out the slot.
  [[nodiscard]] T** put() {
    reset();
    return &ptr_;
  }
  [[nodiscard]] T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // QueryInterface for an interface that declares its IID as `iid`.
  template <typename U>
  [[nodiscard]] ComPtr<U> query() const {
    ComPtr<U> out;
    if (ptr_ != nullptr) {
      void* raw = nullptr;
      if (SUCCEEDED(ptr_->QueryInterface(U::iid, &raw))) out = ComPtr<U>::adopt(static_cast<U*>(raw));
    }
    return out;
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace qm::platform::webview2
