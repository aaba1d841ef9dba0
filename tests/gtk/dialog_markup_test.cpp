/*
 * Runs a table of dialog texts through dialogMarkup and compares each result with the exact markup
 * expected.
 */
#include "platform/gtk/dialog_markup.hpp"

#include <gtest/gtest.h>

namespace qm::platform::gtk {
namespace {

TEST(DialogMarkup, KeepsLinksAndShowsEverythingElseAsText) {
  struct Case {
    const char* text;
    const char* markup;
  };
  // A link's address runs to the first quote directly followed by '>', so the onclick text stays
  // inside href with its quotes escaped. Without a closing </a>, the opening tag is escaped like
  // other text.
  const Case cases[] = {
      {"plain", "plain"},
      {"a < b & c > \"d\" 'e'", "a &lt; b &amp; c &gt; &quot;d&quot; &#39;e&#39;"},
      {"get it from <a href=\"https://x.test/a?b=1&c=2\">https://x.test/a?b=1&c=2</a>.\n\nThen retry.",
       "get it from <a href=\"https://x.test/a?b=1&amp;c=2\">https://x.test/a?b=1&amp;c=2</a>.\n\nThen retry."},
      {"<a href=\"u1\">one</a> & <a href=\"u2\">two</a>", "<a href=\"u1\">one</a> &amp; <a href=\"u2\">two</a>"},
      {"<a href=\"x\" onclick=\"y\">z</a>", "<a href=\"x&quot; onclick=&quot;y\">z</a>"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"cut <a href=\"u\">never closed", "cut &lt;a href=&quot;u&quot;&gt;never closed"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dialogMarkup(c.text), c.markup) << c.text;
}

}  // namespace
}  // namespace qm::platform::gtk
