// Parts of the Win32 window host that run inside the test process: the
// window icon, the frame theme setting, the drop target, the window size at
// each scale, the reading of runtime versions and the profile folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "platform/webview2/environment.hpp"
#include "platform/webview2/load_failure.hpp"
#include "platform/webview2/loader.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/icon.hpp"
#include "platform/win32/main_window.hpp"
#include "platform/win32/main_window_drop_target.hpp"

namespace qm::platform::win32 {
namespace {

// Reads the icon's colour bitmap back as 32-bit BGRA, top row first, so a test can compare it byte
// by byte.
std::vector<std::uint8_t> iconColorPixels(HICON icon, int width, int height) {
  ICONINFO info{};
  // GetIconInfo makes new copies of both bitmaps, which the caller owns; hence the two
  // DeleteObject calls below.
  EXPECT_TRUE(GetIconInfo(icon, &info));
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel the rows need no padding, so width * height * 4 is the exact size: 16 bytes
  // for a 2 by 2 icon.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

TEST(WebErrorStatus, NetworkFailuresHaveAReasonAndEveryOtherFailureNone) {
  using enum shell::UnreachableReason;
  // Several statuses share one reason: aborted and reset connections are both connectionReset, and
  // every certificate status listed is tlsFailure.
  const std::pair<webview2::COREWEBVIEW2_WEB_ERROR_STATUS, std::optional<shell::UnreachableReason>> cases[] = {
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, nameNotResolved},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, connectionRefused},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, connectionReset},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, connectionReset},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, timedOut},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, offline},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, offline},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, tlsFailure},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, tlsFailure},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, tlsFailure},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, tlsFailure},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, tlsFailure},
      // What an HTTP error status is reported with, and the failures that
      // are no network's.
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, std::nullopt},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, std::nullopt},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, std::nullopt},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, std::nullopt},
      {webview2::COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, std::nullopt},
      // A status of a later runtime (here: a proxy wants credentials).
      {static_cast<webview2::COREWEBVIEW2_WEB_ERROR_STATUS>(18), std::nullopt},
  };
  // The status number in the message tells which row failed.
  for (const auto& [status, reason] : cases) {
    EXPECT_EQ(webview2::unreachableReason(status), reason) << static_cast<int>(status);
  }
}

TEST(WindowIcon, KeepsRowOrderAndConvertsRgbaToTheBitmapsBgra) {
  // Top row red, green; bottom row blue, half-transparent white.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  // Four pixels of four bytes each, the 16 bytes that a 2 by 2 image needs.
  auto icon = createIcon({2, 2, rgba});
  ASSERT_TRUE(icon) << icon.error();
  // Red and blue change places and alpha stays: red 255, 0, 0, 255 becomes 0, 0, 255, 255. The
  // last pixel keeps 255 in its colours beside alpha 128, so colours are not multiplied by alpha.
  const std::vector<std::uint8_t> expected = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 128};
  EXPECT_EQ(iconColorPixels(icon->get(), 2, 2), expected);
}

TEST(WindowIcon, RefusesPixelDataThatDoesNotMatchTheSize) {
  // Twelve bytes are three pixels, one short of 2 by 2.
  const std::uint8_t rgba[12] = {};
  EXPECT_FALSE(createIcon({2, 2, rgba}));
  // Here the length does match, 0 * 3 * 4 = 0 bytes, so a check of the length alone would let it
  // through; the zero width itself has to be refused.
  EXPECT_FALSE(createIcon({0, 3, {}}));
}

// The user's app theme, set in this (throw-away) Wine prefix's registry.
class AppTheme : public ::testing::Test {
 protected:
  static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  static constexpr const wchar_t* value = L"AppsUseLightTheme";
  void SetUp() override {
    // Creates the key if it is missing and opens it otherwise, so the tests also run in a fresh
    // prefix.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    DWORD size = sizeof saved_;
    // Only a DWORD counts as a value to restore; hadValue_ tells a saved 0 from no value at all.
    hadValue_ = RegGetValueW(key_, nullptr, value, RRF_RT_REG_DWORD, nullptr, &saved_, &size) == ERROR_SUCCESS;
  }
  void TearDown() override {
    // A value that was absent is deleted again instead of being written as 0, because absent and 0
    // mean different themes.
    if (hadValue_) {
      RegSetValueExW(key_, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved_), sizeof saved_);
    } else {
      RegDeleteValueW(key_, value);
    }
    RegCloseKey(key_);
  }
  void setDword(DWORD data) {
    RegSetValueExW(key_, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  }
  HKEY key_ = nullptr;
  DWORD saved_ = 0;
  bool hadValue_ = false;
};

