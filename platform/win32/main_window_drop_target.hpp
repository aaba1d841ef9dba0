// The host's drop target: files dragged onto the window show the copy
// cursor, and a drop hands their paths to the host instead of the page.
#pragma once

// clang-format off
#include <windows.h>
#include <ole2.h>
// clang-format on

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace qm::platform::win32 {

struct FileDrop {
  std::vector<std::string> paths;  // UTF-8
  POINT position{};                // client coordinates of the window
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DropTarget final : public IDropTarget {
 public:
  DropTarget(HWND window, std::function<void(FileDrop)> onDrop);
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  ~DropTarget() = default;

  std::atomic<ULONG> references_{1};
  HWND window_;
  std::function<void(FileDrop)> onDrop_;
  bool carriesFiles_ = false;
};
#pragma GCC diagnostic pop

// The paths of a CF_HDROP data object; empty when it carries no files.
[[nodiscard]] std::vector<std::string> droppedFilePaths(IDataObject* data);

}  // namespace qm::platform::win32
