#!/usr/bin/python3
"""Faults on the update road, against the real Linux client under Xvfb and
the same check and download through quillmere-tool.

  update_faults.py CLIENT TOOL

CLIENT and TOOL are the client and quillmere-tool built by the linux-e2e
preset: home page http://127.0.0.1:47810/, update endpoint
http://127.0.0.1:47811/latest.json, plain http allowed, and the test-only
public key of keys/ (its secret key signs the packages here, at test time).

Each client case starts the client with a fresh TMPDIR, lets a misbehaving
update server do its worst and then checks that the page still runs, that
closing the window ends the process at once with 0, that nothing appeared in
TMPDIR and that the client started no process of its own (WebKit's helpers
aside). The Linux client has no installer, so it stops after the check and
never asks for a package: the package's faults go to `quillmere-tool
download`, which runs the check, the download and the verification as the
update task does. Without a display the script runs itself in xvfb-run.
"""

import base64
import http.server
import json
import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from loopback import bind_fixed_port, read_request_head  # noqa: E402
from x11_session import close_window, descendants, run_under_xvfb_without_display, xdotool  # noqa: E402
SECRET_KEY = os.path.join(HERE, "keys", "test-only.key")
HOME_PORT = 47810
UPDATE_PORT = 47811
UPDATE_BASE = f"http://127.0.0.1:{UPDATE_PORT}"
TASK_DELAY = 3.0  # the update task's first wait
CLIENT = None
TOOL = None

HOME_PAGE = b"""<!doctype html><title>faults</title><body>home
<script>setInterval(() => fetch('/ping').catch(() => {}), 100);</script>"""