TEST_F(AppTheme, OnlyAZeroDwordMeansDark) {
  setDword(0);
  EXPECT_TRUE(appsUseDarkTheme());
  setDword(1);
  EXPECT_FALSE(appsUseDarkTheme());
  // With the value gone the answer has to be light, the same as for 1.
  RegDeleteValueW(key_, value);
  EXPECT_FALSE(appsUseDarkTheme());
  // A value of the wrong type is not a setting.
  const wchar_t text[] = L"0";
  // Replaces both the data and the type of the value. The size counts the closing null, which
  // belongs to REG_SZ data.
  RegSetValueExW(key_, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  EXPECT_FALSE(appsUseDarkTheme());
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// A data object holding one format, as Explorer's drag source offers it.
class OneFormatData final : public IDataObject {
 public:
  OneFormatData(CLIPFORMAT format, std::vector<std::uint8_t> bytes) : format_(format), bytes_(std::move(bytes)) {}
  // Hands out the object without counting a reference, as AddRef and Release count nothing here.
  // COM wants the out pointer null when the interface is refused.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
  // Never reports zero and deletes nothing, so a Release by the drop target cannot free the stack
  // object. The object has to outlive the target's use of it.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Each call gives the receiver its own copy of the bytes. With pUnkForRelease null, the receiver
  // is the one to free the memory, normally through ReleaseStgMedium.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    // Movable memory comes as a handle and not as a pointer, so it has to be locked for the copy
    // and unlocked before it is handed over.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes_.size());
    std::memcpy(GlobalLock(memory), bytes_.data(), bytes_.size());
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    // tymed is a set of flags: a request that accepts several media passes as long as global
    // memory is among them.
    return format->cfFormat == format_ && (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  CLIPFORMAT format_;
  std::vector<std::uint8_t> bytes_;
};
#pragma GCC diagnostic pop

// A DROPFILES block with wide paths, each ended by a null, plus a final null.
std::vector<std::uint8_t> fileList(const std::vector<std::wstring>& paths) {
  DROPFILES header{};
  // The offset in bytes from the start of the block to the names, which follow the header
  // directly.
  header.pFiles = sizeof header;
  header.fWide = TRUE;
  std::wstring names;
  // The null is added as a character, so the string holds nulls inside; its length must come from
  // size(), not from a search for the end.
  for (const auto& path : paths) names += path + L'\0';
  names += L'\0';
  const auto* head = reinterpret_cast<const std::uint8_t*>(&header);
  const auto* tail = reinterpret_cast<const std::uint8_t*>(names.data());
  std::vector<std::uint8_t> bytes(head, head + sizeof header);
  // The count is in bytes, not characters: each wchar_t takes two on Windows.
  bytes.insert(bytes.end(), tail, tail + names.size() * sizeof(wchar_t));
  return bytes;
}

// Calls the target as OLE does during a drag: DragEnter, DragOver, then Drop, each with its own
// pointer position.
TEST(DropTarget, FilesShowTheCopyCursorAndTheirPathsGoToTheHostOnDrop) {
  std::vector<FileDrop> drops;
  // Allocated with new and given up through Release at the end, since a COM object ends its own
  // life when its count runs out.
  auto* target = new DropTarget(GetDesktopWindow(), [&drops](FileDrop drop) { drops.push_back(std::move(drop)); });
  OneFormatData files(CF_HDROP, fileList({L"C:\\docs\\a b.txt", L"C:\\\u00fcber\\\u6587.pdf"}));
  // On the way in, effect holds what the source allows; on the way out, what the target chose.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  EXPECT_EQ(target->DragEnter(&files, MK_LBUTTON, POINTL{10, 20}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // Set to something other than copy, so the copy checked below must have been written by
  // DragOver. That call gets no data object, so the answer rests on what DragEnter saw.
  effect = DROPEFFECT_MOVE;
  target->DragOver(MK_LBUTTON, POINTL{11, 21}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  target->Drop(&files, 0, POINTL{30, 40}, &effect);
  // Stops here if nothing arrived, since the lines below read drops[0].
  ASSERT_EQ(drops.size(), 1u);
  // The paths arrive as UTF-8: U+00FC is c3 bc and U+6587 is e6 96 87. The literal is split after
  // \xbc because the b and e of "ber" are hex digits and would be read into the escape.
  EXPECT_EQ(drops[0].paths, (std::vector<std::string>{"C:\\docs\\a b.txt",
                                                      "C:\\\xc3\xbc"
                                                      "ber\\\xe6\x96\x87.pdf"}));
  // The position is the one given to Drop, not the 10, 20 of DragEnter or the 11, 21 of DragOver.
  EXPECT_EQ(drops[0].position.x, 30);
  EXPECT_EQ(drops[0].position.y, 40);
  target->Release();
}

TEST(DropTarget, AnythingButFilesIsRefused) {
  int drops = 0;
  auto* target = new DropTarget(GetDesktopWindow(), [&drops](FileDrop) { ++drops; });
  const char text[] = "dragged text";
  // sizeof takes in the closing null, as CF_TEXT data has to end with one.
  OneFormatData notFiles(CF_TEXT, std::vector<std::uint8_t>(text, text + sizeof text));
  DWORD effect = DROPEFFECT_COPY;
  target->DragEnter(&notFiles, MK_LBUTTON, POINTL{0, 0}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  // Set back to copy, so the none checked below comes from Drop itself and is not left over from
  // DragEnter.
  effect = DROPEFFECT_COPY;
  target->Drop(&notFiles, 0, POINTL{0, 0}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(drops, 0);
  target->Release();
}

// The outer size holds exactly the scaled client area: what is left after
// the frame that scale draws is the logical size times the scale, rounded.
TEST(WindowSize, ClientAreaIsTheLogicalSizeTimesTheScale) {
  struct Case {
    UINT dpi;
    double width, height;
    LONG clientWidth, clientHeight;
  };
  // The scale is dpi / 96, so 120 is 1.25 and 144 is 1.5. The odd sizes show the rounding: 1001 *
  // 1.25 = 1251.25 gives 1251, while 1001 * 1.5 = 1501.5 gives 1502, so a half goes up.
  const Case cases[] = {
      {96, 1200, 800, 1200, 800},   {120, 1200, 800, 1500, 1000}, {144, 1200, 800, 1800, 1200},
      {192, 1200, 800, 2400, 1600}, {120, 1001, 701, 1251, 876},  {144, 1001, 701, 1502, 1052},
  };
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  // Looked up by name at run time, so the test does not need the function at link time. The step
  // through void* keeps the compiler from warning about a cast between unlike function types.
  const auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(adjustForDpi, nullptr);
  for (const Case& c : cases) {
    // Adjusting an empty rectangle leaves just the frame: left and top go negative, and right -
    // left is the width both side borders add.
    RECT frame{0, 0, 0, 0};
    ASSERT_TRUE(adjustForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, c.dpi));
    // The size under test is checked against the system's own frame for the same style and dpi, so
    // no frame width is written into the test.
    const SIZE size = windowSizeForClient(c.width, c.height, WS_OVERLAPPEDWINDOW, 0, c.dpi);
    EXPECT_EQ(size.cx - (frame.right - frame.left), c.clientWidth) << c.dpi << " dpi";
    EXPECT_EQ(size.cy - (frame.bottom - frame.top), c.clientHeight) << c.dpi << " dpi";
  }
}

// Moved to a monitor of another scale, the window takes the rectangle the
// system suggests, and the web view's child window still fills it.
TEST(WindowSize, FollowsTheSuggestedRectangleWhenTheScaleChanges) {
  shell::WindowSettings settings;
  settings.title = "dpi";
  settings.innerWidth = 400;
  settings.innerHeight = 300;
  auto window = MainWindow::create(settings, {});
  ASSERT_TRUE(window) << window.error();
  const HWND handle = (*window)->handle();
  // The scale goes up twice and then down. At 144 dpi a 400 by 300 client area would be 600 by
  // 450, far from the 930 by 700 suggested, so a window that worked out its own size would fail.
  const std::pair<UINT, RECT> changes[] = {{144, RECT{60, 70, 60 + 930, 70 + 700}},
                                           {192, RECT{10, 20, 10 + 1240, 20 + 930}},
                                           {96, RECT{30, 40, 30 + 420, 40 + 340}}};
  for (const auto& [dpi, suggested] : changes) {
    // A copy, because the message carries a plain pointer that the handler could write through.
    RECT sent = suggested;
    // SendMessageW returns only after the handler has run, so the new rectangle can be read right
    // away. Both halves of wParam carry the dpi, one for each axis.
    SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&sent));
    RECT now{};
    GetWindowRect(handle, &now);
    EXPECT_EQ(now.left, suggested.left) << dpi;
    EXPECT_EQ(now.top, suggested.top) << dpi;
    EXPECT_EQ(now.right, suggested.right) << dpi;
    EXPECT_EQ(now.bottom, suggested.bottom) << dpi;
    RECT client{};
    RECT child{};
    // Client rectangles start at 0, 0, so comparing right and bottom compares width and height.
    GetClientRect(handle, &client);
    GetClientRect((*window)->webViewWindow(), &child);
    EXPECT_EQ(child.right, client.right) << dpi;
    EXPECT_EQ(child.bottom, client.bottom) << dpi;
  }
}

TEST(RuntimeVersion, TheBuildIsTheThirdOfFourNumbers) {
  // Exactly four non-empty runs of digits count: three or five numbers, a missing one, a trailing
  // dot or a letter give no build. 9999999999 is above 4294967295, the largest 32-bit unsigned
  // value, and has to be refused, not wrapped.
  const std::pair<const wchar_t*, std::optional<unsigned>> cases[] = {
      {L"143.0.3650.58", 3650u},
      {L"101.0.1185.0", 1185u},
      {L"1.2.3.4", 3u},
      {L"143.0.3650", std::nullopt},
      {L"143.0.3650.58.1", std::nullopt},
      {L"143..3650.58", std::nullopt},
      {L"143.0.3650.", std::nullopt},
      {L".0.3650.58", std::nullopt},
      {L"143.0.36a0.58", std::nullopt},
      {L"fixed-runtime", std::nullopt},
      {L"", std::nullopt},
      {L"1.2.9999999999.4", std::nullopt},
  };
  for (const auto& [text, build] : cases) {
    // Narrowed character by character for the message, which is enough for these ASCII texts.
    EXPECT_EQ(webview2::runtimeBuild(text), build) << std::string(text, text + wcslen(text));
  }
}

TEST(RuntimeVersion, ComesFromTheFoldersLastComponent) {
  EXPECT_EQ(
      webview2::lastFolderComponent(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\143.0.3650.58"),
      L"143.0.3650.58");
  // Separators at the end are skipped, however many there are, so the last component is not empty.
  EXPECT_EQ(webview2::lastFolderComponent(L"D:\\runtimes\\143.0.3650.58\\\\"), L"143.0.3650.58");
  EXPECT_EQ(webview2::lastFolderComponent(L"D:/runtimes/fixed/"), L"fixed");
  // Without a separator the whole text is the component.
  EXPECT_EQ(webview2::lastFolderComponent(L"143.0.3650.58"), L"143.0.3650.58");
}

TEST(ProfileFolder, IsCreatedWithEveryMissingParentAndMayExistAlready) {
  PWSTR raw = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw), S_OK);
  // Copied before the next line frees the system's buffer.
  const std::wstring localAppData = raw;
  CoTaskMemFree(raw);
  // The process id keeps runs at the same time out of each other's folders.
  const std::string top = "qm-profile-test-" + std::to_string(GetCurrentProcessId());
  const std::wstring base = localAppData + L"\\" + std::wstring(top.begin(), top.end());
  auto isFolder = [](const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };

  for (int round = 0; round < 2; ++round) {  // the second finds it all there
    // Mixes both separators; each has to count as a boundary, or the parent a would not be
    // created.
    auto folder = webview2::prepareProfileFolder(top + "\\a/b");
    ASSERT_TRUE(folder) << folder.error();
    // The result has two layers: the outer one holds a value or an error, the inner one may still
    // be empty. Only after both checks is **folder valid.
    ASSERT_TRUE(folder->has_value());
    // The path comes back with the separators as they were given; only the folders on disk show
    // that / was understood.
    EXPECT_EQ(**folder, base + L"\\a/b");
    EXPECT_TRUE(isFolder(base + L"\\a\\b"));
  }

  // A file where the folder should be is an error, not a profile.
  const std::wstring file = base + L"\\taken";
  // CREATE_NEW fails if the file already exists, so a leftover is noticed. Closing the handle
  // matters too: it was opened without sharing.
  HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);
  auto onFile = webview2::prepareProfileFolder(top + "\\taken");
  ASSERT_FALSE(onFile);
  EXPECT_THAT(onFile.error(), ::testing::HasSubstr("cannot create the profile folder"));
  // Here the file stands in the place of a parent, so the failure comes one level earlier than
  // above.
  auto underFile = webview2::prepareProfileFolder(top + "\\taken\\x");
  EXPECT_FALSE(underFile);

  // RemoveDirectoryW removes only empty folders, so the file goes first and then the folders from
  // the deepest up.
  DeleteFileW(file.c_str());
  RemoveDirectoryW((base + L"\\a\\b").c_str());
  RemoveDirectoryW((base + L"\\a").c_str());
  RemoveDirectoryW(base.c_str());
}

}  // namespace
}  // namespace qm::platform::win32
