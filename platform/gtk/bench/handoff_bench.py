#!/usr/bin/python3
"""How long a second launch takes to hand over to the running client.

  handoff_bench.py CLIENT [--wine BUILD] [--runs N]

CLIENT is the Linux client built with preset linux-e2e (home
http://127.0.0.1:47810/). BUILD is a build folder of the windows preset: its
app/Quillmere.exe runs under Wine beside the stand-in WebView2Loader.dll of
tests/win32, in the build folder's Wine prefix (made as scripts/wine-run
makes it when missing).

A first instance starts with a fresh profile and is left to load its page;
then a second launch with one argument runs N times (default 5), each timed
from starting the process to its exit, which must be 0. As a floor for what
the system itself costs, the same is timed for /bin/true and, under Wine,
for `wine hostname.exe`. Prints the medians. Without a display it runs
itself inside xvfb-run.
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
from launch_bench import PORT, Server  # noqa: E402
from x11_session import run_under_xvfb_without_display  # noqa: E402

ARGUMENT = "--from-second-launch"


def timed(command, env, runs):
    """Milliseconds from start to exit of each run; every run must exit with 0."""
    times = []
    for _ in range(runs):
        start = time.monotonic()
        finished = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        times.append((time.monotonic() - start) * 1000)
        if finished.returncode != 0:
            raise RuntimeError(f"{command[0]} exited with {finished.returncode}: {finished.stderr.decode(errors='replace')}")
    return times


def wait_until(predicate, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.05)


def with_first_instance(command, env, ready, measure):
    first = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    try:
        wait_until(lambda: ready() or first.poll() is not None, "the first instance")
        if first.poll() is not None:
            raise RuntimeError(f"the first instance ended with {first.returncode}")
        time.sleep(1)  # let it settle, as a user's running client would be
        return measure()
    finally:
        os.killpg(first.pid, signal.SIGKILL)
        first.wait()


def linux(client, runs):
    root = tempfile.mkdtemp(prefix="qm-handoff-")
    try:
        env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
                   XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_RUNTIME_DIR=root, NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS="disabled:")
        Server.loaded.clear()
        return with_first_instance([client], env, Server.loaded.is_set,
                                   lambda: timed([client, ARGUMENT], env, runs))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def wine_environment(build):
    env = dict(os.environ, WINEPREFIX=os.path.join(build, "wineprefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return env


def wine(build, runs):
    folder = tempfile.mkdtemp(prefix="qm-handoff-wine-")
    try:
        for source in (os.path.join(build, "app", "Quillmere.exe"),
                       os.path.join(build, "tests", "win32", "WebView2Loader.dll")):
            shutil.copy(source, folder)
        log = os.path.join(folder, "calls.log")
        env = dict(wine_environment(build), QM_STAND_IN_LOG=log)
        exe = os.path.join(folder, "Quillmere.exe")

        def navigated():
            if not os.path.exists(log):
                return False
            with open(log, errors="replace") as calls:
                return "WebView.Navigate " in calls.read()

        # Both while the first instance keeps the prefix's wineserver running.
        try:
            return with_first_instance(["wine", exe], env, navigated,
                                       lambda: (timed(["wine", exe, ARGUMENT], env, runs),
                                                timed(["wine", "hostname.exe"], env, runs)))
        finally:
            subprocess.run(["wineserver", "-k"], env=env, timeout=60)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def report(name, times):
    print(f"{name:34} median {statistics.median(times):7.0f} ms   runs {' '.join(f'{t:.0f}' for t in times)}")


def main():
    if len(sys.argv) < 2 or sys.argv[1].startswith("--"):
        sys.exit(__doc__)
    run_under_xvfb_without_display("handoff_bench")
    client = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5
    build = os.path.abspath(sys.argv[sys.argv.index("--wine") + 1]) if "--wine" in sys.argv else None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        report("Linux: second launch to exit 0", linux(client, runs))
        report("Linux: /bin/true", timed(["/bin/true"], dict(os.environ), runs))
        if build:
            handoff, floor = wine(build, runs)
            report("Wine: second launch to exit 0", handoff)
            report("Wine: wine hostname.exe", floor)
    finally:
        server.shutdown()


if __name__ == "__main__":
    main()
