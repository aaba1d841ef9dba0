// quillmere-tool link: the service page a link of the client's scheme opens,
// checked as a launch with the link switch would check it.
#include "shell/deep_link.hpp"
#include "tools/command.hpp"

namespace qm::tools {

int runLink(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "usage: quillmere-tool link LINK\n";
    return 2;
  }
  const auto page = shell::serviceUrlForLink(args[0]);
  if (!page) {
    out << "refuse: " << shell::describe(page.error()) << "\n";
    return 1;
  }
  out << *page << "\n";
  return 0;
}

}  // namespace qm::tools
