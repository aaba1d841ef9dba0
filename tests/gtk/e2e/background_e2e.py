#!/usr/bin/python3
"""End-to-end tests of the Linux client's background feature under Xvfb.

  background_e2e.py CLIENT   the client built with every feature on
                             (preset linux-features)

The service's page on 127.0.0.1:47810 reports a beat every second. A private
session bus carries a stand-in StatusNotifierWatcher
(status_notifier_watcher.py) that records the client's item and clicks it
as a panel would. Without a display the script runs itself in xvfb-run.
"""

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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import client_e2e  # noqa: E402
from client_e2e import Client, wait_for  # noqa: E402
from x11_session import close_window, run_under_xvfb_without_display, xdotool  # noqa: E402
from loopback import QuietHandler, stop_servers  # noqa: E402

HOME = "http://127.0.0.1:47810"
PROFILE = "1.0.0.127.desktop"

PAGE = b"""<!doctype html><html><head><title>beating</title></head><body><p>beating</p>
<script>
  let beat = 0;
  setInterval(async () => {
    fetch('/beat', {method: 'POST', body: String(++beat)});
    const script = await (await fetch('/command')).text();
    if (script) (0, eval)(script);
  }, 1000);
  window.notify = () => {
    const shown = new Notification('From the service');
    shown.onclick = () => fetch('/clicked', {method: 'POST', body: ''});
  };
</script></body></html>"""


class Beats:
    def __init__(self):
        self.lock = threading.Lock()
        self.times = []
        self.clicked = 0
        self.command = b""

    def count_since(self, moment):
        with self.lock:
            return len([t for t in self.times if t >= moment])


class Service(QuietHandler):
    beats = None

    def do_GET(self):
        if self.path == "/":
            self._send(200, PAGE, [("Content-Type", "text/html; charset=utf-8")])
        elif self.path == "/command":
            with self.beats.lock:
                script, self.beats.command = self.beats.command, b""
            self._send(200, script, [("Content-Type", "text/javascript")])
        else:
            self._send(404)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with self.beats.lock:
            if self.path == "/beat":
                self.beats.times.append(time.monotonic())
            elif self.path == "/clicked":
                self.beats.clicked += 1
        self._send(204)


def visible_windows():
    return xdotool("search", "--onlyvisible", "--name", "^Quillmere$").split()


