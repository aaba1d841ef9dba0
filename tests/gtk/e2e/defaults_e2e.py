#!/usr/bin/python3
"""End-to-end tests of what the Linux client does in place of a browser's
defaults: downloads, permission prompts, desktop notifications, printing.

  defaults_e2e.py CLIENT   the client built with the loopback home URL
                           (preset linux-e2e)

The service's pages poll /command on their own host and run the script they
are given, so the driver acts as the page would; they report to /report.
127.0.0.1:47810 and 127.0.0.1:47813 are two origins of the service's host,
127.0.0.2:47810 a foreign host. Without a display the script runs itself in
xvfb-run.
"""

import hashlib
import http.server
import json
import os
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
from x11_session import focus_root_window, run_under_xvfb_without_display, xdotool  # noqa: E402
from loopback import QuietHandler, stop_servers  # noqa: E402

HOME = "http://127.0.0.1:47810"
OTHER_ORIGIN = "http://127.0.0.1:47813"
FOREIGN = "http://127.0.0.2:47810"
DOWNLOADS = "Incoming files"

PAGE = """<!doctype html><html><head><title>page</title></head>
<body style="margin:0;background:#ecf0f1;font:20px sans-serif"><p>%(origin)s</p>
<script>
  function report(what, data) {
    return fetch('/report', {method: 'POST', body: JSON.stringify({what, data: data === undefined ? null : data,
      origin: location.origin, top: window === window.top})});
  }
  async function poll() {
    try {
      const answer = await fetch('/command?top=' + (window === window.top) + '&name=' + encodeURIComponent(window.name));
      if (answer.status === 200) {
        const script = await answer.text();
        try { await (0, eval)(script); } catch (error) { report('error', String(error)); }
      }
    } catch (error) {}
    setTimeout(poll, 100);
  }
  window.addEventListener('load', () => {
    report('loaded', {permission: typeof Notification === 'undefined' ? null : Notification.permission});
    poll();
  });
</script></body></html>"""


# Three boxes of 160 x 120 CSS pixels in colours the page has nowhere else:
# a WebGL canvas cleared to red (and read back), a 2D canvas filled blue, and
# a green block turned in perspective.
GRAPHICS = """
document.body.replaceChildren();
const place = (element, left) => {
  Object.assign(element.style, {position: 'fixed', left: left + 'px', top: '40px', margin: '0'});
  return document.body.appendChild(element);
};
const canvas = (left) => place(Object.assign(document.createElement('canvas'), {width: 160, height: 120}), left);
const gl = canvas(20).getContext('webgl');
gl.clearColor(1, 0, 0, 1);
gl.clear(gl.COLOR_BUFFER_BIT);
const pixel = new Uint8Array(4);
gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
const flat = canvas(220).getContext('2d');
flat.fillStyle = '#0000ff';
flat.fillRect(0, 0, 160, 120);
Object.assign(place(document.createElement('div'), 420).style,
              {width: '160px', height: '120px', background: '#00ff00', transform: 'perspective(300px) rotateY(45deg)'});
requestAnimationFrame(() => requestAnimationFrame(() => report('drawn', {
  webgl: gl !== null, webgl2: document.createElement('canvas').getContext('webgl2') !== null, pixel: Array.from(pixel)})));
"""


