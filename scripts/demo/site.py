#!/usr/bin/python3
"""A small web site on loopback that shows what the Quillmere client does
around the pages of its service. scripts/run --demo starts it, with the
client of the linux-demo preset (whose home is this site), and stops it when
the client ends.

  site.py [--port 47820]

Pages: / (start), /links, /desktop, /download, /notify, /offline. Only the
Python standard library; nothing is written to disk.
"""

import argparse
import html
import http.server
import sys
import threading
import time
import urllib.parse

STYLE = """
:root { color-scheme: light; }
body { margin: 0; font: 17px/1.55 system-ui, "Noto Sans", sans-serif; background: #f3f7f6; color: #17302f; }
header { background: linear-gradient(to bottom right, #0f9b9b, #3cc75a); color: white; padding: 18px 32px; }
header a { color: white; margin-right: 18px; text-decoration: none; font-weight: 600; }
main { max-width: 46em; padding: 8px 32px 32px; }
.card { background: white; border-radius: 8px; padding: 12px 20px; margin: 16px 0; box-shadow: 0 1px 3px #0002; }
.card h2 { font-size: 1.05em; margin: 0.3em 0; }
.note { color: #4d6664; font-size: 0.92em; }
button { font: inherit; font-weight: 600; color: white; background: #0b7a7a; border: 0; border-radius: 6px;
         padding: 0.45em 1.3em; cursor: pointer; }
code, output { background: #e3efed; padding: 1px 6px; border-radius: 4px; }
"""

NAV = [("/", "Start"), ("/links", "Links"), ("/desktop", "Desktop flag"), ("/download", "Download"),
       ("/notify", "Notification"), ("/offline", "Offline page")]


def page(title, body):
    nav = "".join(f'<a href="{href}">{html.escape(name)}</a>' for href, name in NAV)
    return f"""<!doctype html><html lang="en"><head><meta charset="utf-8"><title>{html.escape(title)}</title>
<style>{STYLE}</style></head><body><header>{nav}</header><main><h1>{html.escape(title)}</h1>
{body}</main></body></html>"""


def card(title, body, note=""):
    note = f'<p class="note">{note}</p>' if note else ""
    return f'<div class="card"><h2>{title}</h2>{body}{note}</div>'


def start_page():
    return page("The Quillmere demo service", """
<p>This site runs on your own machine (loopback only). The client you are
looking at was built with this site as its service, so it treats
<code>127.0.0.1</code> as the service's host and everything else as foreign.</p>
""" + card("What to try", "<ul>" + "".join(
        f'<li><a href="{href}">{html.escape(name)}</a></li>' for href, name in NAV[1:]) + "</ul>"))


def links_page():
    other = "https://www.example.org/"
    return page("Links", card(
        "A link within the service", f'<p><a href="/links/inside">Another page of this site</a></p>',
        "Stays in the window, like every page of the service's host.") + card(
        "A link to another host", f'<p><a href="{other}">{other}</a></p>',
        "Goes to your default browser; the window keeps this page and sends nothing to that host.") + card(
        "An e-mail link", '<p><a href="mailto:someone@example.org?subject=Hello%20from%20the%20demo">'
                          'mailto:someone@example.org</a></p>',
        "Goes to your default mail program.") + card(
        "A link that asks for a new window",
        f'<p><a href="/links/inside" target="_blank">Open in a new window</a> &nbsp; '
        f'<button onclick="window.open(\'/links/inside\')">window.open()</button></p>',
        "The client has one window: the page loads in this one after your click (the new-window-links "
        "feature; a build without it opens nothing), and a window.open without a click opens nothing."))


def inside_page():
    return page("Still in the window", '<p>This page came from the service, so it loaded in the window. '
                                       '<a href="/links">Back to the links</a>.</p>')


def desktop_page():
    return page("The desktop flag", card(
        "Does this page run inside the desktop client?",
        '<p><code>window.__QUILLMERE_DESKTOP__</code> is <output id="flag">?</output></p>'
        "<script>document.getElementById('flag').textContent = "
        "String(window.__QUILLMERE_DESKTOP__);</script>",
        "True in every page the client shows, read-only; a browser tab has no such property."))


def download_page():
    return page("A download", card(
        "A file the service hands out",
        '<p><a href="/files/quillmere-demo.txt">quillmere-demo.txt</a> (a few bytes of text, '
        'sent as an attachment)</p>', "What happens next is the client's download handling."))


def notify_page():
    return page("A notification request", card(
        "The page asks to show notifications",
        '<p><button id="ask">Ask for permission</button> &nbsp; Answer: <output id="answer">not asked yet</output></p>'
        """<script>
document.getElementById('ask').addEventListener('click', async () => {
  const out = document.getElementById('answer');
  if (!('Notification' in window)) { out.textContent = 'no Notification API'; return; }
  try {
    const answer = await Notification.requestPermission();
    out.textContent = answer;
    if (answer === 'granted') new Notification('Quillmere demo', {body: 'A notification from the demo service.'});
  } catch (error) { out.textContent = 'error: ' + error; }
});
</script>""", "The answer is the client's permission handling."))


def offline_page(seconds):
    return page("The offline page", card(
        "When the service cannot be reached",
        f'<p><button onclick="location.href = \'/offline/go\'">Take the site off line for {seconds} s</button></p>',
        "The site stops listening, and the window shows the client's own offline page instead of an engine "
        "error. It tries again by itself (after 2, 4, 8 &hellip; s) or when you press Try again, and comes "
        "back to this site as soon as it answers."))


def going_offline_page():
    return page("Going off line", "<p>The site stops listening now; the next page load fails.</p>"
                                  "<script>setTimeout(() => { location.href = '/offline'; }, 800);</script>")


class Site:
    def __init__(self, port, pause_seconds):
        self.port = port
        self.pause_seconds = pause_seconds
        self.server = None
        self.lock = threading.Lock()

    def serve(self):
        """Listens, and serves on a thread of its own."""
        with self.lock:
            self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), self.handler())
            threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def go_offline(self):
        """Closes the listening socket for a while, then listens again."""
        def pause():
            time.sleep(0.3)  # the answer to /offline/go goes out first
            with self.lock:
                server, self.server = self.server, None
            server.shutdown()
            server.server_close()
            time.sleep(self.pause_seconds)
            self.serve()
        threading.Thread(target=pause, daemon=True).start()

    def handler(self):
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send(self, status, body, content_type="text/html; charset=utf-8", extra=()):
                data = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                for name, value in extra:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                pages = {"/": start_page, "/links": links_page, "/links/inside": inside_page,
                         "/desktop": desktop_page, "/download": download_page, "/notify": notify_page,
                         "/offline": lambda: offline_page(site.pause_seconds), "/offline/go": going_offline_page}
                if path in pages:
                    self.send(200, pages[path]())
                    if path == "/offline/go":
                        site.go_offline()
                elif path == "/files/quillmere-demo.txt":
                    self.send(200, "Downloaded from the Quillmere demo service.\n", "text/plain; charset=utf-8",
                              [("Content-Disposition", 'attachment; filename="quillmere-demo.txt"')])
                elif path == "/latest.json":
                    self.send(204, b"", "application/json")  # the demo has no update to offer
                else:
                    self.send(404, page("Not found", "<p>This site has no such page.</p>"))

        return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=47820)
    parser.add_argument("--offline-seconds", type=int, default=20)
    arguments = parser.parse_args()
    site = Site(arguments.port, arguments.offline_seconds)
    print(f"demo site: http://127.0.0.1:{arguments.port}/", file=sys.stderr, flush=True)
    site.serve()
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
