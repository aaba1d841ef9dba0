/*
 * Escapes a text for Pango while letting complete links through. Each pass finds one link, writes
 * the text before it, its address and its label through escapeMarkup, adds the tags unescaped, and
 * drops the part it has used.
 */
#include "platform/gtk/dialog_markup.hpp"

#include "text/markup.hpp"

namespace qm::platform::gtk {

namespace {

constexpr std::string_view linkOpen = "<a href=\"";
constexpr std::string_view linkClose = "</a>";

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
    out += text::escapeMarkup(text.substr(0, start));
    out += "<a href=\"";
    out += text::escapeMarkup(text.substr(hrefBegin, hrefEnd - hrefBegin));
    out += "\">";
    out += text::escapeMarkup(text.substr(labelBegin, labelEnd - labelBegin));
    out += "</a>";
    text.remove_prefix(labelEnd + linkClose.size());
  }
  // The rest holds no complete link; an opening tag without its end is escaped here and shown
  // literally.
  out += text::escapeMarkup(text);
  return out;
}

}  // namespace qm::platform::gtk
