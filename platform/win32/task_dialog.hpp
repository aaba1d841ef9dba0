// The application's one dialog: a task dialog with an error icon, an OK
// button and hyperlinks that open in the default handler.
#pragma once

#include <string_view>

namespace qm::platform::win32 {

// Modal, without owner; `content` may hold <a href="...">...</a> links. A
// click on a link opens its target with the shell and leaves the dialog
// open. Returns when the dialog is dismissed (OK, Esc or Alt+F4).
void showErrorTaskDialog(std::wstring_view title, std::wstring_view content);

}  // namespace qm::platform::win32
