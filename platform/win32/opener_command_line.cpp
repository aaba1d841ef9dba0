#include "platform/win32/opener_command_line.hpp"

namespace qm::platform::win32 {

std::string quoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  // Backslashes are literal except before a quote: 2n backslashes and a
  // quote read as n backslashes and the end of quoting, 2n+1 as n and a
  // literal quote.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

std::string openerCommandLine(std::string_view program, std::string_view argument) {
  // The program name is read up to the next quote, without escapes.
  std::string line = "\"";
  line += program;
  line += "\" ";
  line += quoteArgument(argument);
  return line;
}

}  // namespace qm::platform::win32
