#include "platform/win32/task_dialog.hpp"

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <string>

namespace qm::platform::win32 {

namespace {

HRESULT CALLBACK onDialogNotification(HWND, UINT notification, WPARAM, LPARAM lParam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // The dialog stays open; a link that cannot be opened changes nothing.
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lParam), nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

void showErrorTaskDialog(std::wstring_view title, std::wstring_view content) {
  const std::wstring titleText(title);
  const std::wstring contentText(content);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = titleText.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = nullptr;
  config.pszContent = contentText.c_str();
  config.pfCallback = onDialogNotification;
  int pressed = 0;
  // Nothing to do when the dialog cannot be shown: the caller's failure
  // goes on to the fatal path either way.
  (void)TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
}

}  // namespace qm::platform::win32
