#!/usr/bin/python3
"""A small web site on loopback that shows what the Quillmere client does
around the pages of its service. scripts/run --demo starts it, with the
client of the linux-demo preset (whose home is this site), and stops it when
the client ends.

  site.py [--port 47820] [--link-scheme quillmere-demo]

Pages: / (start), /links, /desktop, /download, /notify, /offline, /signin, /badge.
The sign-in page of /signin lives on another loopback address, 127.0.0.2,
which the client treats as foreign, so it opens in the system browser; it
finishes by sending the browser to <link-scheme>://callback?code=...&state=...
Only the Python standard library; nothing is written to disk.
"""

import argparse
import html
import http.server
import secrets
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
       ("/notify", "Notification"), ("/offline", "Offline page"), ("/signin", "Sign in"),
       ("/badge", "Badge")]
SIGN_IN_HOST = "127.0.0.2"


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


def badge_page(port):
    frame = f"http://localhost:{port}/badge/frame"
    return page("The unread badge", card(
        "The page sets the app's badge",
        '<p><label>Count <input id="count" type="number" value="3" min="0" style="width:5em"></label> &nbsp; '
        '<button id="set">Set</button> <button id="flag">Dot</button> <button id="clear">Clear</button></p>'
        '<p>Result: <output id="result">nothing yet</output></p>'
        """<script>
const result = document.getElementById('result');
async function run(call, what) {
  if (typeof navigator.setAppBadge !== 'function') { result.textContent = 'no Badging API in this build'; return; }
  try { await call(); result.textContent = what; } catch (error) { result.textContent = error.name + ': ' + error.message; }
}
document.getElementById('set').addEventListener('click', () => {
  const count = Number(document.getElementById('count').value);
  run(() => navigator.setAppBadge(count), count === 0 ? 'cleared (0 clears)' : 'set to ' + count);
});
document.getElementById('flag').addEventListener('click', () => run(() => navigator.setAppBadge(), 'set to a dot'));
document.getElementById('clear').addEventListener('click', () => run(() => navigator.clearAppBadge(), 'cleared'));
</script>""",
        "On Windows the count shows on the taskbar button (99+ above 99); on Linux it goes to the launcher entry "
        "(docks and shell extensions that read it show it), and the window asks for attention while it is not "
        "focused.") + card(
        "A frame of another site tries too",
        f'<iframe src="{html.escape(frame)}" style="width:100%;height:90px;border:1px solid #bcd"></iframe>',
        "The frame comes from <code>localhost</code>, another origin: its call is refused with a SecurityError "
        "and the badge stays as it is."))


def badge_frame_page():
    return """<!doctype html><html><head><meta charset="utf-8"></head><body style="font: 15px system-ui">
<button id="try">Set the badge to 5 from this frame</button> <output id="out"></output>
<script>
document.getElementById('try').addEventListener('click', async () => {
  const out = document.getElementById('out');
  if (typeof navigator.setAppBadge !== 'function') { out.textContent = 'no Badging API'; return; }
  try { await navigator.setAppBadge(5); out.textContent = 'set (it should not be)'; }
  catch (error) { out.textContent = error.name; }
});
</script></body></html>"""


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


def signin_page(port, state, signed_in):
    if signed_in:
        return page("Sign in", card("Signed in", "<p>This session is signed in.</p>",
                                    "The browser signed you in; the client only ever saw a one-time code, which the "
                                    "service exchanged with the state it kept."))
    href = f"http://{SIGN_IN_HOST}:{port}/authorize?state={state}"
    return page("Sign in", card(
        "Sign in through the browser", f'<p><a href="{href}">Sign in with the browser</a></p>',
        f"The sign-in page is on {SIGN_IN_HOST}, another host, so it opens in your default browser. It sends the "
        "browser back to a link of the client's own scheme, which brings you back here, signed in."))


def authorize_page(link):
    # Shown in the system browser, not in the client.
    shown = html.escape(link)
    return page("Demo sign-in", card(
        "Sign in to the demo service", f'<p><a href="{shown}">Continue to Quillmere</a></p>',
        "A real service would ask for your credentials here, in the browser. If your system does not hand this "
        f"link to the client yet, run: <code>quillmere --open-url '{shown}'</code>"))


class Site:
    def __init__(self, port, pause_seconds, link_scheme):
        self.port = port
        self.pause_seconds = pause_seconds
        self.link_scheme = link_scheme
        self.server = None
        self.sign_in_server = None
        self.lock = threading.Lock()
        # What the service keeps of a sign-in: the states it handed out, the
        # codes the sign-in page issued for them, the sessions signed in.
        self.states = set()
        self.codes = {}
        self.sessions = set()

    def serve(self):
        """Listens, and serves on a thread of its own."""
        with self.lock:
            self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), self.handler())
            threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def serve_sign_in(self):
        """The sign-in host, on an address of its own."""
        self.sign_in_server = http.server.ThreadingHTTPServer((SIGN_IN_HOST, self.port), self.handler())
        threading.Thread(target=self.sign_in_server.serve_forever, daemon=True).start()

    def new_state(self):
        with self.lock:
            state = secrets.token_urlsafe(16)
            self.states.add(state)
            return state

    def issue_code(self, state):
        """The sign-in page's code for a state the service handed out."""
        with self.lock:
            if state not in self.states:
                return None
            code = secrets.token_urlsafe(16)
            self.codes[code] = state
            return code

    def exchange(self, code, state):
        """A new session for a code and the state it was issued for, once."""
        with self.lock:
            if code not in self.codes or self.codes[code] != state:
                return None
            del self.codes[code]
            self.states.discard(state)
            session = secrets.token_urlsafe(16)
            self.sessions.add(session)
            return session

    def signed_in(self, cookie_header):
        cookies = [part.strip() for part in (cookie_header or "").split(";")]
        with self.lock:
            return any(f"demo_session={session}" in cookies for session in self.sessions)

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
                url = urllib.parse.urlsplit(self.path)
                path = url.path
                query = dict(urllib.parse.parse_qsl(url.query))
                host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
                if host == SIGN_IN_HOST:
                    code = site.issue_code(query.get("state")) if path == "/authorize" else None
                    if code is None:
                        return self.send(404, page("Not found", "<p>No sign-in is waiting for this.</p>"))
                    link = f"{site.link_scheme}://callback?code={code}&state={query['state']}"
                    return self.send(200, authorize_page(link))
                if path == "/signin":
                    signed_in = site.signed_in(self.headers.get("Cookie"))
                    return self.send(200, signin_page(site.port, None if signed_in else site.new_state(), signed_in))
                if path == "/callback":
                    session = site.exchange(query.get("code"), query.get("state"))
                    if session is None:
                        return self.send(400, page("Sign-in failed", "<p>This code was not issued, or is used.</p>"))
                    return self.send(303, b"", extra=[("Location", "/signin"),
                                                      ("Set-Cookie", f"demo_session={session}; Path=/; HttpOnly")])
                pages = {"/": start_page, "/links": links_page, "/links/inside": inside_page,
                         "/desktop": desktop_page, "/download": download_page, "/notify": notify_page,
                         "/offline": lambda: offline_page(site.pause_seconds), "/offline/go": going_offline_page,
                         "/badge": lambda: badge_page(site.port), "/badge/frame": badge_frame_page}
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
    parser.add_argument("--link-scheme", default="quillmere-demo")
    arguments = parser.parse_args()
    site = Site(arguments.port, arguments.offline_seconds, arguments.link_scheme)
    print(f"demo site: http://127.0.0.1:{arguments.port}/", file=sys.stderr, flush=True)
    site.serve()
    site.serve_sign_in()
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
