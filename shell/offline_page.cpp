#include "shell/offline_page.hpp"

#include <nlohmann/json.hpp>

namespace qm::shell {
namespace {

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A JavaScript string literal that cannot end the script element around it.
std::string scriptString(std::string_view text) {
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
  return "The server could not be reached.";
}

std::string offlinePageHtml(const OfflinePageContent& content) {
  std::string channel = "window";
  for (const auto& name : content.pageMessageChannel) channel += "[" + scriptString(name) + "]";
  const std::string seconds = std::to_string(content.retryIn.count());

  std::string html;
  html += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  html += "<title>" + escapeHtml(content.appName) + "</title><style>";
  html += style;
  html += "</style></head><body><main>\n<div class=\"mark\" role=\"img\" aria-label=\"" + escapeHtml(content.appName) +
          "\"></div>\n";
  html += "<h1>" + escapeHtml(content.appName) + " cannot reach the service</h1>\n";
  html += "<p><span class=\"host\">" + escapeHtml(content.host) + "</span> cannot be reached right now.</p>\n";
  html += "<p id=\"reason\">" + escapeHtml(plainWords(content.reason)) + "</p>\n";
  html += "<button id=\"retry\" type=\"button\" autofocus>Try again</button>\n";
  html += "<p class=\"status\" id=\"status\">Trying again in " + seconds + " s.</p>\n";
  html += "</main><script>\n(() => {\n";
  html += "  const status = document.getElementById('status');\n";
  html += "  let left = " + seconds + ";\n";
  html += "  const show = () => { status.textContent = left > 0 ? 'Trying again in ' + left + ' s.' : 'Trying again\\u2026'; };\n";
  html += "  const timer = setInterval(() => { left -= 1; show(); if (left <= 0) clearInterval(timer); }, 1000);\n";
  html += "  document.getElementById('retry').addEventListener('click', () => {\n";
  html += "    clearInterval(timer);\n    left = 0;\n    show();\n";
  html += "    " + channel + "(" + scriptString(offlineRetryMessage) + ");\n";
  html += "  });\n})();\n</script></body></html>\n";
  return html;
}

}  // namespace qm::shell
