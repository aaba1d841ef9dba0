#!/usr/bin/python3
"""The badge of the Linux client, end to end, under Xvfb.

  badge_e2e.py CLIENT DESKTOP_ID   the client built with the badge feature
                                   against the loopback service on
                                   127.0.0.1:47810 (preset linux-features)

The client runs on a private session bus that the test listens on. The
service's page refuses bad arguments with a TypeError, a frame of another
origin (localhost instead of 127.0.0.1) is refused with a SecurityError and
puts nothing on the bus, and the page's and a same-origin frame's counts
arrive as com.canonical.Unity.LauncherEntry Update signals for
application://DESKTOP_ID, with the window's urgency hint while it is not
focused. The page takes each step when the test names it at /step.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import client_e2e  # noqa: E402
from client_e2e import PORT, Client, wait_for  # noqa: E402
from loopback import QuietHandler, stop_servers  # noqa: E402
from x11_session import focus_root_window, run_under_xvfb_without_display, xdotool  # noqa: E402

DESKTOP_ID = None
FOREIGN_ORIGIN = f"http://localhost:{PORT}"

REPORT = """
  function report(what, data) {
    return fetch('/report', {method: 'POST', body: JSON.stringify({what, href: location.href, data})});
  }
  async function outcome(call) {
    try { await call(); return 'resolved'; } catch (error) { return error.name; }
  }
"""

# Arguments WebIDL's [EnforceRange] unsigned long long refuses with a
# TypeError, and a call on something that is not a Navigator.
BAD_ARGUMENTS = {
    "-1": "-1", "NaN": "NaN", "Infinity": "Infinity", "-Infinity": "-Infinity", "2**53": "2 ** 53",
    "'3x'": "'3x'", "{}": "({})", "1n": "1n", "Symbol()": "Symbol()",
}

HOME = """<!doctype html><html><head><title>Badge</title><script>%(report)s
  const bad = %(bad)s;
  const steps = {
    async args() {
      const results = {};
      for (const [name, source] of Object.entries(bad)) {
        results[name] = await outcome(() => navigator.setAppBadge(eval(source)));
      }
      results['call on another object'] = await outcome(() => navigator.setAppBadge.call({}, 1));
      results['length'] = [navigator.setAppBadge.length, navigator.clearAppBadge.length];
      await report('args', results);
    },
    foreign() { frame('%(foreign)s/badge-frame'); },
    set3() { return outcome(() => navigator.setAppBadge(3)).then((result) => report('set3', result)); },
    same() { frame('/badge-frame'); },
    big() { return outcome(() => navigator.setAppBadge(120.9)).then((result) => report('big', result)); },
    flag() { return outcome(() => navigator.setAppBadge()).then((result) => report('flag', result)); },
    clear() { return outcome(() => navigator.clearAppBadge()).then((result) => report('clear', result)); },
  };
  function frame(src) {
    const element = document.createElement('iframe');
    element.src = src;
    document.body.appendChild(element);
  }
  const done = new Set();
  async function poll() {
    const step = await (await fetch('/step')).text();
    if (step && !done.has(step)) {
      done.add(step);
      await steps[step]();
    }
    setTimeout(poll, 50);
  }
  window.addEventListener('load', () => { report('loaded', null); poll(); });
</script></head><body><h1>Badge</h1></body></html>"""

# The frame's calls: setting 5 and clearing. From another origin both are
# refused; from the page's own origin setting 7 goes through.
FRAME = """<!doctype html><html><head><script>%(report)s
  (async () => {
    const foreign = location.origin !== 'http://127.0.0.1:%(port)d';
    const set = await outcome(() => navigator.setAppBadge(foreign ? 5 : 7));
    const clear = foreign ? await outcome(() => navigator.clearAppBadge()) : null;
    report('frame', {foreign, set, clear});
  })();
</script></head><body>frame</body></html>"""


class Site(QuietHandler):
    state = None

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        html = [("Content-Type", "text/html; charset=utf-8")]
        if path == "/":
            bad = json.dumps(BAD_ARGUMENTS)
            self._send(200, (HOME % {"report": REPORT, "bad": bad, "foreign": FOREIGN_ORIGIN}).encode(), html)
        elif path == "/badge-frame":
            self._send(200, (FRAME % {"report": REPORT, "port": PORT}).encode(), html)
        elif path == "/step":
            self._send(200, self.state.step.encode(), [("Content-Type", "text/plain"), ("Cache-Control", "no-store")])
        else:
            self._send(404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if urllib.parse.urlsplit(self.path).path == "/report":
            with self.state.lock:
                self.state.reports.append(json.loads(body))
        self._send(204)


class SiteState:
    def __init__(self):
        self.lock = threading.Lock()
        self.step = ""
        self.reports = []

    def report(self, what):
        with self.lock:
            return [r for r in self.reports if r["what"] == what]


# A session bus of the test's own that starts no service: nothing the
# client or its engine asks for can outlive the test.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A private session bus and every LauncherEntry Update signal on it."""

    def __init__(self, folder):
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG % folder)
        self.daemon = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.lock = threading.Lock()
        self.updates = []
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        ready = threading.Event()
        threading.Thread(target=self._listen, args=(ready,), daemon=True).start()
        ready.wait(10)

    def _listen(self, ready):
        self.context.push_thread_default()
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.connection = Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)
        self.connection.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                                         Gio.DBusSignalFlags.NONE, self._received)
        ready.set()
        self.loop.run()

    def _received(self, connection, sender, path, interface, member, parameters):
        with self.lock:
            self.updates.append((path, parameters))

    def snapshot(self):
        with self.lock:
            return list(self.updates)

    def close(self):
        self.loop.quit()
        self.daemon.terminate()
        self.daemon.wait(10)


