#!/usr/bin/python3
"""End-to-end test of new-window links and extra hosts in the Linux client.

  new_window_e2e.py CLIENT   the client built with every feature on against
                             the loopback service (preset linux-features):
                             the service is 127.0.0.1:47810, its extra host
                             localhost (the same server), and foreign.test
                             reaches the same server as its proxy

A link with a target of its own on a service page loads a service page in
the window and hands another host's to the default handler; window.open
without a click opens nothing; a click in a frame of another host opens
nothing. A page of the extra host loads in the window without the page
bridge, and its permission request is refused without a prompt. The
default-handler launcher is client_e2e.py's recording xdg-open.
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import client_e2e  # noqa: E402
from client_e2e import PORT, Client, Recorder, start_service, wait_for  # noqa: E402
from loopback import QuietHandler, stop_servers  # noqa: E402
from x11_session import run_under_xvfb_without_display, xdotool  # noqa: E402

FOREIGN = f"http://foreign.test:{PORT}"
SERVICE = f"http://127.0.0.1:{PORT}"
EXTRA = f"http://localhost:{PORT}"

# (id, element), one 50 px block each from the top of the page.
ACTIONS = [
    ("blank-service", f'<a target="_blank" href="{SERVICE}/opened-service">service, new window</a>'),
    ("blank-foreign", f'<a target="_blank" rel="noopener" href="{FOREIGN}/opened-foreign">elsewhere, new window</a>'),
    ("open-service", f'<a href="#" onclick="window.open(\'{SERVICE}/opened-by-script\'); return false">open()</a>'),
    ("extra", f'<a href="{EXTRA}/extra">the extra host</a>'),
]
FRAME_TOP = 50 * len(ACTIONS) + 20

REPORTER = """<script>
  const docId = Math.random().toString(36).slice(2);
  function report(what, data) {
    return fetch('/report', {method: 'POST', body: JSON.stringify(
      {what, doc: docId, href: location.href, data: data === undefined ? null : data})});
  }
  const bridge = () => ({flag: window.__QUILLMERE_DESKTOP__ === true, object: typeof window.__QUILLMERE__,
                         ipc: typeof window.ipc});
</script>"""


def service_page():
    blocks = "\n".join(f'<div class="block" style="top:{50 * i}px">{element}</div>'
                       for i, (_, element) in enumerate(ACTIONS))
    return f"""<!doctype html><html><head><title>Service</title>
