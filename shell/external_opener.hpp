// Handing a URL to the operating system's default handler for its scheme:
// an ordered list of launchers, tried until one starts.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace qm::shell {

struct OpenError {
  std::string message;
};

// The text the system may be given for target, or nothing when the target
// must never leave the program. Only web pages (http, https with a host),
// mailto and tel go out: any other scheme reaches whatever handler is
// registered for it (file shares, search-ms:, ms-msdt:, shell:, a Windows
// path that parses with scheme "c"), with no prompt from the engine. The
// serialisation has every space, double quote, control and non-ASCII byte
// percent-encoded, so a handler registered as `"app.exe" "%1"` still gets
// one argument; the URL stays equivalent. A mailto link loses its fragment
// and keeps only the header fields to, cc, bcc, subject, body and
// in-reply-to.
[[nodiscard]] std::optional<std::string> externalOpeningText(const url::Url& target);

// Anything that hands a URL to the system. The navigation policy ignores
// the result; tests record the calls.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  [[nodiscard]] virtual std::expected<void, OpenError> open(std::string_view url) = 0;
};

enum class OpenerPlatform { windows, freedesktop };

// The operating-system side of opening, realised in platform/ (target
// qm_platform_opener). Nothing here goes through a command interpreter.
class OpenerSystem {
 public:
  virtual ~OpenerSystem() = default;

  [[nodiscard]] virtual OpenerPlatform platform() const = 0;

  // Whether the variable exists in the process environment, whatever its
  // value (an empty one included). Read afresh on every call.
  [[nodiscard]] virtual bool environmentHas(std::string_view name) const = 0;

  // Starts program (searched on the path) with argument as its one
  // argument, no console window and standard streams connected to nothing,
  // and waits a short while (half a second) for it to end. An error means it
  // could not be started; otherwise the exit code, or 0 when it is still
  // running then: it has found its handler and runs it in the foreground,
  // which must not hold the caller (the window's thread) until it ends.
  [[nodiscard]] virtual std::expected<int, OpenError> runProcess(std::string_view program,
                                                                 std::string_view argument) = 0;

  // The shell's open operation for the URL (Windows). An error means the
  // shell started nothing.
  [[nodiscard]] virtual std::expected<void, OpenError> shellOpen(std::string_view url) = 0;
};

struct Launcher {
  enum class Kind { process, shellOpen };
  Kind kind;
  std::string program;  // for Kind::process

  friend bool operator==(const Launcher&, const Launcher&) = default;
};

// The launchers for the platform, in the order they are tried. On Windows,
// winebrowser comes first when any of WINEPREFIX, WINELOADER or WINEDEBUG
// exists; then the shell's open. On freedesktop systems (the Linux client), xdg-open.
[[nodiscard]] std::vector<Launcher> openerLaunchers(OpenerPlatform platform,
                                                    const std::function<bool(std::string_view)>& environmentHas);

class ExternalOpener : public UrlOpener {
 public:
  explicit ExternalOpener(OpenerSystem& system) : system_(system) {}

  // Refuses, starting nothing, a URL that does not parse or that
  // externalOpeningText keeps in; otherwise hands that text over.
  // Tries the launchers in order: one that cannot be started passes to the
  // next; a process that started decides the result by its exit code (0 is
  // success) and ends the search; the shell's open succeeds when it started
  // the handler. With nothing started, the last failure is the result.
  [[nodiscard]] std::expected<void, OpenError> open(std::string_view url) override;

  // open() in two steps, for a caller that must not wait for the launcher:
  // the text that may be handed over (or why nothing is), and handing it to
  // the launchers, which may take the launcher's half a second and so can
  // run on another thread.
  [[nodiscard]] static std::expected<std::string, OpenError> openingText(std::string_view url);
  [[nodiscard]] std::expected<void, OpenError> launch(const std::string& text);

 private:
  OpenerSystem& system_;
};

// The platform's realisation of OpenerSystem (platform/win32 or
// platform/posix).
[[nodiscard]] OpenerSystem& systemOpener();

}  // namespace qm::shell
