#include "platform/gtk/dialog_markup.hpp"

namespace qm::platform::gtk {

namespace {

constexpr std::string_view linkOpen = "<a href=\"";
constexpr std::string_view linkClose = "</a>";

void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string dialogMarkup(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto start = text.find(linkOpen);
    if (start == std::string_view::npos) break;
    const auto hrefBegin = start + linkOpen.size();
    const auto hrefEnd = text.find("\">", hrefBegin);
    if (hrefEnd == std::string_view::npos) break;
    const auto labelBegin = hrefEnd + 2;
    const auto labelEnd = text.find(linkClose, labelBegin);
    if (labelEnd == std::string_view::npos) break;
    appendEscaped(out, text.substr(0, start));
    out += "<a href=\"";
    appendEscaped(out, text.substr(hrefBegin, hrefEnd - hrefBegin));
    out += "\">";
    appendEscaped(out, text.substr(labelBegin, labelEnd - labelBegin));
    out += "</a>";
    text.remove_prefix(labelEnd + linkClose.size());
  }
  appendEscaped(out, text);
  return out;
}

}  // namespace qm::platform::gtk