<style>
  body {{ margin: 0; font: 20px sans-serif; }}
  .block {{ position: absolute; left: 0; width: 100%; height: 50px; background: #2980b9; }}
  .block a {{ display: block; width: 100%; height: 100%; color: white; line-height: 50px; }}
  iframe {{ position: absolute; top: {FRAME_TOP}px; left: 0; width: 400px; height: 100px; border: 0; }}
</style>{REPORTER}</head><body>
{blocks}
<iframe src="{FOREIGN}/frame"></iframe>
<script>
  report('loaded', bridge());
  setInterval(() => report('heartbeat'), 200);
  // No click came before these.
  setTimeout(() => {{
    window.open('{SERVICE}/ungestured');
    window.open('{FOREIGN}/ungestured-foreign');
  }}, 100);
</script></body></html>"""


def frame_page():
    return f"""<!doctype html><html><head><style>
  body {{ margin: 0; font: 20px sans-serif; }}
  a {{ display: block; height: 50px; background: #c0392b; color: white; }}
</style></head><body>
<a target="_blank" href="{SERVICE}/from-frame">service, new window, from the frame</a>
<a href="#" onclick="window.open('{FOREIGN}/from-frame-open'); return false">open() from the frame</a>
</body></html>"""


def extra_page():
    return f"""<!doctype html><html><head><title>Extra</title>{REPORTER}</head><body>
<p>extra host</p>
<script>
  report('extra-loaded', bridge());
  navigator.geolocation.getCurrentPosition(() => report('location', 'granted'),
                                           (error) => report('location', error.code));
</script></body></html>"""


class Service(QuietHandler):
    recorder = None

    def do_GET(self):
        host = self.headers.get("Host", "")
        self.recorder.add_request((host, "GET", self.path, None, None))
        path = urllib.parse.urlsplit(self.path).path
        html = [("Content-Type", "text/html; charset=utf-8")]
        if host == f"127.0.0.1:{PORT}" and path in ("/", "/opened-service", "/opened-by-script"):
            self._send(200, service_page().encode(), html)
        elif host == f"foreign.test:{PORT}" and path == "/frame":
            self._send(200, frame_page().encode(), html)
        elif host == f"localhost:{PORT}" and path == "/extra":
            self._send(200, extra_page().encode(), html)
        else:
            self._send(404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if urllib.parse.urlsplit(self.path).path == "/report":
            self.recorder.add_report(json.loads(body))
        self._send(204)


class NewWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.recorder, cls.servers = start_service(recorder=Recorder(), handler_class=Service)
        cls.root = tempfile.mkdtemp(prefix="qm-new-window-")

    @classmethod
    def tearDownClass(cls):
        stop_servers(cls.servers)
        shutil.rmtree(cls.root, ignore_errors=True)

    def reports(self, what, since=0):
        return [r for r in self.recorder.snapshot()[1][since:] if r["what"] == what]

    def requested(self, path):
        return [r for r in self.recorder.snapshot()[0] if urllib.parse.urlsplit(r[2]).path == path]

    def click(self, client, x, y, settle=1.5):
        since = len(self.recorder.snapshot()[1])
        opened = len(client.opened())
        client.click_at(x, y)
        time.sleep(settle)
        return since, client.opened()[opened:]

    def assert_stays(self, since):
        self.assertTrue(wait_for(lambda: self.reports("heartbeat", since), 5.0), "the page went away")
        self.assertEqual(self.reports("loaded", since), [], "another page loaded in the window")

    def test_new_windows_and_the_extra_host(self):
        proxy = {"http_proxy": f"http://127.0.0.1:{PORT}", "no_proxy": "127.0.0.1,localhost",
                 "GIO_USE_PROXY_RESOLVER": "libproxy"}
        client = Client(self.root, extra_env=proxy)
        try:
            self.assertTrue(client.find_window(), "no window titled Quillmere")
            loaded = wait_for(lambda: self.reports("loaded"))
            self.assertTrue(loaded, "the service page never loaded")
            with self.subTest("the service page has the page bridge"):
                self.assertEqual(loaded[0]["data"], {"flag": True, "object": "object", "ipc": "object"})
            self.assertTrue(wait_for(lambda: self.requested("/frame")), "the foreign frame never loaded")
            time.sleep(1.5)

            with self.subTest("window.open without a click opens nothing"):
                self.assertEqual(self.requested("/ungestured"), [])
                self.assertEqual(client.opened(), [])
                self.assertEqual(len(self.reports("loaded")), 1)

            for name, y, path in (("a link with a target", FRAME_TOP + 25, "/from-frame"),
                                  ("window.open", FRAME_TOP + 75, "/from-frame-open")):
                with self.subTest(f"a click on {name} in a frame of another host opens nothing"):
                    since, opened = self.click(client, 100, y)
                    self.assertEqual(opened, [])
                    self.assertEqual(self.requested(path), [])
                    self.assert_stays(since)

            with self.subTest("a link with a target to another host goes to the default handler unsent"):
                since, opened = self.click(client, 600, 25 + 50 * 1)
                self.assertEqual(opened, [f"{FOREIGN}/opened-foreign"])
                self.assertEqual(self.requested("/opened-foreign"), [])
                self.assert_stays(since)

            for index, path in ((2, "/opened-by-script"), (0, "/opened-service")):
                with self.subTest(f"a click that opens a service page ({path}) loads it in the window"):
                    since, opened = self.click(client, 600, 25 + 50 * index)
                    arrived = wait_for(lambda: self.reports("loaded", since), 10.0)
                    self.assertTrue(arrived, "the service page did not load in the window")
                    self.assertEqual(arrived[0]["href"], SERVICE + path)
                    self.assertEqual(opened, [])
                    self.assertEqual(len(xdotool("search", "--onlyvisible", "--pid", str(client.process.pid),
                                                 "--name", ".").split()), 1)

            with self.subTest("a page of the extra host loads in the window, without the page bridge"):
                since, opened = self.click(client, 600, 25 + 50 * 3)
                extra = wait_for(lambda: self.reports("extra-loaded", since), 10.0)
                self.assertTrue(extra, "the extra host's page did not load in the window")
                self.assertEqual(extra[0]["href"], EXTRA + "/extra")
                self.assertEqual(extra[0]["data"], {"flag": False, "object": "undefined", "ipc": "undefined"})
                self.assertEqual(opened, [])

            with self.subTest("the extra host's permission request is refused, not asked in the service's name"):
                answer = wait_for(lambda: self.reports("location", since), 10.0)
                self.assertTrue(answer, "the request was neither answered nor refused")
                self.assertEqual(answer[0]["data"], 1)  # PERMISSION_DENIED
        finally:
            client.kill()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    run_under_xvfb_without_display("new_window_e2e")
    client_e2e.CLIENT = os.path.abspath(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(NewWindowTest))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
