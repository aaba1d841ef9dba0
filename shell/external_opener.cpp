#include "shell/external_opener.hpp"

#include <algorithm>

#include "text/ascii.hpp"
#include "text/percent_encoding.hpp"
#include "url/percent_encoding.hpp"

namespace qm::shell {
namespace {

// RFC 6068 section 2: the header fields a mail link may set, compared
// without regard to case once their percent-encoding is undone. Mail
// programs honour others too (attach=, attachment=), which would let a link
// in a page pick local files to send; they never leave.
bool passesMailField(std::string_view field) {
  const std::string name = text::asciiLower(url::percentDecode(field.substr(0, field.find('='))));
  return name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body" || name == "in-reply-to";
}

// The mail link with only the fields that pass, in their order (without
// any, no query at all) and no fragment: RFC 6068 gives a mail link none, and
// mail programs read a '#' as part of the address or of a field, so a
// "#?attach=" or "#&attach=" would reach them past a filter that stopped at it.
std::string withMailFieldsOnly(const url::Url& target) {
  // A mailto URL has no host and an opaque path: its first '#' starts the
  // fragment, and a '?' before that the query.
  const std::string_view href = target.href();
  const std::string_view link = href.substr(0, href.find('#'));
  const std::size_t queryStart = link.find('?');
  if (queryStart == std::string_view::npos) return std::string(link);
  std::string kept;
  std::string_view rest = link.substr(queryStart + 1);
  while (true) {
    const std::size_t end = rest.find('&');
    const std::string_view field = rest.substr(0, end);
    if (!field.empty() && passesMailField(field)) {
      kept += kept.empty() ? '?' : '&';
      kept += field;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::string(link.substr(0, queryStart)) + kept;
}

}  // namespace

std::optional<std::string> externalOpeningText(const url::Url& target) {
  const auto scheme = target.scheme();
  const bool web = (scheme == "http" || scheme == "https") && !target.hostname().empty();
  if (!web && scheme != "mailto" && scheme != "tel") return std::nullopt;
  const std::string handedOver = scheme == "mailto" ? withMailFieldsOnly(target) : target.href();
  return text::percentEncoded(handedOver,
                              [](unsigned char byte) { return byte <= 0x20 || byte == '"' || byte >= 0x7F; });
}

std::vector<Launcher> openerLaunchers(OpenerPlatform platform,
                                      const std::function<bool(std::string_view)>& environmentHas) {
  if (platform == OpenerPlatform::freedesktop) return {Launcher{Launcher::Kind::process, "xdg-open"}};
  std::vector<Launcher> launchers;
  // Under Wine the shell's open reaches Wine's own handlers; winebrowser
  // hands the URL to the host desktop's browser instead.
  if (environmentHas("WINEPREFIX") || environmentHas("WINELOADER") || environmentHas("WINEDEBUG")) {
    launchers.push_back({Launcher::Kind::process, "winebrowser"});
  }
  launchers.push_back({Launcher::Kind::shellOpen, {}});
  return launchers;
}

std::expected<void, OpenError> ExternalOpener::open(std::string_view text) {
  const auto handedOver = openingText(text);
  if (!handedOver) return std::unexpected(handedOver.error());
  return launch(*handedOver);
}

std::expected<std::string, OpenError> ExternalOpener::openingText(std::string_view text) {
  const auto parsed = url::Url::parse(text);
  if (!parsed) return std::unexpected(OpenError{"not opened: the URL does not parse"});
  auto handedOver = externalOpeningText(*parsed);
  if (!handedOver) {
    return std::unexpected(
        OpenError{"not opened: the " + std::string(parsed->scheme()) + " scheme is never handed to the system"});
  }
  return std::move(*handedOver);
}

std::expected<void, OpenError> ExternalOpener::launch(const std::string& url) {
  const auto launchers =
      openerLaunchers(system_.platform(), [this](std::string_view name) { return system_.environmentHas(name); });
  OpenError last{"no launcher for the URL"};
  for (const auto& launcher : launchers) {
    if (launcher.kind == Launcher::Kind::shellOpen) {
      auto opened = system_.shellOpen(url);
      if (opened) return {};
      last = std::move(opened.error());
      continue;
    }
    auto exitCode = system_.runProcess(launcher.program, url);
    if (!exitCode) {
      last = std::move(exitCode.error());
      continue;
    }
    if (*exitCode == 0) return {};
    return std::unexpected(OpenError{launcher.program + " exited with code " + std::to_string(*exitCode)});
  }
  return std::unexpected(std::move(last));
}

}  // namespace qm::shell