def body_of(name, size):
    """Deterministic bytes that tell one download from another."""
    seed = hashlib.sha256(name.encode()).digest()
    return (seed * (size // len(seed) + 1))[:size]


class Service(QuietHandler):
    state = None
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        host = self.headers.get("Host", "")
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        self.state.log(host, url.path)
        if url.path == "/command":
            key = host + ("" if query.get("top") == ["true"] else "/frame") + "".join(
                "/" + name for name in query.get("name", []) if name)
            script = self.state.next_command(key)
            if script is None:
                self._send(204)
            else:
                self._send(200, script.encode(), [("Content-Type", "text/javascript")])
        elif url.path in ("/", "/frame"):
            self._send(200, (PAGE % {"origin": "http://" + host}).encode(), [("Content-Type", "text/html")])
        elif url.path.startswith("/files/"):
            name = url.path[len("/files/"):]
            suggested = query.get("name", [name])[0]
            body = body_of(name, int(query.get("size", ["1000"])[0]))
            headers = [("Content-Type", "application/octet-stream"),
                       ("Content-Disposition", f'attachment; filename="{suggested}"')]
            if "cut" in query:
                # Announces the whole body, sends half of it, and hangs up.
                self.send_response(200)
                for header, value in headers:
                    self.send_header(header, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                time.sleep(0.5)
                self.close_connection = True
                self.state.log(host, "cut-done")
                return
            self._send(200, body, headers)
        else:
            self._send(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/report":
            self.state.add_report(json.loads(body))
        self._send(204)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that drops a cut-off download resets its connection


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.commands = {}
        self.reports = []
        self.requests = []

    def log(self, host, path):
        with self.lock:
            self.requests.append((host, path))

    def command(self, key, script):
        with self.lock:
            self.commands.setdefault(key, []).append(script)

    def next_command(self, key):
        with self.lock:
            queue = self.commands.get(key)
            return queue.pop(0) if queue else None

    def add_report(self, report):
        with self.lock:
            self.reports.append(report)

    def count(self):
        with self.lock:
            return len(self.reports)

    def find(self, what, since=0, origin=None):
        with self.lock:
            return [r for r in self.reports[since:] if r["what"] == what and (origin is None or r["origin"] == origin)]


def host_of(origin):
    return urllib.parse.urlsplit(origin).netloc


class DefaultsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = State()
        handler = type("Handler", (Service,), {"state": cls.state})
        cls.servers = []
        for address, port in (("127.0.0.1", 47810), ("127.0.0.1", 47813), ("127.0.0.2", 47810)):
            server = Server((address, port), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            cls.servers.append(server)
        cls.root = tempfile.mkdtemp(prefix="qm-defaults-")
        config = os.path.join(cls.root, "config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as dirs:
            dirs.write(f'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOWNLOAD_DIR="$HOME/{DOWNLOADS}"\n')
        cls.folder = os.path.join(cls.root, "home", DOWNLOADS)
        cls.profile = os.path.join(cls.root, "data", "1.0.0.127.desktop")

    @classmethod
    def tearDownClass(cls):
        stop_servers(cls.servers)
        shutil.rmtree(cls.root, ignore_errors=True)

    def start(self, extra_env=None):
        client = Client(self.root, extra_env=extra_env)
        self.addCleanup(client.kill)
        self.assertTrue(client.find_window(), "no window titled Quillmere")
        return client

    def loaded(self, origin, since):
        found = wait_for(lambda: self.state.find("loaded", since, origin))
        self.assertTrue(found, f"no page of {origin} loaded")
        return found[0]

    def run_in(self, origin, script, frame=False):
        """frame: False for the top-level page, True for its frame, or the
        name of a named frame."""
        name = "/frame" + ("/" + frame if isinstance(frame, str) else "") if frame else ""
        self.state.command(host_of(origin) + name, script)

    def files(self):
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as file:
            return file.read()

    def test_1_downloads(self):
        since = self.state.count()
        client = self.start()
        self.loaded(HOME, since)

        with self.subTest("a download lands complete in the folder user-dirs.dirs names"):
            self.run_in(HOME, "location.href = '/files/report.bin?size=3000000'")
            self.assertTrue(wait_for(lambda: "report.bin" in self.files(), 20.0), self.files())
            self.assertEqual(self.read("report.bin"), body_of("report.bin", 3000000))
            self.assertEqual(self.files(), ["report.bin"])
            self.assertEqual(client.opened(), [])

        with self.subTest("a second of the same name lands beside it; the first is unchanged"):
            self.run_in(HOME, "location.href = '/files/report-again.bin?name=report.bin&size=5000'")
            self.assertTrue(wait_for(lambda: "report (1).bin" in self.files(), 20.0), self.files())
            self.assertEqual(self.read("report (1).bin"), body_of("report-again.bin", 5000))
            self.assertEqual(self.read("report.bin"), body_of("report.bin", 3000000))

        with self.subTest("a name the server suggests is made safe"):
            self.run_in(HOME, "location.href = '/files/dotted?name=.profile&size=10'")
            self.assertTrue(wait_for(lambda: "profile" in self.files(), 20.0), self.files())

        with self.subTest("a download cut off mid-body leaves no file under its name, nor a partial one"):
            self.run_in(HOME, "location.href = '/files/cut.bin?size=4000000&cut=1'")
            self.assertTrue(wait_for(lambda: ("127.0.0.1:47810", "cut-done") in self.state.requests, 20.0))
            time.sleep(2.0)
            self.assertEqual(self.files(), ["profile", "report (1).bin", "report.bin"])

        with self.subTest("the page's own blob: export is saved; data:, which names no maker, is not"):
            for name, href, saved in (
                    ("export.csv", "URL.createObjectURL(new Blob(['day,total\\n1,2\\n'], {type: 'text/csv'}))", True),
                    ("inline.csv", "'data:text/csv,day%2Ctotal%0A1%2C2%0A'", False)):
                mark = self.state.count()
                self.run_in(HOME, f"document.body.appendChild(Object.assign(document.createElement('a'), "
                                  f"{{href: {href}, download: '{name}'}})).click(); report('exported')")
                if saved:
                    self.assertTrue(wait_for(lambda: name in self.files(), 20.0), self.files())
                    self.assertEqual(self.read(name), b"day,total\n1,2\n")
                else:
                    self.assertTrue(wait_for(lambda: self.state.find("exported", mark), 5.0))
                    time.sleep(1.0)
                    self.assertNotIn(name, self.files())
            self.assertEqual(client.opened(), [])

        with self.subTest("a download from a foreign host without a gesture is neither saved nor handed over"):
            url = f"{FOREIGN}/files/foreign.bin?size=10"
            self.run_in(HOME, f"document.body.appendChild(Object.assign(document.createElement('iframe'), "
                              f"{{src: '{url}'}}))")
            self.assertTrue(wait_for(lambda: (host_of(FOREIGN), "/files/foreign.bin") in self.state.requests, 15.0))
            time.sleep(1.0)
            self.assertEqual(client.opened(), [])
            self.assertEqual(self.files(), ["export.csv", "profile", "report (1).bin", "report.bin"])

        with self.subTest("the page stayed where it was"):
            self.assertEqual(len(self.state.find("loaded", since)), 1)
            self.assertEqual(xdotool("getwindowname", client.window), "Quillmere")
        self.assertEqual(client.close(), 0)

    def answer_prompt(self, client, key):
        xdotool("windowfocus", "--sync", client.window)
        xdotool("key", "--window", client.window, key)

    def click_armed(self, client, origin, handler, frame=False):
        """Runs handler on the user's next click in the page (or in its
        frame, laid out by add_frame), and clicks there."""
        mark = self.state.count()
        self.run_in(origin, f"document.onclick = () => {{ document.onclick = null; {handler} }}; report('armed')", frame)
        self.assertTrue(wait_for(lambda: self.state.find("armed", mark, origin), 5.0))
        x, y, _, _ = client.geometry()
        # Off the spot first: a synchronous move to where the pointer already
        # is waits for a motion that never comes.
        xdotool("mousemove", str(x + 1), str(y + 1))
        xdotool("mousemove", "--sync", str(x + (200 if frame else 900)), str(y + (250 if frame else 600)))
        xdotool("click", "1")

    def request(self, client, origin, frame=False):
        """A click in the page (or its frame) asks for notifications: the
        engine takes a request only from a user's gesture."""
        self.click_armed(client, origin, "Notification.requestPermission().then((answer) => "
                                         "report('answer', {answer, permission: Notification.permission}));", frame)

    def add_frame(self, origin, since):
        """A frame of origin on the service's page, at the left under its top."""
        self.run_in(HOME, f"document.body.appendChild(Object.assign(document.createElement('iframe'), "
                          f"{{src: '{origin}/frame', style: 'position:absolute;left:0;top:100px;"
                          f"width:400px;height:300px;border:0'}}))")
        self.loaded(origin, since)

    def test_2_permission_prompt(self):
        since = self.state.count()
        client = self.start()
        self.loaded(HOME, since)

        with self.subTest("a foreign frame's request is denied without a prompt"):
            self.add_frame(FOREIGN, since)
            self.request(client, FOREIGN, frame=True)
            answer = wait_for(lambda: self.state.find("answer", since, FOREIGN), 5.0)
            self.assertTrue(answer, "the frame's request waited (for a prompt?)")
            self.assertEqual(answer[0]["data"]["answer"], "denied")

        with self.subTest("the service's request waits for the prompt; Allow grants it"):
            mark = self.state.count()
            self.request(client, HOME)
            time.sleep(2.0)
            self.assertEqual(self.state.find("answer", mark), [], "answered without asking")
            self.answer_prompt(client, "alt+a")
            answer = wait_for(lambda: self.state.find("answer", mark, HOME), 10.0)
            self.assertTrue(answer)
            self.assertEqual(answer[0]["data"], {"answer": "granted", "permission": "granted"})

        with self.subTest("without a notification service, showing one breaks nothing"):
            mark = self.state.count()
            self.run_in(HOME, "new Notification('Nobody listens'); report('shown')")
            self.assertTrue(wait_for(lambda: self.state.find("shown", mark), 5.0))

        with self.subTest("another origin of the service is asked separately; Deny denies"):
            mark = self.state.count()
            self.run_in(HOME, f"location.href = '{OTHER_ORIGIN}/'")
            self.assertEqual(self.loaded(OTHER_ORIGIN, mark)["data"]["permission"], "default")
            self.request(client, OTHER_ORIGIN)
            time.sleep(2.0)
            self.assertEqual(self.state.find("answer", mark), [], "answered without asking")
            self.answer_prompt(client, "alt+d")
            answer = wait_for(lambda: self.state.find("answer", mark, OTHER_ORIGIN), 10.0)
            self.assertTrue(answer)
            self.assertEqual(answer[0]["data"], {"answer": "denied", "permission": "denied"})
        self.assertEqual(client.close(), 0)

        with self.subTest("the answers are in the profile's permission file"):
            with open(os.path.join(self.profile, "permissions.json")) as file:
                self.assertEqual(json.load(file), {HOME: {"notifications": "allow"},
                                                   OTHER_ORIGIN: {"notifications": "deny"}})
            self.assertEqual(os.stat(os.path.join(self.profile, "permissions.json")).st_mode & 0o777, 0o600)

    def test_3_answers_remembered_and_notifications_shown(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (bus.kill(), bus.wait()))
        address = bus.stdout.readline().strip()
        service = subprocess.Popen([sys.executable, os.path.join(HERE, "notification_service.py"), address],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (service.kill(), service.wait()))
        self.assertEqual(json.loads(service.stdout.readline()), "ready")
        calls = []
        threading.Thread(target=lambda: [calls.append(json.loads(line)) for line in service.stdout],
                         daemon=True).start()

        since = self.state.count()
        client = self.start({"DBUS_SESSION_BUS_ADDRESS": address})
        home = self.loaded(HOME, since)

        with self.subTest("Allow is remembered across a restart"):
            self.assertEqual(home["data"]["permission"], "granted")
            mark = self.state.count()
            self.request(client, HOME)
            answer = wait_for(lambda: self.state.find("answer", mark, HOME), 5.0)
            self.assertTrue(answer, "a remembered answer was asked again")
            self.assertEqual(answer[0]["data"]["answer"], "granted")

        with self.subTest("an allowed notification reaches the session's notification service"):
            self.run_in(HOME, "window.shown = new Notification('Hello from the service', "
                              "{body: 'Three <b>new</b> messages'}); "
                              "window.shown.onclick = () => report('clicked')")
            notify = wait_for(lambda: [c for c in calls if c["method"] == "Notify"], 10.0)
            self.assertTrue(notify, "no Notify call reached the service")
            app, replaces, _, summary, body, actions, _, timeout = notify[0]["args"]
            self.assertEqual((app, replaces, summary, timeout), ("Quillmere", 0, "Hello from the service", -1))
            self.assertEqual(body, "Three &lt;b&gt;new&lt;/b&gt; messages")
            self.assertIn("default", actions[::2])

        with self.subTest("clicking it brings the window forward and runs the page's click handler"):
            xdotool("mousemove", "--sync", "1700", "1000")
            focus_root_window()
            self.assertNotEqual(xdotool("getwindowfocus"), client.window)
            mark = self.state.count()
            service.stdin.write("click 1\n")
            service.stdin.flush()
            self.assertTrue(wait_for(lambda: self.state.find("clicked", mark), 10.0), "the page's handler did not run")
            self.assertEqual(wait_for(lambda: xdotool("getwindowfocus") == client.window, 10.0), True)

        with self.subTest("the page closing its notification withdraws it"):
            self.run_in(HOME, "window.shown.close()")
            self.assertTrue(wait_for(lambda: [c for c in calls if c["method"] == "CloseNotification"], 5.0))
            self.assertEqual([c["args"] for c in calls if c["method"] == "CloseNotification"], [[1]])

        with self.subTest("Deny is remembered across a restart"):
            mark = self.state.count()
            self.run_in(HOME, f"location.href = '{OTHER_ORIGIN}/'")
            # Before it asks, the engine shows a page "default" rather than
            # "denied"; asking gets the remembered answer, with no prompt.
            self.loaded(OTHER_ORIGIN, mark)
            self.request(client, OTHER_ORIGIN)
            answer = wait_for(lambda: self.state.find("answer", mark, OTHER_ORIGIN), 5.0)
            self.assertTrue(answer, "a remembered answer was asked again")
            self.assertEqual(answer[0]["data"], {"answer": "denied", "permission": "denied"})
        self.assertEqual(client.close(), 0)

    def test_4_print(self):
        since = self.state.count()
        client = self.start()
        self.loaded(HOME, since)
        mark = self.state.count()
        self.run_in(HOME, "window.print(); report('printed')")
        dialog = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Print$"), 20.0)
        self.assertTrue(dialog, "window.print() opened no print dialog")
        time.sleep(0.5)
        self.assertEqual(self.state.find("printed", mark), [], "window.print() returned before the dialog closed")
        xdotool("windowfocus", "--sync", dialog.split()[0])
        xdotool("key", "Escape")
        self.assertTrue(wait_for(lambda: self.state.find("printed", mark), 10.0))
        self.assertTrue(wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^Print$"), 10.0))

        # Ctrl+P, the print command WebView2 offers, does the same.
        xdotool("windowfocus", "--sync", client.window)
        xdotool("key", "--window", client.window, "ctrl+p")
        dialog = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Print$"), 20.0)
        self.assertTrue(dialog, "Ctrl+P opened no print dialog")
        xdotool("windowfocus", "--sync", dialog.split()[0])
        xdotool("key", "Escape")
        self.assertTrue(wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^Print$"), 10.0))
        self.assertEqual(client.close(), 0)

    def test_5_graphics_reach_the_window(self):
        # The web view paints on the CPU; what a page draws through WebGL, a
        # 2D canvas or a 3D transform must still reach the screen.
        since = self.state.count()
        client = self.start()
        self.loaded(HOME, since)
        mark = self.state.count()
        self.run_in(HOME, GRAPHICS)
        drawn = wait_for(lambda: self.state.find("drawn", mark), 10.0)
        self.assertTrue(drawn, "the page drew nothing")
        self.assertEqual(drawn[0]["data"], {"webgl": True, "webgl2": True, "pixel": [255, 0, 0, 255]})
        time.sleep(0.5)
        # Left edges at 20, 220 and 420 CSS pixels, 40 below the top.
        for name, colour, left in (("WebGL", "#ff0000", 20), ("2D canvas", "#0000ff", 220)):
            with self.subTest(name):
                pixels, box = client.colour_box(colour)
                self.assertEqual((pixels, box), (160 * 120, (left, 40, 160, 120)))
        with self.subTest("the window's process loads no GL driver"):
            # Without a GPU device the page is painted on the CPU, and neither
            # GDK nor the engine starts Mesa (and LLVM) in the window's
            # process to find that out.
            if os.path.exists("/dev/nvidiactl") or any(
                    name.startswith(("renderD", "card")) for name in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else [])):
                self.skipTest("this machine has a GPU device")
            with open(f"/proc/{client.process.pid}/maps") as maps:
                drivers = {line.split()[-1] for line in maps if "_dri.so" in line or "libLLVM" in line}
            self.assertEqual(drivers, set())
        with self.subTest("3D transform"):
            # Turned about its vertical axis in perspective: narrower than
            # the element, its near edge taller.
            pixels, box = client.colour_box("#00ff00")
            self.assertIsNotNone(box, "the transformed element is not on the screen")
            _, _, width, height = box
            self.assertLess(width, 150)
            self.assertGreater(height, 120)
        self.assertEqual(client.close(), 0)


    def assert_service_page_runs(self, since, loads=1):
        mark = self.state.count()
        self.run_in(HOME, "report('still-here')")
        self.assertTrue(wait_for(lambda: self.state.find("still-here", mark, HOME), 5.0), "the service's page is gone")
        pages = [r for r in self.state.find("loaded", since, HOME) if r["top"]]
        self.assertEqual(len(pages), loads, "the service's page was loaded again")

    def add_nested(self, origin, script, frame=True):
        """Adds frames in the page (or in its frame) and waits until the
        page has made them."""
        mark = self.state.count()
        self.run_in(origin, f"(async () => {{ {script}; report('nested'); }})()", frame)
        self.assertTrue(wait_for(lambda: self.state.find("nested", mark, origin), 5.0), self.state.find("error", mark))

    def test_6_a_foreign_frame_acts_only_as_itself(self):
        # The service has been allowed to read the clipboard, answered once
        # and remembered; its notifications were allowed before.
        path = os.path.join(self.profile, "permissions.json")
        answers = {}
        if os.path.exists(path):
            with open(path) as file:
                answers = json.load(file)
        answers.setdefault(HOME, {})["clipboard-read"] = "allow"
        answers[HOME]["notifications"] = "allow"
        os.makedirs(self.profile, exist_ok=True)
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as file:
            json.dump(answers, file)

        since = self.state.count()
        client = self.start()
        self.loaded(HOME, since)
        self.add_frame(FOREIGN, since)
        files_before = self.files()

        with self.subTest("after a click the frame cannot replace the service's page"):
            # (A javascript: URL is left out: the engine never runs one from
            # another origin in the service's page, gate or no gate.)
            for target in ("about:blank", "about:srcdoc"):
                mark = self.state.count()
                # A beacon outlives the loads a stopped navigation takes with it.
                self.click_armed(client, FOREIGN, "navigator.sendBeacon('/report', JSON.stringify({what: 'moving', "
                                                  "origin: location.origin, top: false, data: null})); "
                                                  f"top.location = {json.dumps(target)};", frame=True)
                self.assertTrue(wait_for(lambda: self.state.find("moving", mark, FOREIGN), 5.0), target)
                time.sleep(1.0)
                self.assert_service_page_runs(since)
            self.assertEqual(client.opened(), [])

        with self.subTest("a service frame added after the page came back keeps the service's rights"):
            mark = self.state.count()
            self.run_in(HOME, "document.body.appendChild(Object.assign(document.createElement('iframe'), "
                              "{src: '/frame', style: 'position:absolute;left:600px;top:500px;width:50px;height:50px'}))")
            self.loaded(HOME, mark)
            self.run_in(HOME, "report('rights', {refused: !Object.getOwnPropertyDescriptor(Clipboard.prototype, "
                              "'readText').configurable, notifications: Notification.permission})", frame=True)
            rights = wait_for(lambda: [r for r in self.state.find("rights", mark, HOME) if not r["top"]], 5.0)
            self.assertTrue(rights, "the service frame never answered")
            self.assertEqual(rights[0]["data"], {"refused": False, "notifications": "granted"})

        with self.subTest("a service page the frame embeds is refused as the frame is"):
            mark = self.state.count()
            self.add_nested(FOREIGN, f"document.body.appendChild(Object.assign(document.createElement('iframe'), "
                                     f"{{src: '{HOME}/frame', name: 'inner', width: 40, height: 20}}))")
            self.loaded(HOME, mark)
            self.run_in(HOME, "report('rights', {refused: !Object.getOwnPropertyDescriptor(Clipboard.prototype, "
                              "'readText').configurable, notifications: Notification.permission})", frame="inner")
            rights = wait_for(lambda: self.state.find("rights", mark, HOME), 5.0)
            self.assertTrue(rights, "the embedded service page never answered")
            self.assertEqual(rights[0]["data"], {"refused": True, "notifications": "denied"})

        def fetched(host, prefix, count):
            return wait_for(lambda: len([p for h, p in self.state.requests
                                         if h == host and p.startswith(prefix)]) == count, 15.0)

        attachment_frames = ("for (let i = 0; i < 10; i++) document.body.appendChild(Object.assign("
                             "document.createElement('iframe'), {src: '%s/files/%s-' + i + '.bin?size=10', "
                             "width: 1, height: 1}))")
        for what, origin in (("its own host's", FOREIGN), ("the service's", HOME)):
            with self.subTest(f"attachment frames of {what} addresses without a click save and hand over nothing"):
                name = "unasked-" + host_of(origin).replace(":", "-")
                self.run_in(FOREIGN, attachment_frames % (origin, name), frame=True)
                self.assertTrue(fetched(host_of(origin), "/files/" + name, 10), "the frames asked for nothing")
                time.sleep(1.0)
                self.assertEqual(client.opened(), [])
                self.assertEqual(self.files(), files_before)
                self.assert_service_page_runs(since)

        with self.subTest("a click in the frame, and three in the page after it, hand nothing over"):
            # The frame starts downloads when it clicked, and again whenever
            # it loses the focus, taking it back each time.
            self.click_armed(client, FOREIGN, """
                let n = 0;
                const fetchOne = () => document.body.appendChild(Object.assign(document.createElement('iframe'),
                    {src: '/files/clicked-' + n++ + '.bin?size=10', width: 1, height: 1}));
                fetchOne();
                window.stealFocus = () => { fetchOne(); setTimeout(() => window.focus(), 0); };
                window.addEventListener('blur', window.stealFocus);""", frame=True)
            self.assertTrue(fetched(host_of(FOREIGN), "/files/clicked-", 1), "the click's frame asked for nothing")
            x, y, _, _ = client.geometry()
            for click in range(3):
                xdotool("mousemove", "--sync", str(x + 900 + click), str(y + 600))
                xdotool("click", "1")
                time.sleep(0.5)
            time.sleep(1.0)
            self.run_in(FOREIGN, "window.removeEventListener('blur', window.stealFocus)", frame=True)
            self.assertEqual(client.opened(), [])
            self.assertEqual(self.files(), files_before)
            self.assertGreaterEqual(len([p for h, p in self.state.requests if p.startswith("/files/clicked-")]), 2,
                                    "the frame's blur handler asked for nothing")

        # Made before the click that uses them: documents the frame makes
        # share its origin, and get the same answers.
        self.add_nested(FOREIGN, """
            const made = (frame) => document.body.appendChild(Object.assign(frame, {width: 40, height: 20}));
            window.nested = {blank: made(document.createElement('iframe'))};
            window.nested.srcdoc = made(Object.assign(document.createElement('iframe'), {srcdoc: '<body></body>'}));
            window.nested.blob = made(Object.assign(document.createElement('iframe'),
                {src: URL.createObjectURL(new Blob(['<body></body>'], {type: 'text/html'}))}));
            await new Promise((resolve) => setTimeout(resolve, 1500));
            report('nested-documents', Object.values(window.nested).map((frame) => frame.contentWindow.location.href))""")
        documents = self.state.find("nested-documents", origin=FOREIGN)[-1]["data"]
        self.assertEqual(documents[:2], ["about:blank", "about:srcdoc"])
        self.assertTrue(documents[2].startswith(f"blob:{FOREIGN}/"), documents)
        realms = "[['frame', window], ...Object.entries(window.nested).map(([name, frame]) => [name, frame.contentWindow])]"

        def read_clipboard(origin, frame):
            mark = self.state.count()
            self.click_armed(client, origin, "navigator.clipboard.readText().then((text) => report('read', {text}), "
                                             "(error) => report('read', {error: error.name}));", frame)
            read = wait_for(lambda: self.state.find("read", mark, origin), 5.0)
            self.assertTrue(read, "the read waited (for a prompt?)")
            return read[0]["data"]

        with self.subTest("the frame cannot read the clipboard the service may read"):
            mark = self.state.count()
            self.click_armed(client, HOME, "navigator.clipboard.writeText('SECRET-FROM-OTHER-APP').then("
                                           "() => report('written'), (error) => report('written', String(error)));")
            written = wait_for(lambda: self.state.find("written", mark, HOME), 5.0)
            self.assertTrue(written)
            self.assertIsNone(written[0]["data"])
            self.assertEqual(read_clipboard(FOREIGN, True), {"error": "NotAllowedError"})

            # A paste into a field of its own, in any case, from any of its realms.
            mark = self.state.count()
            self.click_armed(client, FOREIGN, f"""
                const seen = {{}};
                for (const [name, realm] of {realms}) {{
                  const doc = realm.document;
                  const field = doc.body.appendChild(doc.createElement('textarea'));
                  field.focus();
                  const results = ['paste', 'PASTE', 'PasteAsPlainText'].map((command) => doc.execCommand(command));
                  seen[name] = {{results, text: field.value, enabled: doc.queryCommandEnabled('Paste'),
                                supported: doc.queryCommandSupported('paste')}};
                }}
                setTimeout(() => {{
                  for (const [name, realm] of {realms}) seen[name].later = realm.document.querySelector('textarea').value;
                  report('pasted', seen);
                }}, 1000);""", frame=True)
            pasted = wait_for(lambda: self.state.find("pasted", mark, FOREIGN), 10.0)
            self.assertTrue(pasted, "the frame's paste never finished (a prompt?)")
            quiet = {"results": [False, False, False], "text": "", "enabled": False, "supported": False, "later": ""}
            self.assertEqual(pasted[0]["data"], {name: quiet for name in ("frame", "blank", "srcdoc", "blob")})
            self.assertEqual(read_clipboard(HOME, False), {"text": "SECRET-FROM-OTHER-APP"})

        with self.subTest("the frame and its documents see no grant of the service's"):
            mark = self.state.count()
            self.run_in(FOREIGN, f"""(async () => {{
                const seen = {{}};
                for (const [name, realm] of {realms}) {{
                  const status = await realm.navigator.permissions.query({{name: 'notifications'}});
                  seen[name] = [status.state, realm.Notification.permission];
                }}
                report('grants', seen);
            }})()""", frame=True)
            grants = wait_for(lambda: self.state.find("grants", mark, FOREIGN), 5.0)
            self.assertTrue(grants)
            self.assertEqual(grants[0]["data"], {name: ["denied", "denied"] for name in ("frame", "blank", "srcdoc", "blob")})
            mark = self.state.count()
            self.run_in(HOME, "navigator.permissions.query({name: 'notifications'}).then((status) => "
                              "report('grants', [status.state, Notification.permission]))")
            grants = wait_for(lambda: self.state.find("grants", mark, HOME), 5.0)
            self.assertTrue(grants)
            self.assertEqual(grants[0]["data"], ["granted", "granted"])

        with self.subTest("after top.location.replace, which leaves no entry to go back to, the page loads again"):
            mark = self.state.count()
            self.click_armed(client, FOREIGN, "top.location.replace('about:blank')", frame=True)
            self.loaded(HOME, mark)
            self.assert_service_page_runs(since, loads=2)
            self.assertEqual(client.opened(), [])
        self.assertEqual(client.close(), 0)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    run_under_xvfb_without_display("defaults_e2e")
    client_e2e.CLIENT = os.path.abspath(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(DefaultsTest))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