def wait_for(predicate, timeout, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out after {timeout} s")
        time.sleep(step)


# -- the service's pages --------------------------------------------------

class HomeService(http.server.BaseHTTPRequestHandler):
    pings = []
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/ping":
            with self.lock:
                self.pings.append(time.monotonic())
            body, kind = b"pong", "text/plain"
        else:
            body, kind = HOME_PAGE, "text/html; charset=utf-8"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    @classmethod
    def pings_since(cls, moment):
        with cls.lock:
            return sum(1 for t in cls.pings if t >= moment)


# -- the misbehaving update server ---------------------------------------

def head(status, headers=(), reason="OK"):
    lines = [f"HTTP/1.1 {status} {reason}"] + [f"{n}: {v}" for n, v in headers] + ["Connection: close", "", ""]
    return "\r\n".join(lines).encode()


def reset(conn):
    """Abort the connection with a TCP RST instead of an orderly close."""
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    conn.close()


class UpdateServer:
    """Raw sockets, so a reply can be cut, stalled or lie about its length.
    routes maps a request path to handler(server, conn); unknown paths get 404."""

    def __init__(self, routes):
        self.routes = routes
        self.requests = []  # (monotonic time, path)
        self.sent = {}  # path -> body bytes written
        self.dropped = set()  # paths whose connection the client closed mid-body
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.held = []
        self.listener = bind_fixed_port(UPDATE_PORT, lambda: socket.create_server(("127.0.0.1", UPDATE_PORT)))
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        request = read_request_head(conn)
        if request is None:
            return
        path = request.split(b" ", 2)[1].decode()
        with self.lock:
            self.requests.append((time.monotonic(), path))
        handler = self.routes.get(path)
        try:
            if handler:
                handler(self, conn, path)
            else:
                conn.sendall(head(404, [("Content-Length", "0")], "Not Found"))
                conn.close()
        except OSError:
            conn.close()

    def drop(self, path):
        with self.lock:
            self.dropped.add(path)

    def count(self, path, amount):
        with self.lock:
            self.sent[path] = self.sent.get(path, 0) + amount

    def hold(self, conn):
        """Keep the connection open and silent until the server stops."""
        with self.lock:
            self.held.append(conn)

    def paths(self):
        with self.lock:
            return [path for _, path in self.requests]

    def first_request(self, path):
        with self.lock:
            return next((t for t, p in self.requests if p == path), None)

    def close(self):
        self.stopping.set()
        self.listener.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept
        self.listener.close()
        for conn in self.held:
            conn.close()


def serve(status, body, content_length=None, reason="OK"):
    def handler(server, conn, path):
        length = len(body) if content_length is None else content_length
        conn.sendall(head(status, [("Content-Length", str(length))], reason))
        conn.sendall(body)
        server.count(path, len(body))
        conn.close()
    return handler


def cut_with_reset(announced, body):
    def handler(server, conn, path):
        conn.sendall(head(200, [("Content-Length", str(announced))]) + body)
        server.count(path, len(body))
        time.sleep(0.2)  # let the client read the part before the reset
        reset(conn)
    return handler


def never_answer(server, conn, path):
    server.hold(conn)


def endless_redirect(server, conn, path):
    conn.sendall(head(302, [("Location", "/latest.json"), ("Content-Length", "0")], "Found"))
    conn.close()


def stream_zeros(total, announce=True):
    """Send total bytes of zeros, announced or not, until the client goes away."""
    def handler(server, conn, path):
        length = [("Content-Length", str(total))] if announce else []
        conn.sendall(head(200, length + [("Content-Type", "application/octet-stream")]))
        chunk = bytes(1 << 20)
        remaining = total
        try:
            while remaining and not server.stopping.is_set():
                part = chunk[:min(len(chunk), remaining)]
                conn.sendall(part)
                server.count(path, len(part))
                remaining -= len(part)
        except OSError:
            server.drop(path)
        conn.close()
    return handler


def manifest(url, signature, version="2.0.0"):
    return json.dumps({"version": version, "notes": "faults", "url": url, "signature": signature}).encode()


# -- the client ----------------------------------------------------------

class Client:
    def __init__(self, root):
        self.tmpdir = os.path.join(root, "tmp")
        os.makedirs(self.tmpdir)
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = without_proxies(dict(os.environ))
        env.update({
            "HOME": os.path.join(root, "home"),
            "TMPDIR": self.tmpdir,
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_RUNTIME_DIR": runtime,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            # No session bus, so GIO never autolaunches a bus daemon (a
            # dbus-launch child the helper check would count).
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })
        self.started = time.monotonic()
        self.log = os.path.join(root, "stderr.txt")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([CLIENT], env=env, stdout=subprocess.DEVNULL, stderr=log)
        self.window = None

    def find_window(self):
        def search():
            if self.process.poll() is not None:
                raise AssertionError(f"client ended early with {self.process.returncode}: {self.stderr()}")
            found = xdotool("search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "^Quillmere$")
            return found.split()[0] if found else None
        self.window = wait_for(search, 20)
        return self.window

    def stderr(self):
        with open(self.log, "rb") as log:
            return log.read()[-2000:].decode(errors="replace")

    def close(self, timeout):
        """Closes the window; returns (exit code, seconds it took)."""
        begun = time.monotonic()
        close_window(int(self.window))
        try:
            code = self.process.wait(timeout)
            return code, time.monotonic() - begun
        finally:
            self.kill()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def leave_little_memory(process):
    """Lets the process's address space grow by 768 MiB at most from here on,
    so a body that reaches the 1 GiB package cap cannot fit while everything
    else still can."""
    with open(f"/proc/{process.pid}/status") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    limit = size + 3 * 256 * 1024 ** 2
    resource.prlimit(process.pid, resource.RLIMIT_AS, (limit, limit))


def without_proxies(env):
    for proxy in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(proxy, None)
    return env


def sign(path, version):
    """The Base64 of path's signature by the test-only key, made for version."""
    subprocess.run(["minisign", "-S", "-s", SECRET_KEY, "-m", path, "-x", path + ".minisig", "-t", f"version:{version}"],
                   check=True, capture_output=True, stdin=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as sig:
        return base64.b64encode(sig.read()).decode()


class SignedPackageCase(unittest.TestCase):
    """A real package, signed with the test-only key at test time for 2.0.0
    (and for 1.0.0)."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="qm-faults-")
        cls.package = os.urandom(256 * 1024)
        path = os.path.join(cls.work.name, "package.bin")
        with open(path, "wb") as out:
            out.write(cls.package)
        cls.signature = sign(path, "2.0.0")
        cls.old_signature = sign(path, "1.0.0")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()


class ClientFaults(SignedPackageCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Another suite may still hold the service's fixed port for a moment.
        cls.home = bind_fixed_port(HOME_PORT, lambda: http.server.ThreadingHTTPServer(("127.0.0.1", HOME_PORT),
                                                                                      HomeService))
        threading.Thread(target=cls.home.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.home.shutdown()
        cls.home.server_close()
        super().tearDownClass()

    def run_client(self, routes, fault_path, settle=0.6, until=None, prepare=None):
        """Starts the client against routes, runs prepare(client) once its
        window is there, waits until fault_path has been requested (and until
        until(server) holds, if given), checks the window while the fault
        lasts, then closes it. Returns the server for more checks."""
        server = UpdateServer(routes)
        root = tempfile.mkdtemp(dir=self.work.name)
        client = Client(root)
        self.started = client.started
        try:
            client.find_window()
            if prepare:
                prepare(client.process)
            wait_for(lambda: server.first_request(fault_path), TASK_DELAY + 15)
            if until:
                wait_for(lambda: until(server) or client.process.poll() is not None, 30)
            # The fault is under way (or over): the page keeps running and the
            # window keeps its title.
            moment = time.monotonic()
            time.sleep(settle)
            self.assertGreaterEqual(HomeService.pings_since(moment), 3, "the page stopped pinging")
            self.assertEqual(xdotool("getwindowname", client.window), "Quillmere")
            self.assertEqual(client.process.poll(), None, f"the client ended on its own: {client.stderr()}")
            helpers = [name for _, name in descendants(client.process.pid) if not name.startswith("WebKit")]
            self.assertEqual(helpers, [], "the client started a process")
            code, took = client.close(timeout=10)
            self.assertEqual(code, 0, client.stderr())
            self.assertLess(took, 3.0, "closing waited for the update task")
            self.assertEqual(os.listdir(client.tmpdir), [], "something was written to TMPDIR")
            return server
        finally:
            sys.stderr.write(f"[{time.monotonic() - client.started:.1f} s] ")
            client.kill()
            server.close()

    # The update task's own wait comes first.
    def test_check_waits_three_seconds_and_a_204_ends_it(self):
        server = self.run_client({"/latest.json": serve(204, b"", reason="No Content")}, "/latest.json")
        self.assertGreaterEqual(server.first_request("/latest.json") - self.started, TASK_DELAY)
        self.assertEqual(server.paths(), ["/latest.json"])

    def test_manifest_connection_reset_mid_body(self):
        body = manifest(f"{UPDATE_BASE}/package.bin", self.signature)
        server = self.run_client({"/latest.json": cut_with_reset(len(body), body[:len(body) // 2]),
                                  "/package.bin": serve(200, self.package)}, "/latest.json")
        self.assertNotIn("/package.bin", server.paths())

    def test_manifest_server_that_never_answers(self):
        server = self.run_client({"/latest.json": never_answer}, "/latest.json")
        self.assertEqual(server.paths(), ["/latest.json"])

    def test_manifest_content_length_far_beyond_the_body(self):
        body = manifest(f"{UPDATE_BASE}/package.bin", self.signature)
        server = self.run_client({"/latest.json": serve(200, body, content_length=10 ** 9),
                                  "/package.bin": serve(200, self.package)}, "/latest.json")
        self.assertNotIn("/package.bin", server.paths())

    def test_redirect_loop_stops_after_ten_redirects(self):
        # The first request and ten redirects; the eleventh is refused.
        server = self.run_client({"/latest.json": endless_redirect}, "/latest.json",
                                 until=lambda s: len(s.paths()) >= 11)
        self.assertEqual(server.paths(), ["/latest.json"] * 11)

    def test_manifest_over_16_mib_ends_the_check_and_its_transfer(self):
        total = 50 * 1024 * 1024
        server = self.run_client({"/latest.json": stream_zeros(total),
                                  "/package.bin": serve(200, self.package)}, "/latest.json",
                                 until=lambda s: "/latest.json" in s.dropped)
        self.assertIn("/latest.json", server.dropped)
        self.assertLess(server.sent.get("/latest.json", 0), total)
        self.assertEqual(server.paths(), ["/latest.json"])

    def test_manifest_larger_than_the_memory_left_ends_the_check_not_the_client(self):
        total = 3 * 1024 ** 3
        server = self.run_client({"/latest.json": stream_zeros(total)}, "/latest.json", prepare=leave_little_memory,
                                 until=lambda s: "/latest.json" in s.dropped)
        self.assertIn("/latest.json", server.dropped)
        self.assertLess(server.sent.get("/latest.json", 0), total)
        self.assertEqual(server.paths(), ["/latest.json"])

    def test_a_newer_release_is_found_and_no_package_is_asked_for(self):
        # Linux has no installer: the package would only be dropped.
        server = self.run_client({"/latest.json": serve(200, manifest(f"{UPDATE_BASE}/package.bin", self.signature)),
                                  "/package.bin": serve(200, self.package)}, "/latest.json", settle=2.0)
        self.assertEqual(server.paths(), ["/latest.json"])


class PackageFaults(SignedPackageCase):
    """quillmere-tool download: the update task's check, download and
    verification, with this build's endpoint, key and package cap."""

    def run_tool(self, routes, prepare=None, timeout=120):
        """Runs the download against routes until it ends; returns (exit
        code, stdout, stderr, server). Nothing may appear in its TMPDIR."""
        server = UpdateServer(routes)
        tmpdir = tempfile.mkdtemp(dir=self.work.name)
        env = without_proxies(dict(os.environ))
        env["TMPDIR"] = tmpdir
        process = subprocess.Popen([TOOL, "download"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, text=True)
        try:
            if prepare:
                prepare(process)
            out, err = process.communicate(timeout=timeout)
            self.assertEqual(os.listdir(tmpdir), [], "something was written to TMPDIR")
            return process.returncode, out, err, server
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
            server.close()

    def offer(self, package_route, signature=None, path="/package.bin"):
        return {"/latest.json": serve(200, manifest(f"{UPDATE_BASE}{path}", signature or self.signature)),
                path: package_route}

    def test_signed_package_is_downloaded_and_verified(self):
        code, out, err, server = self.run_tool(self.offer(serve(200, self.package)))
        self.assertEqual((code, out, err), (0, f"verified 2.0.0 {len(self.package)} bytes\n", ""))
        self.assertEqual(server.paths(), ["/latest.json", "/package.bin"])

    def test_package_signed_for_another_version_is_refused(self):
        code, out, err, _ = self.run_tool(self.offer(serve(200, self.package), self.old_signature))
        self.assertEqual((code, out, err), (1, "", "error: signed for version 1.0.0, offered as 2.0.0\n"))

    def test_manifest_padded_with_7_mib_whitespace_is_still_read(self):
        padding = b" " * (7 * 1024 * 1024)
        body = padding + manifest(f"{UPDATE_BASE}/package.bin", self.signature) + padding
        code, out, err, server = self.run_tool({"/latest.json": serve(200, body),
                                                "/package.bin": serve(200, self.package)})
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(server.paths(), ["/latest.json", "/package.bin"])

    def test_package_connection_reset_mid_body(self):
        half = self.package[:len(self.package) // 2]
        code, out, err, server = self.run_tool(self.offer(cut_with_reset(len(self.package), half)))
        self.assertEqual((code, out), (1, ""))
        self.assertTrue(err.startswith("error: "), err)
        self.assertEqual(server.sent.get("/package.bin"), len(half))

    def test_package_content_length_far_beyond_the_body(self):
        code, out, err, server = self.run_tool(
            self.offer(serve(200, self.package, content_length=len(self.package) * 1000)))
        self.assertEqual((code, out), (1, ""))
        self.assertTrue(err.startswith("error: "), err)
        self.assertEqual(server.sent.get("/package.bin"), len(self.package))

    def test_package_server_that_never_answers_holds_only_the_download(self):
        server = UpdateServer(self.offer(never_answer))
        process = subprocess.Popen([TOOL, "download"], env=without_proxies(dict(os.environ)),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            wait_for(lambda: server.first_request("/package.bin"), 15)
            time.sleep(0.5)
            # No timeout ends it: it waits, and its process can still be ended.
            self.assertIsNone(process.poll())
            self.assertEqual(server.paths(), ["/latest.json", "/package.bin"])
        finally:
            process.kill()
            process.wait()
            server.close()

    # Unannounced: a Content-Length over the package cap would end these
    # downloads before their bodies.
    def test_3_gib_package_ends_at_the_package_cap(self):
        total = 3 * 1024 ** 3
        code, out, err, server = self.run_tool(self.offer(stream_zeros(total, announce=False), path="/huge.bin"))
        self.assertEqual((code, out, err), (1, "", "error: the update package is larger than 1073741824 bytes\n"))
        wait_for(lambda: "/huge.bin" in server.dropped, 10)
        self.assertLess(server.sent.get("/huge.bin", 0), total)

    def test_package_larger_than_the_memory_left_ends_the_download(self):
        total = 3 * 1024 ** 3
        code, out, err, server = self.run_tool(self.offer(stream_zeros(total, announce=False), path="/huge.bin"),
                                               prepare=leave_little_memory)
        # Out of memory, the download stops the transfer instead of taking in
        # the rest only to discard it.
        self.assertEqual((code, out), (1, ""))
        self.assertTrue(err.startswith("error: out of memory after "), err)
        wait_for(lambda: "/huge.bin" in server.dropped, 10)
        self.assertLess(server.sent.get("/huge.bin", 0), total)


def main():
    global CLIENT, TOOL
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    run_under_xvfb_without_display("update_faults", "1600x1000x24")
    CLIENT = os.path.abspath(sys.argv[1])
    TOOL = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])


if __name__ == "__main__":
    main()
