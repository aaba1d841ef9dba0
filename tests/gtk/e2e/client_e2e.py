#!/usr/bin/python3
"""End-to-end tests of the Linux client under Xvfb.

  client_e2e.py CLIENT service   the client built with the loopback home URL
                                 (preset linux-e2e) against the pages of
                                 pages.py on 127.0.0.1:47810; the foreign host
                                 foreign.test reaches the same server as its
                                 proxy (http_proxy), so the engine treats it
                                 as a plain-http site that is not potentially
                                 trustworthy
  client_e2e.py CLIENT offline   the linux-e2e client started while nothing
                                 listens on its home address: the offline
                                 page, its retries and "Try again"
  client_e2e.py CLIENT crash     the linux-e2e client whose web process is
                                 killed under it: the page loads again, and
                                 the stopped page after three ends in a minute
  client_e2e.py CLIENT smoke     any build: the window opens and closing it
                                 ends the process with 0; a profile folder
                                 that cannot be made ends it on the fatal path

The default-handler launcher is replaced by an xdg-open first on PATH that
records its argument. Without a display the script runs itself in xvfb-run.
"""

import http.server
import json
import os
import shutil
import signal
import socket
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
import pages  # noqa: E402
from x11_session import close_window, focus_root_window, run_under_xvfb_without_display, xdotool  # noqa: E402
from loopback import QuietHandler, stop_servers  # noqa: E402

PORT = 47810
FOREIGN = "foreign.test"
CLIENT = None


class Recorder:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []  # (host, method, path, cookie, accept-language)
        self.reports = []

    def add_request(self, entry):
        with self.lock:
            self.requests.append(entry)

    def add_report(self, report):
        with self.lock:
            self.reports.append(report)

    def snapshot(self):
        with self.lock:
            return list(self.requests), list(self.reports)


