/*
 * Accepts files dragged onto a window and hands their paths to a callback. OLE calls DragEnter
 * first, which checks once for a file list and remembers the answer; DragOver repeats it as the
 * drop effect, and DragLeave or Drop clears it. Drop reads the paths afresh and calls onDrop_ only
 * when it got at least one.
 */
#include "platform/win32/main_window_drop_target.hpp"

#include <shellapi.h>

#include "platform/win32_common/text.hpp"

namespace qm::platform::win32 {

namespace {

FORMATETC fileListFormat() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

bool carriesFiles(IDataObject* data) {
  FORMATETC format = fileListFormat();
  return data != nullptr && data->QueryGetData(&format) == S_OK;
}

}  // namespace

std::vector<std::string> droppedFilePaths(IDataObject* data) {
  std::vector<std::string> paths;
  if (data == nullptr) return paths;
  FORMATETC format = fileListFormat();
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      // The reported length leaves out the terminating null, but the copy writes one: a path of 10
      // characters needs a buffer of 11, and the resize cuts it back to 10.
      std::wstring path(length + 1, L'\0');
      const UINT copied = DragQueryFileW(drop, i, path.data(), length + 1);
      path.resize(copied);
      paths.push_back(toUtf8(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

DropTarget::DropTarget(HWND window, std::function<void(FileDrop)> onDrop)
    : window_(window), onDrop_(std::move(onDrop)) {}

HRESULT DropTarget::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DropTarget::AddRef() { return ++references_; }

ULONG DropTarget::Release() {
  // Kept in a local because references_ is gone once the object deletes itself.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT DropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  // Remembered because DragOver is not given the data object.
  carriesFiles_ = carriesFiles(data);
  if (effect != nullptr) *effect = carriesFiles_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT DropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (effect != nullptr) *effect = carriesFiles_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT DropTarget::DragLeave() {
  carriesFiles_ = false;
  return S_OK;
}

HRESULT DropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
  carriesFiles_ = false;
  FileDrop drop;
  drop.paths = droppedFilePaths(data);
  if (effect != nullptr) *effect = drop.paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
  if (drop.paths.empty()) return S_OK;
  drop.position = POINT{point.x, point.y};
  // OLE reports the point in screen coordinates; the callback gets it relative to the window's
  // client area.
  ScreenToClient(window_, &drop.position);
  if (onDrop_) onDrop_(std::move(drop));
  return S_OK;
}

}  // namespace qm::platform::win32
