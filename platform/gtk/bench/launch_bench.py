#!/usr/bin/python3
"""Launch time and memory of the Linux client against Chromium as an app window
and GNOME Web, which runs on the same WebKitGTK.

  launch_bench.py CLIENT [--runs N]

CLIENT is the client built with preset linux-e2e (home http://127.0.0.1:47810/).
Every program opens the same loopback page with a fresh profile, one after the
other, N times (default 3), the order turning round from run to run. Measured
per run:
  - launch to load: from starting the process to the page's load event, as
    reported by the page to the server;
  - memory: the proportional set size (PSS) summed over the process and all
    of its descendants (WebKit's web and network processes, Chromium's
    renderer, GPU and utility processes), read 2 s after the load;
  - phases: when the page's request reached the server, and what the page's
    Navigation and Paint Timing say (DOMContentLoaded, first contentful
    paint); for the client also its own start-up marks (QUILLMERE_STARTUP_TRACE,
    shell/startup_trace.hpp), among them the compositing it chose and what
    chose it: the GL renderer the probe found, or the engine's default when
    the probe gave no answer within its time limit.
Prints the medians, the ratios of the client to Chromium and to GNOME Web, the
processor and the load average before and after. GNOME Web
(apt-get install epiphany-browser) runs with a session bus of its own
(dbus-run-session) and a private profile; without it the bench says so and
leaves it out. Without a display it runs itself inside xvfb-run.
"""

import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from x11_session import run_under_xvfb_without_display  # noqa: E402

PORT = 47810
HOME = f"http://127.0.0.1:{PORT}/"
# The load is reported at once; the timings two frames later, when the first
# paint has been recorded.
PAGE = b"""<!doctype html><html><head><title>Bench</title>
<style>body{margin:0;font:18px sans-serif;background:#34495e;color:#ecf0f1}
div{padding:12px;margin:8px;background:#16a085}</style></head><body>
<h1>Loopback service</h1>""" + b"".join(b"<div>Item %d</div>" % i for i in range(40)) + b"""
<script>window.addEventListener('load', () => {
  fetch('/loaded', {method: 'POST'});
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const navigation = performance.getEntriesByType('navigation')[0] || {};
    const paint = performance.getEntriesByType('paint').find(p => p.name === 'first-contentful-paint');
    fetch('/timing', {method: 'POST', body: JSON.stringify({
      origin: performance.timeOrigin,
      domContentLoaded: navigation.domContentLoadedEventStart,
      firstPaint: paint ? paint.startTime : null})});
  }));
});</script>
</body></html>"""
TRACE_PREFIX = "quillmere-startup "


class Server(http.server.BaseHTTPRequestHandler):
    loaded = threading.Event()
    timed = threading.Event()
    first_request = None  # time.monotonic() of the page's first request
    timing = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/" and Server.first_request is None:
            Server.first_request = time.monotonic()
        body = PAGE if self.path == "/" else b""
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path == "/loaded":
            Server.loaded.set()
        elif self.path == "/timing":
            Server.timing = json.loads(body)
            Server.timed.set()
        self.send_response(204)
        self.end_headers()


