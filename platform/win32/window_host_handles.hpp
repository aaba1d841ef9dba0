// Owners of the GDI and user-interface handles the window host keeps.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "platform/win32_common/handles.hpp"

namespace qm::platform::win32 {

struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

}  // namespace qm::platform::win32
