// Ends a running Quillmere.exe the way its user does where closing the
// window only hides it: the notification-area icon's "Quit". The test
// programs run it under Wine with the process id of the client to end.
//
//   quit_client.exe PID     exit 0 when the Quit command was posted, 1 when
//                           that process has no notification-area icon
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/notification_icon.hpp"

namespace {

struct Search {
  DWORD process = 0;
  HWND icon = nullptr;
};

BOOL CALLBACK findIconWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = {};
  if (owner == search->process && GetClassNameW(window, name, 64) > 0 &&
      lstrcmpW(name, qm::platform::win32::notificationIconWindowClass) == 0) {
    search->icon = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quit_client.exe PID\n");
    return 2;
  }
  Search search{.process = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 0))};
  EnumWindows(&findIconWindow, reinterpret_cast<LPARAM>(&search));
  if (search.icon == nullptr) {
    std::fprintf(stderr, "process %s has no notification-area icon\n", argv[1]);
    return 1;
  }
  PostMessageW(search.icon, WM_COMMAND, MAKEWPARAM(qm::platform::win32::quitCommand, 0), 0);
  return 0;
}
