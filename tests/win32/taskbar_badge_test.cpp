// The badge on the Windows taskbar: the overlay reaches a taskbar interface
// that records the calls, once the shell has announced the button (which
// Wine never does, so the test posts the announcement itself), and the
// overlay icon is drawn with the count.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/main_window.hpp"
#include "platform/win32/taskbar_badge.hpp"

namespace qm::platform::win32 {
namespace {

using Kind = webhost::Badge::Kind;

// Four bytes per pixel in the order blue, green, red, alpha, with no padding between rows. side is
// the bitmap's width and serves as the row stride in offsetOf. A default Pixels, side 0 and no
// bytes, is what readIcon gives when the icon cannot be opened.
struct Pixels {
  int side = 0;
  std::vector<std::uint8_t> bgra;  // top row first
};

// Copies the colour bitmap out of the icon, so the result stays readable after the icon is
// destroyed. GetIconInfo creates two new bitmaps that belong to the caller, which is why both are
// deleted before returning.
Pixels readIcon(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  // A 16 x 16 icon needs 16 * 16 * 4 = 1024 bytes. At 32 bits a pixel each row is already a
  // multiple of four bytes, so GetDIBits adds no padding.
  Pixels pixels{bitmap.bmWidth, std::vector<std::uint8_t>(static_cast<std::size_t>(bitmap.bmWidth) *
                                                          static_cast<std::size_t>(bitmap.bmHeight) * 4)};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = bitmap.bmWidth;
  // A negative height asks GetDIBits for the top row first. With a positive one, row 1 in the
  // checks below would be the second row from the bottom.
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.bgra.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

// Holds copies of the pixels and the text, not the handle and the pointer, so a test can examine
// them after the caller has let go of both.
struct OverlayCall {
  HWND window = nullptr;
  std::optional<Pixels> icon;  // none: the overlay was removed
  std::optional<std::wstring> description;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The taskbar list as the shell offers it, recording what it is asked.
class RecordingTaskbar final : public ITaskbarList3 {
 public:
  // Counts the HrInit calls, which the tests expect once for each announced button.
  int initialised = 0;
  std::vector<OverlayCall> overlays;
  int otherCalls = 0;

  // The interfaces form one inheritance chain, so the same pointer answers for all four.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(ITaskbarList)) ||
        IsEqualIID(riid, __uuidof(ITaskbarList2)) || IsEqualIID(riid, __uuidof(ITaskbarList3))) {
      *object = this;
      // A successful QueryInterface hands out a reference, which the receiver gives back with
      // Release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Only counts: the object is a member of the fixture, so it must not delete itself when the
  // count falls.
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE HrInit() override {
    ++initialised;
    return S_OK;
  }
  // The icon is read during the call, while its handle is still valid. A null icon is recorded as
  // no icon, which is how the shell is told to remove the overlay.
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) override {
    OverlayCall call{window, std::nullopt, std::nullopt};
    if (icon != nullptr) call.icon = readIcon(icon);
    if (description != nullptr) call.description = description;
    overlays.push_back(std::move(call));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return other(); }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return other(); }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return other(); }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return other(); }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return other(); }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return other(); }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return other(); }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return other(); }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return other(); }

  [[nodiscard]] ULONG references() const { return references_; }

 private:
  // Reports success so that an unexpected call does not change the caller's path, yet still shows
  // in otherCalls.
  HRESULT other() {
    ++otherCalls;
    return S_OK;
  }
  ULONG references_ = 1;  // the test's own
};
#pragma GCC diagnostic pop

// Handles what is queued for this thread and returns as soon as the queue is empty, without
// waiting for more.
void pumpMessages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Label pixels: the disc is red, the label white; anything bright in green
// is label.
int labelPixels(const Pixels& pixels) {
  int count = 0;
  for (std::size_t i = 0; i < pixels.bgra.size(); i += 4) count += pixels.bgra[i + 1] > 160 ? 1 : 0;
  return count;
}

// Where a pixel's blue byte is.
std::size_t offsetOf(const Pixels& pixels, int x, int y) {
  // For side 16, the pixel at x 8, y 1 starts at (1 * 16 + 8) * 4 = 96. Its green byte is at 97,
  // red at 98 and alpha at 99.
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.side) + static_cast<std::size_t>(x)) * 4;
}

std::uint8_t alphaAt(const Pixels& pixels, int x, int y) { return pixels.bgra[offsetOf(pixels, x, y) + 3]; }

class TaskbarOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::WindowSettings settings;
    settings.title = "badge";
    settings.innerWidth = 400;
    settings.innerHeight = 300;
    MainWindowCallbacks callbacks;
    // Gives the window the fixture's recorder in place of the shell's own taskbar list.
    callbacks.taskbar = [this] { return webview2::ComPtr<ITaskbarList3>::share(&taskbar_); };
    auto created = MainWindow::create(settings, std::move(callbacks));
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use window_
    // without checking it.
    ASSERT_TRUE(created) << created.error();
    window_ = std::move(*created);
    pumpMessages();
  }
  // Posts to a window of this same thread and then pumps, so the announcement has been handled
  // when this returns.
  void announceButton() {
    PostMessageW(window_->handle(), taskbarButtonCreatedMessage(), 0, 0);
    pumpMessages();
  }

  // Declared before window_ and so destroyed after it: the window may still hold a reference to
  // the recorder while it is being destroyed.
  RecordingTaskbar taskbar_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(TaskbarOverlay, WaitsForTheButtonThenShowsTheCountAndClearsIt) {
  window_->showBadge({Kind::count, 3});
  // Before the announcement not even HrInit may be called; the badge has to be remembered until
  // the button exists.
  EXPECT_EQ(taskbar_.initialised, 0);
  EXPECT_TRUE(taskbar_.overlays.empty()) << "the overlay was set before the button existed";

  announceButton();
  EXPECT_EQ(taskbar_.initialised, 1);
  ASSERT_EQ(taskbar_.overlays.size(), 1u);
  EXPECT_EQ(taskbar_.overlays[0].window, window_->handle());
  ASSERT_TRUE(taskbar_.overlays[0].icon);
  // The overlay is 16 pixels at 96 dpi and grows with the window's dpi: at 144 dpi it is 16 * 144
  // / 96 = 24.
  EXPECT_EQ(taskbar_.overlays[0].icon->side, MulDiv(16, static_cast<int>(GetDpiForWindow(window_->handle())), 96));
  EXPECT_EQ(taskbar_.overlays[0].description, L"3 unread");

  // A default badge clears the overlay, with both the icon and the description passed as null.
  window_->showBadge({});
  ASSERT_EQ(taskbar_.overlays.size(), 2u);
  EXPECT_EQ(taskbar_.overlays[1].window, window_->handle());
  EXPECT_FALSE(taskbar_.overlays[1].icon);
  EXPECT_FALSE(taskbar_.overlays[1].description);

  window_->showBadge({Kind::count, 250});
  window_->showBadge({Kind::flag, 0});
  ASSERT_EQ(taskbar_.overlays.size(), 4u);
  EXPECT_EQ(taskbar_.overlays[2].description, L"250 unread");
  EXPECT_EQ(taskbar_.overlays[3].description, L"Unread");
  // The badge code may touch no part of the taskbar other than the overlay.
  EXPECT_EQ(taskbar_.otherCalls, 0);
}

TEST_F(TaskbarOverlay, ANewButtonGetsTheBadgeAgain) {
  announceButton();
  EXPECT_TRUE(taskbar_.overlays.empty()) << "no badge, yet an overlay";
  window_->showBadge({Kind::count, 12});
  announceButton();  // Explorer restarted
  EXPECT_EQ(taskbar_.initialised, 2);
  // One overlay comes from showBadge, since the button already existed, and the second from the
  // new announcement, which sets the remembered badge again.
  ASSERT_EQ(taskbar_.overlays.size(), 2u);
  EXPECT_EQ(taskbar_.overlays[1].description, L"12 unread");
}

TEST_F(TaskbarOverlay, TheInterfaceIsReleasedWithTheWindow) {
  announceButton();
  // Shows that the window did take a reference; without this the final count of 1 would prove
  // nothing.
  EXPECT_GT(taskbar_.references(), 1u);
  window_.reset();
  EXPECT_EQ(taskbar_.references(), 1u);
}

TEST(BadgeIcon, ARedDiscWithTheLabelAndTheFlagADotWithout) {
  for (const int side : {16, 24, 32}) {
    auto three = drawBadgeIcon({Kind::count, 3}, side);
    auto ninetyNine = drawBadgeIcon({Kind::count, 99}, side);
    auto hundred = drawBadgeIcon({Kind::count, 100}, side);
    auto thousands = drawBadgeIcon({Kind::count, 5000}, side);
    auto flag = drawBadgeIcon({Kind::flag, 0}, side);
    // Fatal, because the icons are dereferenced below.
    ASSERT_TRUE(three && ninetyNine && hundred && thousands && flag) << side;
    const Pixels threePixels = readIcon(three->get());
    const Pixels flagPixels = readIcon(flag->get());
    EXPECT_EQ(threePixels.side, side);
    // Transparent corners, an opaque red centre for the dot.
    EXPECT_EQ(alphaAt(threePixels, 0, 0), 0) << side;
    // The corner and row 1 of the middle column tell the shapes apart: the count's disc reaches
    // row 1, the flag's smaller dot does not.
    EXPECT_EQ(alphaAt(flagPixels, 0, 0), 0) << side;
    EXPECT_EQ(alphaAt(flagPixels, side / 2, side / 2), 255) << side;
    const std::size_t centre = offsetOf(flagPixels, side / 2, side / 2);
    EXPECT_GT(flagPixels.bgra[centre + 2], 150) << side;
    EXPECT_LT(flagPixels.bgra[centre + 1], 80) << side;
    // The dot is smaller than the disc behind a count.
    EXPECT_EQ(alphaAt(flagPixels, side / 2, 1), 0) << side;
    EXPECT_GT(alphaAt(threePixels, side / 2, 1), 128) << side;
    // The label is there for a count, not for the flag; above 99 every
    // count shows the same "99+".
    EXPECT_GT(labelPixels(threePixels), 0) << side;
    EXPECT_EQ(labelPixels(flagPixels), 0) << side;
    // 99 is the last count drawn as itself and 100 the first drawn as "99+", so these two must
    // differ while 100 and 5000 match byte for byte.
    EXPECT_NE(readIcon(ninetyNine->get()).bgra, readIcon(hundred->get()).bgra) << side;
    EXPECT_EQ(readIcon(hundred->get()).bgra, readIcon(thousands->get()).bgra) << side;
    EXPECT_NE(threePixels.bgra, readIcon(ninetyNine->get()).bgra) << side;
  }
  // A side of 0 yields no icon.
  EXPECT_FALSE(drawBadgeIcon({Kind::count, 3}, 0));
}

}  // namespace
}  // namespace qm::platform::win32
