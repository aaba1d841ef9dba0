#!/usr/bin/python3
"""Throughput and peak memory of downloadPackage against the curl tool.

  download_bench.py BUILD_DIR [SIZE_MIB]

BUILD_DIR is a Linux build configured with -DQM_BUILD_BENCHMARKS=ON that has
built qm_download_bench. Both clients fetch the same package from one
loopback server in this run, three times each; the best run counts. Goals:
our throughput at least 0.9x curl's, our peak RSS under 2.2x the package.
"""
import base64
import http.server
import json
import os
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
bench = os.path.join(sys.argv[1], "tests", "update", "qm_download_bench")
package = os.urandom(size_mib << 20)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(package)))
        self.end_headers()
        view = memoryview(package)
        for start in range(0, len(package), 1 << 20):
            self.wfile.write(view[start:start + (1 << 20)])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def child_max_rss(command):
    """Runs command in a fresh child and reads that child's own peak RSS."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        out = os.open(os.path.join(work, "out.json"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        os.dup2(out, 1)
        os.dup2(devnull, 2)
        os.execv(command[0], command)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{command[0]} failed with status {status}")
    with open(os.path.join(work, "out.json")) as f:
        return f.read(), wall, usage.ru_maxrss * 1024


with tempfile.TemporaryDirectory() as work:
    path = os.path.join(work, "package.bin")
    with open(path, "wb") as f:
        f.write(package)
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", f"{work}/key.pub", "-s", f"{work}/key.sec"],
                   check=True, capture_output=True)
    subprocess.run(["minisign", "-S", "-s", f"{work}/key.sec", "-m", path, "-x", f"{path}.minisig", "-t", "version:1.0.0"],
                   check=True, capture_output=True)
    signature = base64.b64encode(open(f"{path}.minisig", "rb").read()).decode()
    pubkey = base64.b64encode(open(f"{work}/key.pub", "rb").read()).decode()
    os.remove(path)

    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/package.bin"

    # curl to /dev/null touches no memory for the body; curl into a tmpfs
    # file keeps the package in memory as we do.
    curl_best = 0.0
    curl_memory_best = 0.0
    shm = os.path.join("/dev/shm", f"qm-bench-{os.getpid()}")
    for _ in range(3):
        out, _, _ = child_max_rss(["/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{speed_download}", url])
        curl_best = max(curl_best, float(out))
        out, _, _ = child_max_rss(["/usr/bin/curl", "-s", "-o", shm, "-w", "%{speed_download}", url])
        curl_memory_best = max(curl_memory_best, float(out))
        os.remove(shm)

    ours_best = 0.0
    verify_best = None
    peak = 0
    for _ in range(3):
        out, wall, rss = child_max_rss([bench, url, signature, pubkey])
        result = json.loads(out)
        assert result["bytes"] == len(package)
        ours_best = max(ours_best, result["bytes"] / result["download_s"])
        verify_best = result["verify_s"] if verify_best is None else min(verify_best, result["verify_s"])
        peak = max(peak, rss)

    mib = 1 << 20
    print(f"package:             {size_mib} MiB")
    print(f"curl tool:           {curl_best / mib:8.1f} MiB/s")
    print(f"curl tool to tmpfs:  {curl_memory_best / mib:8.1f} MiB/s")
    print(f"downloadPackage:     {ours_best / mib:8.1f} MiB/s  ({ours_best / curl_best:.2f}x curl to /dev/null, "
          f"{ours_best / curl_memory_best:.2f}x curl to tmpfs; goal >= 0.9x)")
    print(f"signature check:     {verify_best:8.3f} s  ({len(package) / verify_best / mib:.0f} MiB/s)")
    print(f"peak RSS (ours):     {peak / mib:8.1f} MiB  ({peak / len(package):.2f}x the package; goal < 2.2x)")