def process_tree():
    """pid -> (parent pid, command name) of every live process."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        tree[int(entry)] = (int(text[text.rindex(")") + 2:].split()[1]), name)
    return tree


def subtree(root, tree):
    pids = [root]
    for pid in pids:
        pids.extend(child for child, (parent, _) in tree.items() if parent == pid)
    return pids


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure(contestant, command, env, trace_file):
    Server.loaded.clear()
    Server.timed.clear()
    Server.first_request = None
    Server.timing = None
    wall = time.time()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=trace_file,
                               start_new_session=True)
    try:
        if not Server.loaded.wait(60):
            raise RuntimeError(f"{command[0]} never loaded the page")
        phases = {"load": time.monotonic() - start}
        time.sleep(2)
        tree = process_tree()
        root = process.pid
        if contestant == "epiphany":
            # Its own processes only, not the session bus or what the bus started.
            root = next((pid for pid in subtree(process.pid, tree) if tree[pid][1] == "epiphany"), process.pid)
        memory = pss_kib(subtree(root, tree))
        if Server.first_request is not None:
            phases["first request"] = Server.first_request - start
        if Server.timed.wait(5):
            for key, name in (("domContentLoaded", "DOMContentLoaded"), ("firstPaint", "first paint")):
                if Server.timing.get(key) is not None:
                    phases[name] = (Server.timing["origin"] + Server.timing[key]) / 1000 - wall
        return phases, memory, start
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def client_marks(trace_path, start):
    """The client's start-up marks as seconds since its launch, and the
    compositing it chose."""
    marks, compositing = {}, None
    with open(trace_path) as trace:
        for line in trace:
            if not line.startswith(TRACE_PREFIX):
                continue
            stamp, _, phase = line[len(TRACE_PREFIX):].rstrip("\n").partition(" ")
            name, _, detail = phase.partition(": ")
            marks.setdefault(name, int(stamp) / 1e6 - start)
            if name == "compositing":
                compositing = detail
    return marks, compositing


def processor():
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def load_average():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def command_for(name, client, root):
    if name == "quillmere":
        return [client]
    if name == "chromium":
        return ["chromium", f"--app={HOME}", f"--user-data-dir={os.path.join(root, 'profile')}",
                "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-default-apps",
                "--disable-extensions", "--no-sandbox", "--window-size=1200,800"]
    return ["dbus-run-session", "--", "epiphany", "--private-instance", HOME]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    run_under_xvfb_without_display("launch_bench")
    client = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 3
    names = ["quillmere", "chromium"]
    if shutil.which("epiphany") and shutil.which("dbus-run-session"):
        names.append("epiphany")
    else:
        print("epiphany: GNOME Web is not installed (apt-get install epiphany-browser); left out")
    print(f"processor: {processor()}; load average before: {load_average()}")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    results = {name: [] for name in names}
    compositing = set()
    for run in range(runs):
        for name in names[run % len(names):] + names[:run % len(names)]:
            root = tempfile.mkdtemp(prefix=f"qm-bench-{name}-")
            env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
                       XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                       XDG_RUNTIME_DIR=root, NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory",
                       # No session bus: nothing may outlive the measured process tree
                       # (GNOME Web gets one of its own from dbus-run-session).
                       DBUS_SESSION_BUS_ADDRESS="disabled:")
            if name == "quillmere":
                env["QUILLMERE_STARTUP_TRACE"] = "1"
            trace_path = os.path.join(root, "stderr")
            try:
                with open(trace_path, "w") as trace_file:
                    phases, memory, start = measure(name, command_for(name, client, root), env, trace_file)
                if name == "quillmere":
                    marks, chosen = client_marks(trace_path, start)
                    phases.update(marks)
                    compositing.add(chosen)
                results[name].append((phases, memory))
            finally:
                shutil.rmtree(root, ignore_errors=True)
    server.shutdown()

    def median(name, phase):
        values = [phases[phase] for phases, _ in results[name] if phase in phases]
        return statistics.median(values) if values else None

    print(f"load average after: {load_average()}")
    # "cpu (GL renderer: llvmpipe)", or "engine default (the GL probe gave no
    # answer within 1000 ms)" where the time limit applied.
    print(f"client compositing: {', '.join(sorted(c or 'not reported' for c in compositing))}")
    order = ["main", "configuration built", "event loop created", "components initialised", "loop running",
             "compositing", "web process starting", "first load started", "window shown", "first request",
             "load committed", "DOMContentLoaded", "first paint", "load"]
    # Marks the list does not know yet are shown in their place in time.
    known = set(order)
    extra = {phase for phases, _ in results["quillmere"] for phase in phases} - known
    for phase in sorted(extra, key=lambda phase: median("quillmere", phase)):
        later = next((i for i, known_phase in enumerate(order)
                      if (median("quillmere", known_phase) or 0) > median("quillmere", phase)), len(order))
        order.insert(later, phase)
    print("phases, ms from launch (medians):")
    print(f"  {'':24}" + "".join(f"{name:>11}" for name in names))
    for phase in order:
        cells = [median(name, phase) for name in names]
        if all(cell is None for cell in cells):
            continue
        print(f"  {phase:24}" + "".join(f"{'-' if c is None else round(c * 1000):>11}" for c in cells))
    medians = {name: (median(name, "load"), statistics.median(memory for _, memory in results[name]))
               for name in names}
    for name, (seconds, kib) in medians.items():
        print(f"{name:10} launch to load {seconds * 1000:7.0f} ms   memory (PSS, all processes) {kib / 1024:7.1f} MiB")
    q = medians["quillmere"]
    for peer in names[1:]:
        p = medians[peer]
        print(f"ratio quillmere/{peer}: launch to load {q[0] / p[0]:.2f}, memory {q[1] / p[1]:.2f}"
              f"  ({runs} runs, medians)")


if __name__ == "__main__":
    main()