class Bus:
    """A private session bus, with a stand-in watcher on it when asked."""

    def __init__(self, test, watcher=True):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        test.addCleanup(lambda: (self.daemon.kill(), self.daemon.wait()))
        self.address = self.daemon.stdout.readline().strip()
        self.lines = []
        self.watcher = None
        self.services = []
        if not watcher:
            return
        self.watcher = subprocess.Popen([sys.executable, os.path.join(HERE, "status_notifier_watcher.py"),
                                         self.address], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        test.addCleanup(lambda: (self.watcher.kill(), self.watcher.wait()))
        test.assertEqual(json.loads(self.watcher.stdout.readline()), "ready")
        threading.Thread(target=lambda: [self.lines.append(json.loads(line)) for line in self.watcher.stdout],
                         daemon=True).start()

    def registered(self, timeout=20.0):
        return wait_for(lambda: [line for line in self.lines if isinstance(line, dict) and "registered" in line],
                        timeout)

    def send(self, command):
        mark = len(self.lines)
        self.watcher.stdin.write(command + "\n")
        self.watcher.stdin.flush()
        return wait_for(lambda: [line for line in self.lines[mark:] if isinstance(line, dict)
                                 and ("done" in line or "error" in line)], 10.0)


class BackgroundTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.beats = Beats()
        handler = type("Handler", (Service,), {"beats": cls.beats})
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 47810), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        stop_servers([cls.server])

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qm-background-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.beats.command = b""

    def start(self, bus, arguments=(), shown=True):
        client = Client(self.root, extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address}, arguments=arguments)
        self.addCleanup(client.kill)
        if shown:
            self.assertTrue(client.find_window(), "no window titled Quillmere")
        return client

    def close_and_expect_hidden(self, client):
        close_window(int(client.window))
        self.assertTrue(wait_for(lambda: not visible_windows(), 10.0), "the close left the window shown")
        self.assertIsNone(client.process.poll(), "the close ended the process")

    def expect_shown(self, client, what):
        self.assertEqual(wait_for(lambda: visible_windows() == [client.window], 10.0), True, what)

    def assert_beating(self, seconds=3.0):
        since = time.monotonic()
        time.sleep(seconds)
        self.assertGreaterEqual(self.beats.count_since(since), int(seconds) - 1, "the page stopped beating")

    def test_1_close_hides_the_icon_and_a_second_launch_bring_it_back_and_quit_exits_with_0(self):
        bus = Bus(self)
        client = self.start(bus)
        registered = bus.registered()
        self.assertTrue(registered, "the client registered no item with the watcher")
        self.assertEqual(registered[0].get("title"), "Quillmere", registered[0])
        self.assertEqual(registered[0].get("menu"), ["Open Quillmere", "Quit"], registered[0])
        self.assertTrue(wait_for(lambda: self.beats.count_since(0) >= 1, 15.0), "the page never beat")

        with self.subTest("closing hides the window and the page keeps beating"):
            self.close_and_expect_hidden(client)
            self.assert_beating()

        with self.subTest("a click on the icon shows it"):
            self.assertIn("done", bus.send("activate")[0])
            self.expect_shown(client, "the icon's click did not show the window")

        with self.subTest("a second launch shows it"):
            self.close_and_expect_hidden(client)
            second = Client(self.root, extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
            self.addCleanup(second.kill)
            self.assertEqual(second.process.wait(20), 0)
            self.expect_shown(client, "the second launch did not show the window")

        with self.subTest("Open Quillmere shows it"):
            self.close_and_expect_hidden(client)
            self.assertIn("done", bus.send("menu Open Quillmere")[0])
            self.expect_shown(client, "the menu's Open did not show the window")

        with self.subTest("Quit ends the process with 0"):
            self.close_and_expect_hidden(client)
            bus.send("menu Quit")
            self.assertEqual(client.process.wait(20), 0)

    def test_2_a_notification_click_shows_the_hidden_window(self):
        profile = os.path.join(self.root, "data", PROFILE)
        os.makedirs(profile)
        with open(os.open(os.path.join(profile, "permissions.json"), os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
            json.dump({HOME: {"notifications": "allow"}}, file)
        bus = Bus(self)
        service = subprocess.Popen([sys.executable, os.path.join(HERE, "notification_service.py"), bus.address],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (service.kill(), service.wait()))
        self.assertEqual(json.loads(service.stdout.readline()), "ready")
        calls = []
        threading.Thread(target=lambda: [calls.append(json.loads(line)) for line in service.stdout],
                         daemon=True).start()
        client = self.start(bus)
        self.assertTrue(bus.registered())
        self.close_and_expect_hidden(client)
        # The hidden page shows a notification of its own accord.
        with self.beats.lock:
            self.beats.command = b"window.notify()"
        self.assertTrue(wait_for(lambda: [c for c in calls if c["method"] == "Notify"], 15.0),
                        "the hidden page's notification reached no service")
        service.stdin.write("click 1\n")
        service.stdin.flush()
        self.expect_shown(client, "the notification's click did not show the window")
        self.assertTrue(wait_for(lambda: self.beats.clicked == 1, 10.0), "the page's click handler did not run")
        bus.send("menu Quit")
        self.assertEqual(client.process.wait(20), 0)

    def test_3_the_background_switch_starts_hidden(self):
        bus = Bus(self)
        since = time.monotonic()
        client = self.start(bus, arguments=["--background"], shown=False)
        self.assertTrue(bus.registered())
        self.assertTrue(wait_for(lambda: self.beats.count_since(since) >= 2, 15.0), "the hidden page is not beating")
        self.assertEqual(visible_windows(), [])
        self.assertIsNone(client.process.poll())
        bus.send("activate")
        self.assertTrue(client.find_window(10.0), "the icon's click did not show the window")
        bus.send("menu Quit")
        self.assertEqual(client.process.wait(20), 0)

    def test_4_without_a_watcher_closing_ends_the_process_as_without_the_feature(self):
        bus = Bus(self, watcher=False)
        client = self.start(bus)
        self.assertEqual(client.close(), 0)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    run_under_xvfb_without_display("background_e2e")
    client_e2e.CLIENT = os.path.abspath(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(BackgroundTest))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
