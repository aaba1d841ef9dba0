#!/usr/bin/python3
"""End to end: the page zoom and the window's size, position and maximised
state survive a restart of the Linux client (features zoom and
remember-window).

  window_memory_e2e.py CLIENT   the client built with the loopback home URL
                                and both features (preset linux-features)

Openbox runs in the test's display, since only a window manager maximises.
The service's page reports its inner width, in CSS pixels, to /report: at a
zoom of z a window W pixels wide shows W / z of them. Without a display the
script runs itself in xvfb-run.
"""

import glob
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
from loopback import QuietHandler, stop_servers  # noqa: E402
from x11_session import close_window, run_under_xvfb_without_display, set_maximised, xdotool  # noqa: E402

import http.server  # noqa: E402

PAGE = b"""<!doctype html><html><head><title>page</title></head>
<body style="margin:0;font:20px sans-serif"><p>zoom me</p>
<script>
  setInterval(() => fetch('/report', {method: 'POST', body: JSON.stringify({width: window.innerWidth})}), 150);
</script></body></html>"""

SCREEN = (1920, 1080)


class Service(QuietHandler):
    widths = None

    def do_GET(self):
        self._send(200, PAGE, [("Content-Type", "text/html")])

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.widths.append(json.loads(body)["width"])
        self._send(204)


def maximised(window):
    state = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], capture_output=True, text=True,
                           timeout=20).stdout
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


class WindowMemoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.widths = []
        handler = type("Handler", (Service,), {"widths": cls.widths})
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 47810), handler)
        cls.server.daemon_threads = True
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.root = tempfile.mkdtemp(prefix="qm-window-memory-")
        cls.manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        found = wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True, timeout=20).stdout, 20.0)
        assert found, "openbox did not start"

    @classmethod
    def tearDownClass(cls):
        cls.manager.terminate()
        cls.manager.wait(timeout=20)
        stop_servers([cls.server])
        shutil.rmtree(cls.root, ignore_errors=True)

    def profile_file(self, name):
        found = glob.glob(os.path.join(self.root, "data", "*", name))
        if not found:
            return None
        with open(found[0]) as file:
            return file.read()

    def placement(self):
        text = self.profile_file("window-placement") or ""
        return [int(field) for field in text.split()] if text.endswith("\n") else []

    def width_after(self, since, expected):
        """The page's last reported width once it equals expected (or the
        last seen when it never does)."""
        wait_for(lambda: len(self.widths) > since and abs(self.widths[-1] - expected) <= 1, 10.0)
        return self.widths[-1] if len(self.widths) > since else None

    def end(self, client):
        """Closes the window as its close button does; a client that only
        hides its window then is ended."""
        close_window(client.window)
        try:
            client.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            client.process.terminate()
            client.process.wait(timeout=20)
        client.process.stdout.close()
        client.process.stderr.close()

    def start(self):
        client = Client(self.root)
        client.find_window()
        since = len(self.widths)
        self.assertTrue(wait_for(lambda: len(self.widths) > since, 20.0), "the page never reported")
        return client

    def test_1_zoom_and_window_are_restored_at_the_next_launch(self):
        client = self.start()
        self.assertIsNone(self.profile_file("zoom-level"))
        xdotool("windowsize", "--sync", client.window, "900", "640")
        xdotool("windowmove", "--sync", client.window, "150", "130")
        self.assertTrue(wait_for(lambda: client.geometry()[2:] == (900, 640), 10.0), client.geometry())
        normal = client.geometry()
        self.assertEqual(self.width_after(0, 900), 900)

        # 100 -> 110 -> 125 -> 150 -> 125 -> 150 (the wheel) -> 175 -> 150
        xdotool("key", "ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+minus")
        x, y, _, _ = client.geometry()
        xdotool("mousemove", "--sync", str(x + 400), str(y + 300))
        xdotool("keydown", "ctrl", "click", "4", "click", "4", "click", "5", "keyup", "ctrl")
        since = len(self.widths)
        self.assertEqual(self.width_after(since, 600), 600, "900 pixels at 150 %")
        self.assertEqual(wait_for(lambda: self.profile_file("zoom-level") == "150\n" and "150\n", 10.0), "150\n")
        # GTK keeps the frame's position, which lies a border and a title bar
        # from the window's own; the size is the window's.
        self.assertTrue(wait_for(lambda: self.placement()[2:] == [900, 640, 96, 0], 10.0), self.placement())

        set_maximised(client.window, True)
        self.assertTrue(wait_for(lambda: maximised(client.window), 10.0))
        self.assertTrue(wait_for(lambda: self.placement()[2:] == [900, 640, 96, 1], 10.0), self.placement())
        self.end(client)

        client = self.start()
        try:
            with self.subTest("maximised again"):
                self.assertTrue(wait_for(lambda: maximised(client.window), 10.0))
                full_width = client.geometry()[2]
                self.assertGreater(full_width, 1800)
            with self.subTest("the page at 150 % again"):
                since = len(self.widths)
                self.assertAlmostEqual(self.width_after(since, full_width / 1.5), full_width / 1.5, delta=1)
            with self.subTest("unmaximised, the size and position it had"):
                set_maximised(client.window, False)
                self.assertTrue(wait_for(lambda: client.geometry() == normal, 10.0), (client.geometry(), normal))
            with self.subTest("Ctrl+0 goes back to 100 %, kept"):
                xdotool("key", "ctrl+0")
                since = len(self.widths)
                self.assertEqual(self.width_after(since, 900), 900)
                self.assertTrue(wait_for(lambda: self.profile_file("zoom-level") == "100\n", 10.0))
        finally:
            self.end(client)

    def test_2_a_position_on_no_monitor_comes_back_onto_the_screen(self):
        placement = glob.glob(os.path.join(self.root, "data", "*", "window-placement"))
        self.assertEqual(len(placement), 1)
        with open(placement[0], "w") as file:
            file.write("5000 4000 700 500 96 0\n")
        client = self.start()
        try:
            x, y, width, height = client.geometry()
            self.assertEqual((width, height), (700, 500))
            # The frame in the middle of the screen: the window inside it lies
            # a border to the right and a title bar lower.
            self.assertLess(abs(x + width / 2 - SCREEN[0] / 2), 10, (x, y))
            self.assertGreaterEqual(y + height / 2 - SCREEN[1] / 2, 0, (x, y))
            self.assertLess(y + height / 2 - SCREEN[1] / 2, 60, (x, y))
        finally:
            self.end(client)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    run_under_xvfb_without_display("window_memory_e2e")
    client_e2e.CLIENT = os.path.abspath(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(WindowMemoryTest))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
