// Turns an error text that may hold <a href="...">...</a> links into Pango
// markup for a GTK label: the links stay links, everything else is shown as
// the text it is.
#pragma once

#include <string>
#include <string_view>

namespace qm::platform::gtk {

[[nodiscard]] std::string dialogMarkup(std::string_view textWithLinks);

}  // namespace qm::platform::gtk
