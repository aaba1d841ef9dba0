// The command line CreateProcessW gets for a program and its one argument,
// quoted so that CommandLineToArgvW (and the C runtime) read back exactly
// that argument, whatever quotes, backslashes or spaces it holds.
#pragma once

#include <string>
#include <string_view>

namespace qm::platform::win32 {

[[nodiscard]] std::string quoteArgument(std::string_view argument);
[[nodiscard]] std::string openerCommandLine(std::string_view program, std::string_view argument);

}  // namespace qm::platform::win32
