// quillmere-tool url: the URL parser's view of an input.
#include <nlohmann/json.hpp>

#include "url/url.hpp"
#include "tools/command.hpp"

namespace qm::tools {

int runUrl(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> baseText;
  if (args.size() == 3 && args[0] == "--base") {
    baseText = args[1];
    // After this args[0] is INPUT whether or not a base was given. "--base BASE" with no input has
    // two arguments, skips this branch and ends at the usage text.
    args = args.subspan(2);
  }
  if (args.size() != 1) {
    err << "usage: quillmere-tool url [--base BASE] INPUT\n";
    return 2;
  }
  std::optional<url::Url> base;
  if (baseText) {
    auto parsed = url::Url::parse(*baseText);
    if (!parsed) {
      out << "error: invalid base: " << parsed.error().message << "\n";
      return 1;
    }
    base = std::move(*parsed);
  }
  // base is declared outside the block above so that this pointer still refers to a live object
  // during the parse.
  const auto url = url::Url::parse(args[0], base ? &*base : nullptr);
  if (!url) {
    out << "error: " << url.error().message << "\n";
    return 1;
  }
  // ordered_json keeps the keys in the order written here; plain nlohmann::json would sort them by
  // name.
  const nlohmann::ordered_json components = {{"href", url->href()},         {"protocol", url->protocol()},
                                             {"username", url->username()}, {"password", url->password()},
                                             {"host", url->host()},         {"hostname", url->hostname()},
                                             {"port", url->port()},         {"pathname", url->pathname()},
                                             {"search", url->search()},     {"hash", url->hash()}};
  // With the default handler dump throws on bytes that are not valid UTF-8; replace writes U+FFFD
  // instead.
  out << components.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

}  // namespace qm::tools
