#!/usr/bin/python3
"""Launch time and memory of the Linux client against Chromium as an app window.

  launch_bench.py CLIENT [--runs N]

CLIENT is the client built with preset linux-e2e (home http://127.0.0.1:47810/).
Both browsers open the same loopback page, each with a fresh profile, one after
the other, N times (default 3). Measured per run:
  - launch to load: from starting the process to the page's load event, as
    reported by the page to the server;
  - memory: the proportional set size (PSS) summed over the process and all
    of its descendants (WebKit's web and network processes, Chromium's
    renderer, GPU and utility processes), read 2 s after the load.
Prints the medians and the ratios client / Chromium. Without a display it
runs itself inside xvfb-run.
"""

import http.server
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
from x11_session import descendants, run_under_xvfb_without_display  # noqa: E402

PORT = 47810
HOME = f"http://127.0.0.1:{PORT}/"
PAGE = b"""<!doctype html><html><head><title>Bench</title>
<style>body{margin:0;font:18px sans-serif;background:#34495e;color:#ecf0f1}
div{padding:12px;margin:8px;background:#16a085}</style></head><body>
<h1>Loopback service</h1>""" + b"".join(b"<div>Item %d</div>" % i for i in range(40)) + b"""
<script>window.addEventListener('load', () => fetch('/loaded', {method: 'POST'}));</script>
</body></html>"""


class Server(http.server.BaseHTTPRequestHandler):
    loaded = threading.Event()

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = PAGE if self.path == "/" else b""
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        if self.path == "/loaded":
            Server.loaded.set()
        self.send_response(204)
        self.end_headers()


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


def measure(command, env):
    Server.loaded.clear()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        if not Server.loaded.wait(60):
            raise RuntimeError(f"{command[0]} never loaded the page")
        elapsed = time.monotonic() - start
        time.sleep(2)
        memory = pss_kib([process.pid] + [pid for pid, _ in descendants(process.pid)])
        return elapsed, memory
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    run_under_xvfb_without_display("launch_bench")
    client = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 3
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    results = {"quillmere": [], "chromium": []}
    for _ in range(runs):
        for name in results:
            root = tempfile.mkdtemp(prefix=f"qm-bench-{name}-")
            env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
                       XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                       XDG_RUNTIME_DIR=root, NO_AT_BRIDGE="1",
                       # No session bus: nothing may outlive the measured process tree.
                       DBUS_SESSION_BUS_ADDRESS="disabled:")
            if name == "quillmere":
                command = [client]
            else:
                command = ["chromium", f"--app={HOME}", f"--user-data-dir={os.path.join(root, 'profile')}",
                           "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                           "--disable-component-update", "--disable-sync", "--disable-default-apps",
                           "--disable-extensions", "--no-sandbox", "--window-size=1200,800"]
            try:
                results[name].append(measure(command, env))
            finally:
                shutil.rmtree(root, ignore_errors=True)
    server.shutdown()
    medians = {name: (statistics.median(r[0] for r in runs_),
                      statistics.median(r[1] for r in runs_)) for name, runs_ in results.items()}
    for name, (seconds, kib) in medians.items():
        print(f"{name:10} launch to load {seconds * 1000:7.0f} ms   memory (PSS, all processes) {kib / 1024:7.1f} MiB")
    q, c = medians["quillmere"], medians["chromium"]
    print(f"ratio quillmere/chromium: launch to load {q[0] / c[0]:.2f}, memory {q[1] / c[1]:.2f}  ({runs} runs, medians)")


if __name__ == "__main__":
    main()
