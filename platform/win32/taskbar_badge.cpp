#include "platform/win32/taskbar_badge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/win32/icon.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::platform::win32 {
namespace {

// The overlay's size at 96 dpi, as ITaskbarList3::SetOverlayIcon asks.
constexpr int overlaySide = 16;
constexpr std::uint8_t discRed = 0xC4, discGreen = 0x2B, discBlue = 0x1C;

struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;

// Puts an object in a device context for one scope, and the previous back.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() { SelectObject(dc_, previous_); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// How much of each pixel the label covers, 0 to 255: GDI draws it white on
// black in grey-scale anti-aliasing, so any colour channel is the coverage.
std::expected<std::vector<std::uint8_t>, std::string> labelCoverage(const std::wstring& label, int side) {
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
  if (label.empty()) return coverage;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap canvas(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!canvas || bits == nullptr)
    return std::unexpected("cannot create the badge bitmap: " + errorText(GetLastError()));
  UniqueDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return std::unexpected("cannot create the badge drawing context: " + errorText(GetLastError()));
  // Three characters ("99+") take a smaller face than one or two.
  const int height = label.size() > 2 ? side * 9 / 16 : side * 12 / 16;
  UniqueFont font(CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
  if (!font) return std::unexpected("cannot create the badge font: " + errorText(GetLastError()));
  {
    const Selection bitmap(dc.get(), canvas.get());
    const Selection face(dc.get(), font.get());
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), RGB(255, 255, 255));
    RECT box{0, 0, side, side};
    DrawTextW(dc.get(), label.c_str(), static_cast<int>(label.size()), &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    GdiFlush();
  }
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = pixels[i * 4 + 2];
  return coverage;
}

}  // namespace

webview2::ComPtr<ITaskbarList3> systemTaskbar() {
  webview2::ComPtr<ITaskbarList3> taskbar;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(taskbar.put())))) {
    return {};
  }
  return taskbar;
}

UINT taskbarButtonCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

std::expected<UniqueIcon, std::string> drawBadgeIcon(const webhost::Badge& badge, int side) {
  if (side <= 0) return std::unexpected("the badge has no pixels");
  auto coverage = labelCoverage(toWide(webhost::badgeLabel(badge)), side);
  if (!coverage) return std::unexpected(coverage.error());
  // The flag is a dot; a count fills the square. The edge is anti-aliased
  // over one pixel.
  const double radius = badge.kind == webhost::Badge::Kind::flag ? side * 0.3 : side / 2.0;
  const double centre = side / 2.0;
  std::vector<std::uint8_t> rgba(coverage->size() * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x);
      const double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
      const double disc = std::clamp(radius - distance + 0.5, 0.0, 1.0);
      const double label = (*coverage)[i] / 255.0;
      const auto mix = [label](std::uint8_t base) {
        return static_cast<std::uint8_t>(std::lround(base + (255 - base) * label));
      };
      rgba[i * 4 + 0] = mix(discRed);
      rgba[i * 4 + 1] = mix(discGreen);
      rgba[i * 4 + 2] = mix(discBlue);
      rgba[i * 4 + 3] = static_cast<std::uint8_t>(std::lround(disc * 255));
    }
  }
  return createIcon({side, side, rgba});
}

void TaskbarBadge::buttonCreated() {
  // A new button (Explorer restarted) is a new list to talk to.
  taskbar_ = source_();
  if (taskbar_ && FAILED(taskbar_->HrInit())) taskbar_.reset();
  // A new button has no overlay to take away.
  if (badge_.kind != webhost::Badge::Kind::none) apply();
}

void TaskbarBadge::show(const webhost::Badge& badge) {
  badge_ = badge;
  apply();
}

void TaskbarBadge::scaleChanged() {
  if (badge_.kind != webhost::Badge::Kind::none) apply();
}

void TaskbarBadge::apply() {
  if (!taskbar_) return;
  if (badge_.kind == webhost::Badge::Kind::none) {
    taskbar_->SetOverlayIcon(window_, nullptr, nullptr);
    return;
  }
  const UINT dpi = GetDpiForWindow(window_);
  const int side =
      MulDiv(overlaySide, dpi > 0 ? static_cast<int>(dpi) : USER_DEFAULT_SCREEN_DPI, USER_DEFAULT_SCREEN_DPI);
  auto icon = drawBadgeIcon(badge_, side);
  if (!icon) return;
  // The taskbar keeps a copy of the icon; ours goes at the end of the scope.
  taskbar_->SetOverlayIcon(window_, icon->get(), toWide(webhost::badgeDescription(badge_)).c_str());
}

}  // namespace qm::platform::win32
