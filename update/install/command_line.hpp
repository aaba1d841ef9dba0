// The command lines that start an NSIS installer or an MSI package, built
// from the install mode, this process's own arguments and the configured
// installer arguments. The switches are those the maker's installers and
// the Windows Installer (msiexec) understand.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/update.hpp"

namespace qm::update {

// One argument for the NSIS installer's command line: quoted when empty or
// holding a space, tab or "/"; double quotes escaped with a backslash, and
// backslashes doubled where they precede a quote (also the closing one).
[[nodiscard]] std::string nsisArgument(std::string_view argument);

// One argument inside the quoted LAUNCHAPPARGS property value, where each
// literal double quote has to be doubled once more.
[[nodiscard]] std::string msiProperty(std::string_view argument);

// The own arguments (program path excluded), each by nsisArgument and joined
// with spaces, as one token the NSIS stub's own switch scan steps over: the
// stub ends a quoted token at the next double quote, whatever precedes it,
// and acts on "/S", "/NCRC" and " /D=" at any token start, so an argument
// holding a quote could otherwise end the token early and set the install
// folder or silence the installer. Inside the token "%" is written "%25"
// and a double quote "%22"; the installer reverses both and hands the result
// to the restarted program as its command line. Empty without arguments.
[[nodiscard]] std::string nsisArgumentsToken(std::span<const std::string> ownArguments);

// Mode switches, "/UPDATE", "/ARGS", the own arguments as nsisArgumentsToken
// (when there are any), then the installer arguments unchanged.
[[nodiscard]] std::vector<std::string> nsisParameters(InstallMode mode, std::span<const std::string> ownArguments,
                                                      std::span<const std::string> installerArguments);

// "/i", the quoted package path, the mode switch, "/promptrestart", the
// installer arguments, "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS holding the own
// arguments (program path excluded) by msiProperty.
[[nodiscard]] std::vector<std::string> msiParameters(std::string_view packagePath, InstallMode mode,
                                                     std::span<const std::string> ownArguments,
                                                     std::span<const std::string> installerArguments);

// For an installation at the program's end, which nobody watches and which
// starts nothing afterwards: "/S" and "/UPDATE" (no "/R", no "/ARGS"), then
// the installer arguments unchanged.
[[nodiscard]] std::vector<std::string> nsisExitParameters(std::span<const std::string> installerArguments);

// The same for an MSI package: "/i", the quoted package path, "/quiet",
// "/norestart" (a silent installation must not restart the computer on its
// own), then the installer arguments; no AUTOLAUNCHAPP.
[[nodiscard]] std::vector<std::string> msiExitParameters(std::string_view packagePath,
                                                         std::span<const std::string> installerArguments);

// msiexec under the Windows folder, or the bare name for the shell's search
// when SYSTEMROOT is not set.
[[nodiscard]] std::string msiexecProgram(const std::optional<std::string>& systemRoot);

// The items joined with single spaces.
[[nodiscard]] std::string joinParameters(std::span<const std::string> items);

}  // namespace qm::update