def urgency(window):
    """Whether the window's WM_HINTS carry XUrgencyHint (1 << 8)."""
    out = subprocess.run(["xprop", "-id", str(window), "-notype", "-f", "WM_HINTS", "32i", " $0\n", "WM_HINTS"],
                         capture_output=True, text=True, timeout=20).stdout.split()
    return len(out) == 2 and int(out[1]) & 256 != 0


class BadgeTest(unittest.TestCase):
    def setUp(self):
        self.state = SiteState()
        _, self.servers = client_e2e.start_service(handler_class=type("Badge", (Site,), {"state": self.state}))
        self.root = tempfile.mkdtemp(prefix="qm-badge-")
        self.bus = SessionBus(self.root)
        self.client = Client(self.root, extra_env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})

    def tearDown(self):
        if self.client.window:
            self.client.close()
        self.client.kill()
        self.bus.close()
        stop_servers(self.servers)
        shutil.rmtree(self.root, ignore_errors=True)

    def step(self, name, report, timeout=15.0):
        self.state.step = name
        found = wait_for(lambda: self.state.report(report), timeout)
        self.assertTrue(found, f"the page never reported {report}")
        return found[0]["data"]

    def next_update(self, count):
        """The signals after the first count ones, once there is one more."""
        updates = wait_for(lambda: len(self.bus.snapshot()) > count and self.bus.snapshot())
        self.assertTrue(updates, "no launcher entry update on the session bus")
        return updates[count]

    def assert_update(self, update, count, visible):
        path, parameters = update
        self.assertTrue(path.startswith("/com/canonical/unity/launcherentry/"), path)
        self.assertEqual(parameters.get_type_string(), "(sa{sv})")
        uri, properties = parameters.get_child_value(0), parameters.get_child_value(1)
        self.assertEqual(uri.get_string(), f"application://{DESKTOP_ID}")
        found = {}
        for i in range(properties.n_children()):
            entry = properties.get_child_value(i)
            value = entry.get_child_value(1).get_variant()
            found[entry.get_child_value(0).get_string()] = (value.get_type_string(), value.unpack())
        self.assertEqual(found, {"count": ("x", count), "count-visible": ("b", visible)})

    def test_the_page_sets_the_count_a_foreign_frame_is_refused(self):
        self.assertTrue(self.client.find_window(), "no window titled Quillmere")
        self.assertTrue(wait_for(lambda: self.state.report("loaded")), "the page never loaded")

        with self.subTest("bad arguments reject with a TypeError and send nothing"):
            results = self.step("args", "args")
            expected = {name: "TypeError" for name in BAD_ARGUMENTS}
            expected["call on another object"] = "TypeError"
            expected["length"] = [0, 0]
            self.assertEqual(results, expected)

        with self.subTest("a frame of another origin is refused and changes nothing"):
            frame = self.step("foreign", "frame")
            self.assertEqual(frame, {"foreign": True, "set": "SecurityError", "clear": "SecurityError"})
            # Nothing arrives late either: the next step's signal is the first.

        with self.subTest("the page's setAppBadge(3) puts count 3 on the bus; urgent while unfocused"):
            # Away from the window too: X reports the keyboard to the window
            # under the pointer while the root has the focus.
            xdotool("mousemove", "--sync", "1910", "1070")
            focus_root_window()
            self.assertEqual(self.step("set3", "set3"), "resolved")
            self.assert_update(self.next_update(0), 3, True)
            self.assertTrue(wait_for(lambda: urgency(self.client.window), 5.0), "no urgency hint")

        with self.subTest("a frame of the page's own origin sets it too"):
            self.state.reports.clear()
            frame = self.step("same", "frame")
            self.assertEqual(frame, {"foreign": False, "set": "resolved", "clear": None})
            self.assert_update(self.next_update(1), 7, True)

        with self.subTest("focusing the window takes the urgency hint away"):
            xdotool("windowfocus", "--sync", self.client.window)
            self.assertTrue(wait_for(lambda: not urgency(self.client.window), 5.0), "still urgent with the focus")

        with self.subTest("a count over 99 reaches the launcher whole, its fraction dropped; focused, no hint"):
            self.assertEqual(self.step("big", "big"), "resolved")
            self.assert_update(self.next_update(2), 120, True)
            self.assertFalse(urgency(self.client.window))

        with self.subTest("the flag shows no number"):
            self.assertEqual(self.step("flag", "flag"), "resolved")
            self.assert_update(self.next_update(3), 0, False)

        with self.subTest("clearAppBadge takes the count and the urgency hint away"):
            self.assertEqual(self.step("clear", "clear"), "resolved")
            self.assert_update(self.next_update(4), 0, False)
            self.assertFalse(urgency(self.client.window))

        self.assertEqual(len(self.bus.snapshot()), 5, "more updates than the page's calls")


def main():
    global DESKTOP_ID
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    run_under_xvfb_without_display("badge_e2e")
    client_e2e.CLIENT = os.path.abspath(sys.argv[1])
    DESKTOP_ID = sys.argv[2]
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(BadgeTest))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
