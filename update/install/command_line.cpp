/*
 * Builds the parameters that start an NSIS or MSI installer, as lists of items already quoted for
 * their reader. The application's own arguments are quoted one by one, then packed into a single
 * item for the installer to pass on; the installer arguments are inserted as given. joinParameters
 * adds spaces and no quotes, so an item must be complete before it gets there. The exit variants
 * run silently and carry no application arguments.
 */
#include "update/install/command_line.hpp"

namespace qm::update {

// Quotes an argument that is empty or holds a space, tab or slash; a quote is escaped in either
// case. The text a"b becomes a\"b, without surrounding quotes.
std::string nsisArgument(std::string_view argument) {
  const bool quoted = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quoted) out += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      // The run is held back because its length in the output depends on the character that ends
      // it.
      ++backslashes;
      continue;
    }
    // k backslashes before a quote become 2k+1 and the quote; elsewhere
    // they stand for themselves.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  // The closing quote must not be escaped by a trailing backslash run.
  out.append(quoted ? 2 * backslashes : backslashes, '\\');
  if (quoted) out += '"';
  return out;
}

// The result goes inside the quoted LAUNCHAPPARGS value, where a literal quote is written twice.
// Surrounding quotes are therefore two characters here, and a quote within the argument becomes
// four.
std::string msiProperty(std::string_view argument) {
  if (argument.empty()) return R"("""")";
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string escaped;
  for (const char c : argument) {
    if (c == '"') {
      escaped += R"("""")";
    } else {
      escaped += c;
    }
  }
  const std::size_t equals = escaped.find('=');
  // For an option with a value only the part after the first equals sign is quoted: --a=b c
  // becomes --a=""b c"".
  if (escaped.starts_with('-') && equals != std::string::npos) {
    return escaped.substr(0, equals + 1) + R"("")" + escaped.substr(equals + 1) + R"("")";
  }
  return R"("")" + escaped + R"("")";
}

std::string nsisArgumentsToken(std::span<const std::string> ownArguments) {
  if (ownArguments.empty()) return {};
  std::string token = "\"";
  for (std::size_t i = 0; i < ownArguments.size(); ++i) {
    if (i > 0) token += ' ';
    for (const char c : nsisArgument(ownArguments[i])) {
      // The percent sign is encoded too, so that a literal %22 in an argument stays distinct from
      // an encoded quote. The arguments "a b" and "50%" give the token "%22a b%22 50%25" within
      // its outer quotes.
      if (c == '%') {
        token += "%25";
      } else if (c == '"') {
        token += "%22";
      } else {
        token += c;
      }
    }
  }
  token += '"';
  return token;
}

std::vector<std::string> nsisParameters(InstallMode mode, std::span<const std::string> ownArguments,
                                        std::span<const std::string> installerArguments) {
  std::vector<std::string> items;
  switch (mode) {
    case InstallMode::BasicUi: break;
    case InstallMode::Quiet: items = {"/S", "/R"}; break;
    case InstallMode::Passive: items = {"/P", "/R"}; break;
  }
  items.emplace_back("/UPDATE");
  // The token must come directly after /ARGS. Without own arguments /ARGS is still passed and the
  // token is left out.
  items.emplace_back("/ARGS");
  if (!ownArguments.empty()) items.push_back(nsisArgumentsToken(ownArguments));
  items.insert(items.end(), installerArguments.begin(), installerArguments.end());
  return items;
}

std::vector<std::string> msiParameters(std::string_view packagePath, InstallMode mode,
                                       std::span<const std::string> ownArguments,
                                       std::span<const std::string> installerArguments) {
  // Always quoted, so a path with spaces stays one parameter. Windows paths cannot contain a
  // quote, so nothing inside needs escaping.
  std::string quotedPath = "\"";
  quotedPath.append(packagePath).push_back('"');
  std::vector<std::string> items{"/i", std::move(quotedPath)};
  switch (mode) {
    case InstallMode::BasicUi: items.emplace_back("/qb+"); break;
    case InstallMode::Quiet: items.emplace_back("/quiet"); break;
    case InstallMode::Passive: items.emplace_back("/passive"); break;
  }
  items.emplace_back("/promptrestart");
  items.insert(items.end(), installerArguments.begin(), installerArguments.end());
  items.emplace_back("AUTOLAUNCHAPP=True");
  std::vector<std::string> properties;
  for (const auto& argument : ownArguments) properties.push_back(msiProperty(argument));
  // The arguments a and "b c" give LAUNCHAPPARGS="a ""b c""", where the last of the three quotes
  // closes the value.
  items.push_back("LAUNCHAPPARGS=\"" + joinParameters(properties) + "\"");
  return items;
}

std::vector<std::string> nsisExitParameters(std::span<const std::string> installerArguments) {
  std::vector<std::string> items{"/S", "/UPDATE"};
  items.insert(items.end(), installerArguments.begin(), installerArguments.end());
  return items;
}

std::vector<std::string> msiExitParameters(std::string_view packagePath,
                                           std::span<const std::string> installerArguments) {
  std::string quotedPath = "\"";
  quotedPath.append(packagePath).push_back('"');
  // AUTOLAUNCHAPP and LAUNCHAPPARGS are left out, and /norestart keeps msiexec from restarting the
  // machine.
  std::vector<std::string> items{"/i", std::move(quotedPath), "/quiet", "/norestart"};
  items.insert(items.end(), installerArguments.begin(), installerArguments.end());
  return items;
}

// Without a system root the bare name is returned, and finding the program is left to whoever
// starts it.
std::string msiexecProgram(const std::optional<std::string>& systemRoot) {
  return systemRoot ? *systemRoot + R"(\System32\msiexec.exe)" : "msiexec.exe";
}

std::string joinParameters(std::span<const std::string> items) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += items[i];
  }
  return joined;
}

}  // namespace qm::update