class Service(QuietHandler):
    recorder = None

    def do_GET(self):
        host = self.headers.get("Host", "")
        cookie = self.headers.get("Cookie")
        self.recorder.add_request((host, "GET", self.path, cookie, self.headers.get("Accept-Language")))
        html = [("Content-Type", "text/html; charset=utf-8")]
        path = urllib.parse.urlsplit(self.path).path
        if host.startswith("127.0.0.1") and path == "/":
            headers = list(html)
            if not cookie:
                headers.append(("Set-Cookie", "qm_session=first-run; Max-Age=86400; Path=/"))
            self._send(200, pages.home(cookie is None).encode(), headers)
        elif host.startswith("127.0.0.1") and path == "/second":
            self._send(200, pages.second().encode(), html)
        elif host.startswith("127.0.0.1") and path == "/redirect-out":
            self._send(302, b"", [("Location", f"http://{FOREIGN}:{PORT}/redirect-target")])
        elif path.startswith("/bounce-"):
            self._send(302, b"", [("Location", f"http://{FOREIGN}:{PORT}/bounced-{path[len('/bounce-'):]}")])
        elif path == "/framed":
            self._send(200, pages.framed().encode(), html)
        elif path in ("/foreign-page", "/blank-target", "/window-open", "/redirect-target"):
            self._send(200, pages.foreign(path[1:]).encode(), html)
        else:
            self._send(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        # Through the proxy the request target is the absolute URL.
        path = urllib.parse.urlsplit(self.path).path
        if path != "/report":
            self.recorder.add_request((self.headers.get("Host", ""), "POST", self.path, body, None))
        if path == "/report":
            report = json.loads(body)
            report["host"] = self.headers.get("Host", "")
            self.recorder.add_report(report)
        self._send(204)


def start_service(addresses=("127.0.0.1",), recorder=None, handler_class=None):
    recorder = recorder or Recorder()
    handler = type("Handler", (handler_class or Service,), {"recorder": recorder})
    servers = []
    for address in addresses:
        server = http.server.ThreadingHTTPServer((address, PORT), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    return recorder, servers


def wait_for(predicate, timeout=15.0, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


class Client:
    """One run of the client with a private home, data and runtime folder."""

    def __init__(self, root, data_home=None, extra_env=None, arguments=()):
        self.root = root
        self.opened_log = os.path.join(root, "opened.txt")
        bin_dir = os.path.join(root, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        fake = os.path.join(bin_dir, "xdg-open")
        with open(fake, "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_log}"\n')
        os.chmod(fake, 0o755)
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ)
        env.update({
            "HOME": os.path.join(root, "home"),
            "XDG_DATA_HOME": data_home or os.path.join(root, "data"),
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "PATH": bin_dir + os.pathsep + env.get("PATH", ""),
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            # No session bus, so no bus daemon is started that outlives the test.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })
        env.update(extra_env or {})
        self.process = subprocess.Popen([CLIENT, *arguments], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.window = None

    def find_window(self, timeout=20.0):
        def search():
            if self.process.poll() is not None:
                raise AssertionError(f"client ended early with {self.process.returncode}: {self.process.stderr.read()}")
            found = xdotool("search", "--onlyvisible", "--name", "^Quillmere$")
            return found.split()[0] if found else None
        self.window = wait_for(search, timeout)
        return self.window

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as log:
            return log.read().splitlines()

    def geometry(self):
        lines = xdotool("getwindowgeometry", self.window).splitlines()
        position = lines[1].split(":")[1].split("(")[0].strip().split(",")
        size = lines[2].split(":")[1].strip().split("x")
        return int(position[0]), int(position[1]), int(size[0]), int(size[1])

    def screenshot_colours(self):
        """Distinct colours in a screenshot of the window's area of the screen."""
        shot = os.path.join(self.root, "window.png")
        subprocess.run(["import", "-window", self.window, shot], check=True, timeout=30)
        return int(subprocess.run(["convert", shot, "-format", "%k", "info:"], check=True,
                                  capture_output=True, text=True, timeout=30).stdout)

    def colour_box(self, colour):
        """(pixels, (x, y, width, height)) of exactly this colour in a
        screenshot of the window; the box is relative to the window."""
        shot = os.path.join(self.root, "window.png")
        subprocess.run(["import", "-window", self.window, shot], check=True, timeout=30)
        mask = ["convert", shot, "+transparent", colour, "-alpha", "extract"]
        pixels = round(float(subprocess.run(mask + ["-format", "%[fx:mean*w*h]", "info:"], check=True,
                                            capture_output=True, text=True, timeout=30).stdout))
        if pixels == 0:
            return 0, None
        box = subprocess.run(mask + ["-format", "%@", "info:"], check=True, capture_output=True, text=True,
                             timeout=30).stdout.strip()
        size, x, y = box.split("+")
        width, height = size.split("x")
        return pixels, (int(x), int(y), int(width), int(height))

    def click_at(self, x, y):
        left, top, _, _ = self.geometry()
        xdotool("mousemove", "--sync", str(left + x), str(top + y))
        xdotool("click", "1")

    def click(self, index):
        x, y, _, _ = self.geometry()
        xdotool("mousemove", "--sync", str(x + 600), str(y + 25 + 50 * index))
        xdotool("click", "1")

    def close(self, timeout=20.0):
        close_window(int(self.window))
        try:
            return self.process.wait(timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def action_index(name):
    return [action[0] for action in pages.HOME_ACTIONS].index(name)


class ServiceTest(unittest.TestCase):
    """The client against the loopback service: one window session, then a restart."""

    @classmethod
    def setUpClass(cls):
        cls.recorder, cls.servers = start_service()
        cls.root = tempfile.mkdtemp(prefix="qm-e2e-")
        # The foreign host exists only through the proxy, which is the service.
        cls.proxy = {"http_proxy": f"http://127.0.0.1:{PORT}", "no_proxy": "127.0.0.1,localhost",
                     "GIO_USE_PROXY_RESOLVER": "libproxy"}

    @classmethod
    def tearDownClass(cls):
        stop_servers(cls.servers)
        shutil.rmtree(cls.root, ignore_errors=True)

    def reports(self, what, doc=None, since=0):
        _, reports = self.recorder.snapshot()
        return [r for r in reports[since:] if r["what"] == what and (doc is None or r["doc"] == doc)]

    def requests_for(self, path):
        requests, _ = self.recorder.snapshot()
        return [r for r in requests if urllib.parse.urlsplit(r[2]).path == path]

    def assert_still_on(self, doc, since):
        """The document keeps reporting after the action and nothing else loaded."""
        self.assertTrue(wait_for(lambda: self.reports("heartbeat", doc, since), 5.0), "the page went away")
        self.assertEqual(self.reports("loaded", since=since), [], "another page loaded in the window")

    def act(self, client, name, settle=1.5):
        since = len(self.recorder.snapshot()[1])
        opened = len(client.opened())
        client.click(action_index(name))
        time.sleep(settle)
        return since, client.opened()[opened:]

    def test_1_session(self):
        client = Client(self.root, extra_env={"LANGUAGE": "de_DE:fr", **self.proxy})
        try:
            self.assertTrue(client.find_window(), "no window titled Quillmere")
            loaded = wait_for(lambda: self.reports("loaded"))
            self.assertTrue(loaded, "the home page never loaded")
            home = loaded[0]
            doc = home["doc"]
            bridge = home["data"]["bridge"]

            with self.subTest("first navigation allowed; 1200 x 800; title fixed; locale languages"):
                self.assertEqual(home["href"], f"http://127.0.0.1:{PORT}/")
                self.assertTrue(home["data"]["firstVisit"])
                self.assertEqual(client.geometry()[2:], (1200, 800))
                self.assertEqual(xdotool("getwindowname", client.window), "Quillmere")
                self.assertEqual(client.opened(), [])
                first = self.requests_for("/")[0]
                self.assertTrue((first[4] or "").startswith("de-DE"), first[4])

            with self.subTest("the page bridge is there and refuses every command"):
                self.assertIs(bridge["flag"], True)
                self.assertEqual(bridge["metadata"], {"currentWindow": {"label": "main"},
                                                      "currentWebview": {"windowLabel": "main", "label": "main"}})
                self.assertEqual(bridge["updaterCheck"],
                                 {"rejected": "Command plugin:updater|check not allowed by ACL"})
                self.assertEqual(bridge["anything"], {"rejected": "Command anything not found"})
                self.assertTrue(bridge["ipc"])
                self.assertEqual(home["warnings"], [], "the message scheme failed and the fallback was used")

            with self.subTest("screenshot of the served page is not blank"):
                # The engine's first frame can take seconds on a software renderer.
                self.assertGreaterEqual(wait_for(lambda: client.screenshot_colours() >= 6 and
                                                 client.screenshot_colours(), 20.0, 0.5) or 0, 6)
            with self.subTest("an iframe shows a foreign page"):
                framed = wait_for(lambda: self.reports("framed-loaded"))
                self.assertTrue(framed)
                self.assertEqual(framed[0]["href"], f"http://{FOREIGN}:{PORT}/framed")
                self.assertEqual(client.opened(), [])

            with self.subTest("thirty frames redirecting to plain http elsewhere open nothing and reach nothing"):
                bounced = wait_for(lambda: len([r for r in self.recorder.snapshot()[0]
                                                if r[2].startswith(f"http://{FOREIGN}:{PORT}/bounce-")]) == 30)
                self.assertTrue(bounced, "the frames did not all ask")
                time.sleep(1.0)
                self.assertEqual(client.opened(), [])
                self.assertEqual([r for r in self.recorder.snapshot()[0] if "/bounced-" in r[2]], [])

            with self.subTest("the service page's messages through the channel are answered"):
                channel = wait_for(lambda: self.reports("channel", doc))
                self.assertTrue(channel)
                self.assertEqual(channel[0]["data"], {"rejected": "Command plugin:updater|check not allowed by ACL"})

            with self.subTest("a foreign iframe cannot send page messages as the service"):
                posted = wait_for(lambda: self.reports("framed-posted"))
                self.assertTrue(posted, "the framed page never tried")
                attempt = posted[0]["data"]
                self.assertGreater(attempt["keyLength"], 0, "the frame did not learn the page bridge key")
                time.sleep(1.0)
                self.assertEqual([r["data"] for r in self.reports("foreign-message-answered")], [],
                                 "the gate answered the frame's message as the service page's")
                self.assertNotEqual(attempt["direct"], "posted")
                self.assertNotEqual(attempt["getter"], "found")
                self.assertIn("rejected", attempt["viaBridge"])

            for name, url in (("foreign", f"http://{FOREIGN}:{PORT}/foreign-page"),
                              ("post", f"http://{FOREIGN}:{PORT}/foreign-post"),
                              ("script", f"http://{FOREIGN}:{PORT}/scripted"),
                              ("mailto", "mailto:someone@example.com?subject=Hello%20there"),
                              ("tel", "tel:+1-555-0100")):
                with self.subTest(f"{name} navigation goes to the default handler unsent, the page stays"):
                    since, opened = self.act(client, name)
                    self.assertEqual(opened, [url])
                    self.assertEqual(self.requests_for(urllib.parse.urlsplit(url).path), [])
                    self.assert_still_on(doc, since)

            for name in ("custom", "file"):
                with self.subTest(f"{name} navigation reaches no handler at all, the page stays"):
                    since, opened = self.act(client, name)
                    self.assertEqual(opened, [])
                    self.assert_still_on(doc, since)

            for name, path in (("blank", "/blank-target"), ("open", "/window-open")):
                with self.subTest(f"new-window request ({name}) opens nothing anywhere"):
                    since, opened = self.act(client, name)
                    self.assertEqual(opened, [])
                    self.assertEqual(self.requests_for(path), [])
                    self.assert_still_on(doc, since)
                    self.assertEqual(len(xdotool("search", "--onlyvisible", "--pid", str(client.process.pid),
                                                 "--name", ".").split()), 1)

            with self.subTest("a redirect to a foreign host is refused at the redirect step"):
                since, opened = self.act(client, "redirect")
                self.assertEqual(len(self.requests_for("/redirect-out")), 1)
                self.assertEqual(opened, [f"http://{FOREIGN}:{PORT}/redirect-target"])
                self.assertEqual(self.requests_for("/redirect-target"), [])
                self.assert_still_on(doc, since)

            with self.subTest("zoom stays at 100 %"):
                since = len(self.recorder.snapshot()[1])
                x, y, _, _ = client.geometry()
                xdotool("mousemove", "--sync", str(x + 600), str(y + 600))
                xdotool("key", "ctrl+plus", "ctrl+plus", "ctrl+equal")
                xdotool("keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl")
                time.sleep(0.8)
                beats = self.reports("heartbeat", doc, since)
                self.assertTrue(beats)
                self.assertEqual((beats[-1]["innerWidth"], beats[-1]["dpr"]), (1200, 1))

            with self.subTest("a dropped file goes to the host, not to the engine or the page"):
                dropped = os.path.join(self.root, "dropped.html")
                with open(dropped, "w") as file:
                    file.write("<p>dropped</p>")
                source = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "drag_source.py"),
                                           "file://" + dropped], stdout=subprocess.PIPE, text=True)
                try:
                    self.assertEqual(source.stdout.readline().strip(), "ready")
                    since = len(self.recorder.snapshot()[1])
                    opened = len(client.opened())
                    xdotool("mousemove", "--sync", "1400", "200")
                    xdotool("mousedown", "1")
                    for step in range(1, 21):
                        xdotool("mousemove", "--sync", str(1400 - 40 * step), str(200 + 20 * step))
                        time.sleep(0.03)
                    xdotool("mouseup", "1")
                    self.assertEqual(source.stdout.readline().strip(), "data-get", "the drop never reached the window")
                    time.sleep(1.0)
                    self.assertEqual([r["what"] for r in self.reports("page-saw-dragenter", since=since) +
                                      self.reports("page-saw-drop", since=since)], [])
                    self.assertEqual(client.opened()[opened:], [])
                    self.assert_still_on(doc, since)
                finally:
                    source.kill()
                    source.wait()

            with self.subTest("an in-site link stays in the window"):
                since, opened = self.act(client, "insite")
                second = wait_for(lambda: self.reports("loaded", since=since))
                self.assertTrue(second)
                self.assertEqual(second[0]["href"], f"http://127.0.0.1:{PORT}/second")
                self.assertIs(second[0]["data"]["bridge"]["flag"], True)
                self.assertEqual(opened, [])
                self.assertEqual(xdotool("getwindowname", client.window), "Quillmere")

            with self.subTest("closing the window ends the process with 0"):
                self.assertEqual(client.close(), 0)
        finally:
            client.kill()

    def test_2_restart_keeps_the_cookie(self):
        profile = os.path.join(self.root, "data", "1.0.0.127.desktop")
        self.assertTrue(os.path.isdir(profile), "the first run made no profile folder")
        self.assertEqual(os.stat(profile).st_mode & 0o777, 0o700)
        before = len(self.requests_for("/"))
        reports_before = len(self.recorder.snapshot()[1])
        client = Client(self.root, extra_env=self.proxy)
        try:
            self.assertTrue(client.find_window())
            home = wait_for(lambda: self.requests_for("/")[before:])
            self.assertTrue(home)
            self.assertIn("qm_session=first-run", home[0][3] or "")
            doc = wait_for(lambda: self.reports("heartbeat", since=reports_before))[-1]["doc"]

            # The first document of a window may ask to close it: the web view
            # goes, the window stays until the user closes it.
            since, opened = self.act(client, "close")
            self.assertEqual(opened, [])
            self.assertIsNone(client.process.poll())
            self.assertEqual(xdotool("search", "--onlyvisible", "--name", "^Quillmere$").split(), [client.window])
            time.sleep(0.5)
            stopped = len(self.recorder.snapshot()[1])
            time.sleep(1.0)
            self.assertEqual(self.reports("heartbeat", doc, stopped), [], "the page still runs")
            self.assertEqual(client.close(), 0)
        finally:
            client.kill()


class ClosingListener:
    """Accepts on the home address, reads the request and closes without an
    answer (the client sees the connection cut off); records when."""

    def __init__(self):
        self.socket = socket.create_server(("127.0.0.1", PORT))
        self.accepted = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.socket.accept()
            except OSError:
                return
            self.accepted.append(time.monotonic())
            conn.settimeout(5)
            try:
                conn.recv(65536)
            except OSError:
                pass
            conn.close()

    def close(self):
        try:
            self.socket.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept
        except OSError:
            pass
        self.socket.close()


class Recovered(Service):
    """The service once it is back: every page a plain one that reports."""

    def do_GET(self):
        self.recorder.add_request((self.headers.get("Host", ""), "GET", self.path, None, None))
        self._send(200, pages.second().encode(), [("Content-Type", "text/html; charset=utf-8")])


class Unavailable(Service):
    """The service's own answer to every page: 503 with a page that reports."""

    def do_GET(self):
        self.recorder.add_request((self.headers.get("Host", ""), "GET", self.path, None, None))
        self._send(503, pages.unavailable().encode(), [("Content-Type", "text/html; charset=utf-8")])


class OfflineTest(unittest.TestCase):
    """The client while its home address does not answer."""

    BUTTON = "#0B7A7A"  # the offline page's "Try again"

    @classmethod
    def setUpClass(cls):
        # The foreign host listens throughout: nothing may reach it.
        cls.foreign, cls.foreign_servers = start_service(("127.0.0.2",))
        cls.root = tempfile.mkdtemp(prefix="qm-offline-")

    @classmethod
    def tearDownClass(cls):
        stop_servers(cls.foreign_servers)
        shutil.rmtree(cls.root, ignore_errors=True)

    def tearDown(self):
        self.assertEqual(self.foreign.snapshot(), ([], []), "a request reached another host")

    def wait_for_offline_page(self, client):
        found = wait_for(lambda: client.colour_box(self.BUTTON)[0] > 1000 and client.colour_box(self.BUTTON), 20.0, 0.5)
        self.assertTrue(found, "no offline page with its Try again button")
        return found[1]

    def test_1_recovers_by_itself_once_the_service_answers(self):
        # Bound but not listening: a connection to the home address is
        # refused, and no other process can take the address meanwhile.
        placeholder = socket.socket()
        placeholder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past the last test's TIME_WAIT
        try:
            placeholder.bind(("127.0.0.1", PORT))
        except OSError as error:
            placeholder.close()
            self.fail(f"the home address is in use by another process: {error}")
        started = time.monotonic()
        client = Client(os.path.join(self.root, "one"))
        servers = []
        try:
            self.assertTrue(client.find_window(), "no window titled Quillmere")
            self.wait_for_offline_page(client)
            self.assertEqual(self.foreign.snapshot(), ([], []), "a request reached another host")
            self.assertEqual(xdotool("getwindowname", client.window), "Quillmere")
            self.assertEqual(client.opened(), [])

            # The service starts 6 s after the client (later only when the
            # client took that long to show the page).
            time.sleep(max(0.0, started + 6.0 - time.monotonic()))
            placeholder.close()
            recorder, servers = start_service(("127.0.0.1",), handler_class=Recovered)
            listening = time.monotonic()
            self.assertTrue(wait_for(lambda: recorder.snapshot()[0], 15.0, 0.02),
                            "no page request within 15 s of the service starting")
            print(f"offline: the service started {listening - started:.1f} s after the client; its first "
                  f"page request came {time.monotonic() - listening:.1f} s later", file=sys.stderr)
            host, method, path, _, _ = recorder.snapshot()[0][0]
            self.assertEqual((host, method, path), (f"127.0.0.1:{PORT}", "GET", "/"))
            loaded = wait_for(lambda: [r for r in recorder.snapshot()[1] if r["what"] == "loaded"])
            self.assertTrue(loaded, "the home page never loaded after the service came back")
            self.assertEqual(loaded[0]["href"], f"http://127.0.0.1:{PORT}/")
            self.assertIs(loaded[0]["data"]["bridge"]["flag"], True)
            self.assertTrue(wait_for(lambda: client.colour_box(self.BUTTON)[0] == 0, 5.0, 0.3),
                            "the offline page is still shown")
            self.assertEqual(client.opened(), [])
            self.assertEqual(client.close(), 0)
        finally:
            placeholder.close()
            client.kill()
            stop_servers(servers)

    def test_2_tries_again_with_a_growing_pause_and_at_once_when_asked(self):
        listener = ClosingListener()
        client = Client(os.path.join(self.root, "two"))
        servers = []
        try:
            self.assertTrue(client.find_window(), "no window titled Quillmere")
            self.assertTrue(wait_for(lambda: len(listener.accepted) >= 4, 40.0),
                            f"fewer than four attempts: {listener.accepted}")
            pauses = [later - earlier for earlier, later in zip(listener.accepted[:3], listener.accepted[1:4])]
            print("offline: pauses between attempts " + ", ".join(f"{p:.2f} s" for p in pauses), file=sys.stderr)
            # Each pause counts from a failure, which comes a little after its
            # connection; the first attempt from the offline page also waits
            # for the engine to start a process for the service's pages.
            self.assertGreaterEqual(pauses[0], 1.9)
            self.assertTrue(3.9 <= pauses[1] <= 5.5, pauses)
            self.assertTrue(7.9 <= pauses[2] <= 9.5, pauses)

            # The next attempt of its own is 16 s away; the button asks now.
            x, y, width, height = self.wait_for_offline_page(client)
            time.sleep(1.0)
            self.assertEqual(len(listener.accepted), 4)
            pressed = time.monotonic()
            client.click_at(x + width // 2, y + height // 2)
            self.assertTrue(wait_for(lambda: len(listener.accepted) >= 5, 3.0), "Try again did not try again")
            print(f"offline: Try again reached the service {listener.accepted[4] - pressed:.2f} s after the click",
                  file=sys.stderr)
            self.assertEqual(client.opened(), [])

            # An HTTP error status is the service's own answer: its page stays
            # and nothing is retried.
            listener.close()
            recorder, servers = start_service(("127.0.0.1",), handler_class=Unavailable)
            x, y, width, height = self.wait_for_offline_page(client)
            client.click_at(x + width // 2, y + height // 2)
            loaded = wait_for(lambda: [r for r in recorder.snapshot()[1] if r["what"] == "unavailable-loaded"])
            self.assertTrue(loaded, "the service's own 503 page was not shown")
            self.assertEqual(len(recorder.snapshot()[0]), 1)
            time.sleep(5.0)
            self.assertEqual(len(recorder.snapshot()[0]), 1, "the service's error page was retried")
            self.assertEqual(client.colour_box(self.BUTTON)[0], 0, "the offline page is shown")
            self.assertEqual(client.close(), 0)
        finally:
            client.kill()
            listener.close()
            stop_servers(servers)


def web_processes(pid):
    """The WebKitWebProcess processes below pid (the kernel keeps 15
    characters of a name)."""
    children = {}
    names = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat_file:
                stat = stat_file.read()
        except OSError:
            continue
        names[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
        children.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
    found, below = [], list(children.get(pid, []))
    while below:
        process = below.pop()
        if names[process] == "WebKitWebProces":
            found.append(process)
        below.extend(children.get(process, []))
    return found


class CrashTest(unittest.TestCase):
    """The client's web process ends under it."""

    BUTTON = "#0B7A7A"  # "Try again", on the stopped page as on the offline page

    @classmethod
    def setUpClass(cls):
        cls.recorder, cls.servers = start_service()
        cls.root = tempfile.mkdtemp(prefix="qm-crash-")

    @classmethod
    def tearDownClass(cls):
        stop_servers(cls.servers)
        shutil.rmtree(cls.root, ignore_errors=True)

    def second_page(self, since_requests, since_reports):
        requests, reports = self.recorder.snapshot()
        asked = [r for r in requests[since_requests:] if urllib.parse.urlsplit(r[2]).path == "/second"]
        loaded = [r for r in reports[since_reports:] if r["what"] == "loaded" and r["href"].endswith("/second")]
        return asked, loaded

    @staticmethod
    def window_shot(client, name):
        shot = os.path.join(client.root, name)
        subprocess.run(["import", "-window", client.window, shot], check=True, timeout=30)
        return shot

    def kill_web_processes(self, client):
        processes = wait_for(lambda: web_processes(client.process.pid), 10.0)
        self.assertTrue(processes, "the client has no web process")
        for process in processes:
            os.kill(process, signal.SIGKILL)
        return time.monotonic()

    def test_the_page_loads_again_and_three_ends_in_a_minute_stop_it(self):
        client = Client(os.path.join(self.root, "one"))
        try:
            self.assertTrue(client.find_window(), "no window titled Quillmere")
            self.assertTrue(wait_for(lambda: [r for r in self.recorder.snapshot()[1] if r["what"] == "loaded"], 20.0),
                            "the home page never loaded")
            # The user goes on to another page of the service: that page,
            # not the home page, is the one to load again.
            client.click(action_index("insite"))
            self.assertTrue(wait_for(lambda: self.second_page(0, 0)[1]), "the second page never loaded")

            for end in (1, 2):
                since = tuple(len(part) for part in self.recorder.snapshot())
                killed = self.kill_web_processes(client)
                self.assertTrue(wait_for(lambda: self.second_page(*since)[0], 10.0),
                                f"the page was not requested again within 10 s of end {end}")
                asked = time.monotonic() - killed
                self.assertTrue(wait_for(lambda: self.second_page(*since)[1], max(0.1, 10.0 - asked)),
                                f"the page's scripts did not run again within 10 s of end {end}")
                print(f"crash: end {end}: page requested {asked:.2f} s and loaded "
                      f"{time.monotonic() - killed:.2f} s after the kill", file=sys.stderr)
                self.assertEqual(len(self.second_page(*since)[0]), 1)
                self.assertIsNone(client.process.poll())

            # The third end within a minute: the stopped page, and no load.
            since = tuple(len(part) for part in self.recorder.snapshot())
            self.kill_web_processes(client)
            found = wait_for(lambda: client.colour_box(self.BUTTON)[0] > 1000 and client.colour_box(self.BUTTON),
                             10.0, 0.5)
            self.assertTrue(found, "no page with a Try again button")
            # The offline page has the same button, and a countdown that
            # rewrites its status line every second; the stopped page alone
            # has a Try again and nothing that changes by itself.
            before = self.window_shot(client, "stopped-before.png")
            time.sleep(2.0)
            after = self.window_shot(client, "stopped-after.png")
            differing = subprocess.run(["compare", "-metric", "AE", before, after, "null:"], capture_output=True,
                                       text=True, timeout=30).stderr.strip()
            self.assertEqual(differing, "0", "the page changed by itself: a countdown, not the stopped page")
            self.assertEqual(self.recorder.snapshot()[0][since[0]:], [], "the page was loaded again")

            # Only the user brings it back.
            x, y, width, height = found[1]
            client.click_at(x + width // 2, y + height // 2)
            self.assertTrue(wait_for(lambda: self.second_page(*since)[1], 10.0), "Try again did not load the page")
            self.assertEqual(client.opened(), [])
            self.assertEqual(client.close(), 0)
        finally:
            client.kill()


class SmokeTest(unittest.TestCase):
    """Any build: start, window, close; and the fatal path of a failing setup."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qm-smoke-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_window_opens_and_closing_it_exits_with_0(self):
        client = Client(self.root)
        try:
            self.assertTrue(client.find_window(), "no window titled Quillmere")
            self.assertEqual(client.geometry()[2:], (1200, 800))
            self.assertEqual(client.close(), 0)
        finally:
            client.kill()

    def test_second_launch_hands_over_to_the_first_and_exits_with_0(self):
        first = Client(self.root)
        try:
            self.assertTrue(first.find_window(), "no window titled Quillmere")
            # Without a window manager GTK moves the input focus itself, so
            # the hand-over's activation shows as the focus coming back. The
            # pointer leaves the window first: focus on the root would follow
            # it, and the window would still count as active.
            xdotool("mousemove", "--sync", "1700", "1000")
            focus_root_window()
            self.assertNotEqual(xdotool("getwindowfocus"), first.window)
            second = Client(self.root, arguments=["--from-second", "https://example.com/x"])
            try:
                self.assertEqual(second.process.wait(20), 0)
            finally:
                second.kill()
            self.assertEqual(second.process.stderr.read(), "")
            self.assertIsNone(first.process.poll())
            self.assertEqual(xdotool("search", "--onlyvisible", "--name", "^Quillmere$").split(), [first.window])
            self.assertEqual(wait_for(lambda: xdotool("getwindowfocus") == first.window, 10.0), True)
            self.assertEqual(first.close(), 0)
        finally:
            first.kill()

    def test_profile_folder_that_cannot_be_made_is_fatal(self):
        blocker = os.path.join(self.root, "not-a-folder")
        with open(blocker, "w") as file:
            file.write("x")
        client = Client(self.root, data_home=blocker, extra_env={"LANGUAGE": "", "LC_ALL": "C"})
        try:
            _, stderr = client.process.communicate(timeout=30)
        finally:
            client.kill()
        self.assertIn("Failed to setup app: ", stderr)
        self.assertIn("Not a directory", stderr)
        self.assertEqual(client.process.returncode, -6)  # the fail-fast path: SIGABRT


def main():
    global CLIENT
    suites = {"service": ServiceTest, "offline": OfflineTest, "crash": CrashTest, "smoke": SmokeTest}
    if len(sys.argv) != 3 or sys.argv[2] not in suites:
        sys.exit(__doc__)
    run_under_xvfb_without_display("client_e2e")
    CLIENT = os.path.abspath(sys.argv[1])
    suite = suites[sys.argv[2]]
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(suite))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
