/*
 * Asks the system for the running program's path, doubling the buffer until it fits.
 */
#include "platform/win32_common/executable_path.hpp"

#include <windows.h>

#include "platform/win32_common/text.hpp"

namespace qm::platform::win32 {

std::expected<std::wstring, std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD written = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (written == 0) return std::unexpected(errorText(GetLastError()));
    // The count leaves out the terminator: with 260 characters, 259 fit, while 260 means cut off.
    if (written < buffer.size()) {
      buffer.resize(written);
      return buffer;
    }
    // Cut off: the system filled the buffer exactly.
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace qm::platform::win32
