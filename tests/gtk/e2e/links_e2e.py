#!/usr/bin/python3
"""End-to-end test of deep links on the Linux client with deep links on (the
linux-features preset: the loopback service on 127.0.0.1:47810 and the
scheme quillmere-test), under Xvfb.

  links_e2e.py CLIENT SCHEME

One session: a first launch with a link opens its page; a second launch
with a link has the running window load its page, and one with anything
beside its link loads nothing; the sign-in round trip goes through a
stand-in system browser (an xdg-open first on PATH that follows the sign-in
page's redirect and launches the client with the callback link) and ends on
the service's signed-in page. The sign-in page lives on 127.0.0.2, a host the
client does not keep, so it leaves the window as any foreign page does.
"""

import http.server
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import client_e2e  # noqa: E402
from client_e2e import Client, wait_for  # noqa: E402
from loopback import QuietHandler, stop_servers  # noqa: E402
from x11_session import run_under_xvfb_without_display  # noqa: E402

PORT = 47810
SERVICE = f"http://127.0.0.1:{PORT}"
SIGN_IN_HOST = "127.0.0.2"
SCHEME = None

PAGE = """<!doctype html><html><head><title>{title}</title></head>
<body style="margin:0">{body}<script>
fetch("/report", {{method: "POST", body: JSON.stringify({{href: location.href, signedIn: {signed_in}}})}});
</script></body></html>"""

# The whole page is the link, so a click anywhere in the window follows it.
SIGN_IN_LINK = ('<a id="signin" href="http://{host}:{port}/authorize?state={state}" '
                'style="display:block;width:100vw;height:100vh">Sign in with the browser</a>')


class Service(QuietHandler):
    """The service and, on 127.0.0.2, its sign-in page. The state and the
    code live here, never in the client."""
    reports = []
    states = set()
    codes = {}
    sessions = set()
    requests = []
    lock = threading.Lock()

    def page(self, title, body="", signed_in=False):
        html = PAGE.format(title=title, body=body, signed_in=json.dumps(signed_in))
        self._send(200, html.encode(), [("Content-Type", "text/html; charset=utf-8")])

    def do_GET(self):
        host = self.headers.get("Host", "").split(":")[0]
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        cookie = self.headers.get("Cookie") or ""
        with self.lock:
            self.requests.append(host + self.path)
        if host == SIGN_IN_HOST and url.path == "/authorize":
            # The user signs in here, in the browser; the page then sends the
            # browser to the client's scheme with a one-time code.
            with self.lock:
                if query.get("state") not in self.states:
                    return self._send(400)
                code = secrets.token_urlsafe(16)
                self.codes[code] = query["state"]
            return self._send(302, b"", [("Location", f"{SCHEME}://callback?code={code}&state={query['state']}")])
        if host != "127.0.0.1":
            return self._send(404)
        if url.path == "/":
            state = secrets.token_urlsafe(16)
            with self.lock:
                self.states.add(state)
            return self.page("home", SIGN_IN_LINK.format(host=SIGN_IN_HOST, port=PORT, state=state))
        if url.path == "/callback":
            with self.lock:
                state = self.codes.pop(query.get("code"), None)
                if state is None or state != query.get("state") or state not in self.states:
                    return self.page("sign-in failed")
                self.states.discard(state)
                session = secrets.token_urlsafe(16)
                self.sessions.add(session)
            return self._send(302, b"", [("Location", "/signed-in"), ("Set-Cookie", f"qm_signin={session}; Path=/")])
        if url.path == "/signed-in":
            with self.lock:
                signed_in = any(part.strip() == f"qm_signin={s}" for part in cookie.split(";") for s in self.sessions)
            return self.page("signed in", signed_in=signed_in)
        return self.page("page")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with self.lock:
            self.reports.append(json.loads(body))
        self._send(204)


def browser_script(root, client_env):
    """An xdg-open that acts as the system browser: it records the URL,
    follows the sign-in page's redirect, and launches the client with the
    link the redirect names, as a browser hands a link of a registered
    scheme to its program."""
    folder = os.path.join(root, "browser")
    os.makedirs(folder, exist_ok=True)
    opened = os.path.join(root, "browser-opened.txt")
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as out:
        out.write(f"""#!/usr/bin/python3
import http.client, os, subprocess, sys, urllib.parse
with open({opened!r}, "a") as log:
    log.write(sys.argv[1] + "\\n")
url = urllib.parse.urlsplit(sys.argv[1])
connection = http.client.HTTPConnection(url.hostname, url.port, timeout=10)
connection.request("GET", url.path + ("?" + url.query if url.query else ""))
location = connection.getresponse().getheader("Location") or ""
if location.startswith({SCHEME + ":"!r}):
    subprocess.Popen([{client_e2e.CLIENT!r}, "--open-url", location], env={client_env!r})
""")
    os.chmod(script, 0o755)
    return folder, opened


class LinksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        handler = type("Handler", (Service,), {})
        cls.servers = []
        for address in ("127.0.0.1", SIGN_IN_HOST):
            server = http.server.ThreadingHTTPServer((address, PORT), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            cls.servers.append(server)
        cls.handler = handler
        cls.root = tempfile.mkdtemp(prefix="qm-links-")

    @classmethod
    def tearDownClass(cls):
        stop_servers(cls.servers)
        shutil.rmtree(cls.root, ignore_errors=True)

    def reported(self, since=0):
        with self.handler.lock:
            return list(self.handler.reports[since:])

    def wait_for_page(self, href, since):
        return wait_for(lambda: [r for r in self.reported(since) if r["href"] == href], 20.0)

    def env(self):
        """The environment Client gives the first launch (the display's
        authority included), for the launch the browser makes."""
        root = self.root
        env = dict(os.environ)
        env.update({"HOME": os.path.join(root, "home"), "XDG_DATA_HOME": os.path.join(root, "data"),
                    "XDG_RUNTIME_DIR": os.path.join(root, "runtime"), "XDG_CACHE_HOME": os.path.join(root, "cache"),
                    "XDG_CONFIG_HOME": os.path.join(root, "config"), "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11",
                    "DBUS_SESSION_BUS_ADDRESS": "disabled:"})
        return env

    def test_links_and_sign_in(self):
        browser, browser_log = browser_script(self.root, self.env())
        path = browser + os.pathsep + os.path.join(self.root, "bin") + os.pathsep + os.environ.get("PATH", "")
        link = f"{SCHEME}://channels/42?x=1#m"
        client = Client(self.root, extra_env={"PATH": path}, arguments=["--open-url", link])
        try:
            with self.subTest("a first launch with a link opens its page, not the home page"):
                self.assertTrue(self.wait_for_page(f"{SERVICE}/channels/42?x=1#m", 0), self.reported())
                self.assertTrue(client.find_window(), "no window")
                self.assertEqual([r["href"] for r in self.reported()], [f"{SERVICE}/channels/42?x=1#m"])

            def second_launch(*arguments):
                since = len(self.reported())
                second = Client(self.root, extra_env={"PATH": path}, arguments=arguments)
                _, errors = second.process.communicate(timeout=20)
                self.assertEqual(second.process.returncode, 0, f"the second launch did not hand over and end: {errors}")
                return since

            with self.subTest("a second launch with a link has the running window load its page"):
                since = second_launch("--open-url", f"{SCHEME}://threads/7?y=2")
                self.assertTrue(self.wait_for_page(f"{SERVICE}/threads/7?y=2", since), self.reported(since))

            with self.subTest("a second launch with anything beside its link loads nothing"):
                since = second_launch("--open-url", f"{SCHEME}://threads/8", "--flag")
                since_hostile = second_launch("--open-url", f'{SCHEME}://threads/9" --flag "')
                since_other = second_launch("--open-url", "https://example.com/")
                time.sleep(1.5)
                self.assertEqual(self.reported(since), [])
                self.assertLessEqual(since, since_hostile)
                self.assertLessEqual(since_hostile, since_other)

            with self.subTest("sign-in through the system browser ends on the service's signed-in page"):
                since = second_launch("--open-url", f"{SCHEME}://")
                self.assertTrue(self.wait_for_page(f"{SERVICE}/", since), "the home page did not load")
                since = len(self.reported())
                client.click_at(600, 400)
                self.assertTrue(wait_for(lambda: os.path.exists(browser_log), 15.0), "the browser was not opened")
                with open(browser_log) as log:
                    self.assertTrue(log.read().startswith(f"http://{SIGN_IN_HOST}:{PORT}/authorize?state="))
                signed = self.wait_for_page(f"{SERVICE}/signed-in", since)
                self.assertTrue(signed, (self.reported(since), self.handler.requests))
                self.assertIs(signed[0]["signedIn"], True)
                self.assertEqual(client.opened(), [], "the default xdg-open stand-in was used")
        finally:
            client.kill()
            client.process.stdout.close()
            client.process.stderr.close()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    run_under_xvfb_without_display("links_e2e.py")
    client_e2e.CLIENT = os.path.abspath(sys.argv[1])
    SCHEME = sys.argv[2]
    del sys.argv[1:]
    unittest.main(verbosity=2)
