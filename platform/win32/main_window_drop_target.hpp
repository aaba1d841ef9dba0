// The host's drop target on the top-level window: files dragged onto the
// frame show the copy cursor, and a drop hands their paths to the host. The
// page's own drops come through the web view (see webview2/web_view.hpp).
#pragma once

// clang-format off
#include <windows.h>
#include <ole2.h>
// clang-format on

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32_common/file_drop.hpp"

namespace qm::platform::win32 {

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
