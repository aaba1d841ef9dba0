#include "platform/win32/icon.hpp"

#include <cstddef>
#include <cstdint>

#include "platform/win32_common/text.hpp"

namespace qm::platform::win32 {

std::expected<UniqueIcon, std::string> createIcon(const shell::WindowIcon& icon) {
  if (icon.width <= 0 || icon.height <= 0) return std::unexpected("the icon has no pixels");
  const auto pixels = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
  if (icon.rgba.size() != pixels * 4) return std::unexpected("the icon's pixel data does not match its size");

  // A 32-bpp DIB with a negative height is top-down, like the RGBA rows;
  // its pixels are stored as B, G, R, A.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = icon.width;
  info.bmiHeader.biHeight = -icon.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap color(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || bits == nullptr) return std::unexpected("cannot create the icon bitmap: " + errorText(GetLastError()));
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels; ++i) {
    out[i * 4 + 0] = icon.rgba[i * 4 + 2];
    out[i * 4 + 1] = icon.rgba[i * 4 + 1];
    out[i * 4 + 2] = icon.rgba[i * 4 + 0];
    out[i * 4 + 3] = icon.rgba[i * 4 + 3];
  }
  // With an alpha channel the mask is ignored, but it must exist.
  UniqueBitmap mask(CreateBitmap(icon.width, icon.height, 1, 1, nullptr));
  if (!mask) return std::unexpected("cannot create the icon mask: " + errorText(GetLastError()));

  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmMask = static_cast<HBITMAP>(mask.get());
  parts.hbmColor = static_cast<HBITMAP>(color.get());
  UniqueIcon result(CreateIconIndirect(&parts));
  if (!result) return std::unexpected("cannot create the icon: " + errorText(GetLastError()));
  return result;
}

}  // namespace qm::platform::win32
