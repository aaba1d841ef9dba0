/*
 * Builds two self-contained HTML documents as strings. offlinePageHtml and stoppedPageHtml each
 * prepare a heading and body markup, then hand them to builtInPageHtml, which adds the shared
 * frame, the button and its script. Text is escaped by destination: text::escapeMarkup for HTML,
 * scriptString for JavaScript. The pages load nothing themselves; a click only posts the retry
 * message to the host.
 */
#include "shell/offline_page.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "text/markup.hpp"

namespace qm::shell {
namespace {

// A JavaScript string literal that cannot end the script element around it.
std::string scriptString(std::string_view text) {
  // dump() adds the quotes and escapes quotes, backslashes and control characters; it throws when
  // the text is not valid UTF-8.
  const std::string json = nlohmann::json(std::string(text)).dump();
  std::string out;
  for (const char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

// The application's mark is a rounded square, teal at the top left fading
// to green at the bottom right; these are its two colours. The button is a
// darker teal, so its white text stays readable.
constexpr std::string_view style = R"css(
:root { color-scheme: light dark; }
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: #f3f7f6; color: #17302f;
       font: 16px/1.5 system-ui, "Segoe UI", Cantarell, "Noto Sans", sans-serif; }
main { max-width: 32em; padding: 2em; text-align: center; }
.mark { width: 72px; height: 72px; margin: 0 auto 1.5em; border-radius: 18px;
        background: linear-gradient(to bottom right, #0f9b9b, #3cc75a); }
h1 { font-size: 1.5em; margin: 0 0 0.5em; }
p { margin: 0.25em 0; }
.host { font-weight: 600; }
.status { color: #4d6664; font-size: 0.9em; }
button { font: inherit; font-weight: 600; color: #fff; background: #0b7a7a; border: 0; border-radius: 6px;
         padding: 0.6em 1.8em; margin: 1.25em 0 0.75em; cursor: pointer; }
button:focus-visible { outline: 3px solid #3cc75a; outline-offset: 2px; }
@media (prefers-color-scheme: dark) {
  body { background: #132120; color: #e3efed; }
  .status { color: #9fb8b5; }
}
)css";

// The comma fold appends the pieces left to right. Each must convert to std::string_view, so a
// number has to go through std::to_string first.
template <typename... Pieces>
void append(std::string& out, const Pieces&... pieces) {
  (out.append(std::string_view(pieces)), ...);
}

}  // namespace

std::string_view plainWords(UnreachableReason reason) {
  switch (reason) {
    case UnreachableReason::nameNotResolved: return "The name of the server could not be found.";
    case UnreachableReason::connectionRefused: return "The server refused the connection.";
    case UnreachableReason::connectionReset: return "The connection was cut off before the server answered.";
    case UnreachableReason::timedOut: return "The server took too long to answer.";
    case UnreachableReason::offline: return "This computer is not connected to a network.";
    case UnreachableReason::tlsFailure: return "A secure connection to the server could not be set up.";
  }
  // Reached only by a value outside the enumerators, since each of those returns above.
  return "The server could not be reached.";
}

namespace {

// What the offline page and the stopped page share: the head, the mark, a
// heading, the page's own paragraphs (markup, already escaped), the
// "Try again" button that sends `retryMessage` through the host's channel
// and, when the host will try again by itself, the countdown to it.
struct BuiltInPage {
  // The views and the span own nothing. Callers pass temporaries that live until the full call
  // expression ends, so a BuiltInPage must not be kept after builtInPageHtml returns.
  std::string_view appName;
  std::string_view heading;
  std::string_view bodyMarkup;
  std::optional<std::chrono::seconds> retryIn;
  std::span<const std::string> pageMessageChannel;
  std::string_view retryMessage;
};

std::string builtInPageHtml(const BuiltInPage& page) {
  std::string channel = "window";
  // A channel of chrome, webview, postMessage gives window["chrome"]["webview"]["postMessage"].
  // Calling through the last index keeps the object before it as the function's this.
  for (const auto& name : page.pageMessageChannel) append(channel, "[", scriptString(name), "]");
  const std::string appName = text::escapeMarkup(page.appName);

  std::string html;
  append(html, "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">",
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">", "<title>", appName,
         "</title><style>", style, "</style></head><body><main>\n");
  append(html, "<div class=\"mark\" role=\"img\" aria-label=\"", appName, "\"></div>\n");
  // The heading is plain text and is escaped here, but bodyMarkup goes in as it stands, so callers
  // escape whatever they insert into it.
  append(html, "<h1>", text::escapeMarkup(page.heading), "</h1>\n", page.bodyMarkup);
  append(html, "<button id=\"retry\" type=\"button\" autofocus>Try again</button>\n");
  // Without a retry time there is no status line or timer, and the click handler just posts the
  // message.
  if (!page.retryIn) {
    append(html, "</main><script>\n", "document.getElementById('retry').addEventListener('click', () => ", channel, "(",
           scriptString(page.retryMessage), "));\n</script></body></html>\n");
    return html;
  }
  const std::string seconds = std::to_string(page.retryIn->count());
  append(html, "<p class=\"status\" id=\"status\">Trying again in ", seconds, " s.</p>\n");
  // With 2 s the line shows 2, then 1 after a second, then the ellipsis text at 0, when the timer
  // stops itself. Reaching 0 sends nothing. A click clears the timer and sets left to 0, so the
  // text changes before the message is posted.
  append(html, "</main><script>\n(() => {\n", "  const status = document.getElementById('status');\n",
         "  let left = ", seconds, ";\n",
         "  const show = () => { status.textContent = left > 0 ? 'Trying again in ' + left + ' s.' : "
         "'Trying again\\u2026'; };\n",
         "  const timer = setInterval(() => { left -= 1; show(); if (left <= 0) clearInterval(timer); }, 1000);\n",
         "  document.getElementById('retry').addEventListener('click', () => {\n",
         "    clearInterval(timer);\n    left = 0;\n    show();\n", "    ", channel, "(",
         scriptString(page.retryMessage), ");\n", "  });\n})();\n</script></body></html>\n");
  return html;
}

}  // namespace

std::string offlinePageHtml(const OfflinePageContent& content) {
  std::string body;
  append(body, "<p><span class=\"host\">", text::escapeMarkup(content.host),
         "</span> cannot be reached right now.</p>\n");
  append(body, "<p id=\"reason\">", text::escapeMarkup(plainWords(content.reason)), "</p>\n");
  return builtInPageHtml({.appName = content.appName,
                          .heading = content.appName + " cannot reach the service",
                          .bodyMarkup = body,
                          .retryIn = content.retryIn,
                          .pageMessageChannel = content.pageMessageChannel,
                          .retryMessage = offlineRetryMessage});
}

std::string stoppedPageHtml(const StoppedPageContent& content) {
  return builtInPageHtml({.appName = content.appName,
                          .heading = content.appName + " stopped unexpectedly",
                          .bodyMarkup = "<p>The page stopped working several times in a row, so it was not loaded "
                                        "again.</p>\n",
                          .retryIn = std::nullopt,
                          .pageMessageChannel = content.pageMessageChannel,
                          .retryMessage = stoppedRetryMessage});
}

}  // namespace qm::shell
