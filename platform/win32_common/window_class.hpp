// Registration of the program's own window classes.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

namespace qm::platform::win32 {

// Registers a class of this module whose windows run `procedure`; a class of
// that name registered before (a second window of the kind) is no error. The
// error is the system's text.
[[nodiscard]] std::expected<void, std::string> registerWindowClass(const wchar_t* name, WNDPROC procedure);

}  // namespace qm::platform::win32
