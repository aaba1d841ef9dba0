// quillmere-tool policy: what the main window would do with a navigation
// target. Nothing is launched; the URL the system would get is printed.
#include <optional>

#include "app/navigation_handler.hpp"
#include "tools/command.hpp"

namespace qm::tools {
namespace {

class PrintingOpener : public shell::UrlOpener {
 public:
  std::optional<std::string> opened;
  std::expected<void, shell::OpenError> open(std::string_view url) override {
    opened = std::string(url);
    return {};
  }
};

}  // namespace

int runPolicy(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "usage: quillmere-tool policy URL\n";
    return 2;
  }
  PrintingOpener opener;
  // This program's components never veto a navigation.
  app::NavigationHandler handler(app::NavigationPolicy(opener), [](const url::Url&) { return true; });
  out << (handler.onNavigationStarting(args[0]) ? "allow" : "refuse") << "\n";
  if (opener.opened) out << "open: " << *opener.opened << "\n";
  return 0;
}

}  // namespace qm::tools
