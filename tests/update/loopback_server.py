#!/usr/bin/python3
"""Loopback HTTP and HTTPS server, a counting forward proxy, one that asks
for credentials (407) and one that asks for the logged-on user's (407 with
Negotiate and NTLM), for the updater's HTTP tests.

  loopback_server.py start STATE_DIR [IDLE_SECONDS]
                                       start in the background, or reuse the
                                       one already serving STATE_DIR; returns
                                       once STATE_DIR/ports.json is written
  loopback_server.py stop STATE_DIR    stop the server of STATE_DIR

A server also stops by itself after a minute without requests (or
IDLE_SECONDS), so test processes that each call start share one server and
none is left behind. A CTest fixture that stops it explicitly gives it
longer, for a test that waits its turn to run alone.

The HTTPS server's certificate is issued at start-up by a throw-away CA made
with openssl; STATE_DIR/ca.pem is that CA, for the tests to trust. A second
HTTPS server ("misnamed" in ports.json) presents a certificate from the
same CA for other.example only, so a client that checks host names refuses
it at 127.0.0.1.

Routes (same on HTTP, HTTPS and through the proxy):
  /status/CODE?body=TEXT&type=T  answer CODE with TEXT (URL-decoded)
  /redirect/N                    302 to /redirect/N-1; /redirect/0 answers 200
  /redirect-abs/N                as /redirect/N with absolute Locations
  /to?url=URL                    302 to URL
  /bytes/N?cl=VALUE              N bytes (byte i = i % 251); with cl, the body
                                 is sent chunked and Content-Length: VALUE is
                                 added as given; with nocl, chunked alone
  /cut/N/ANNOUNCED               announces ANNOUNCED bytes, sends N, closes
  /headers                       the request's headers as a JSON object
  /count                         requests the proxy has seen, as text
  /count/negotiate               requests the Negotiate proxy has seen (its
                                 challenges included), as text
  /pac?proxy=HOST:PORT           a proxy configuration script that sends
                                 every request through HOST:PORT
"""
import base64
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import (  # noqa: E402
    read_record, request_stop, retire, serve_detached, start_or_reuse,
    stop_requested, write_record)

PATTERN = bytes(i % 251 for i in range(251))
proxy_count = 0
negotiate_count = 0
proxy_lock = threading.Lock()
last_request = time.time()
IDLE_SECONDS = 60
RECORD = "ports.json"


def pattern_bytes(n):
    full, rest = divmod(n, len(PATTERN))
    return PATTERN * full + PATTERN[:rest]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    via_proxy = False

    def log_message(self, *args):
        pass

    def send_body(self, code, body, content_type="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        if code not in (204, 304) and not 100 <= code < 200:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if code not in (204, 304):
            self.wfile.write(body)

    def route(self, target):
        global last_request
        last_request = time.time()
        url = urllib.parse.urlsplit(target)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        parts = [p for p in url.path.split("/") if p]
        base = ""
        if url.scheme:  # absolute form, through the proxy
            base = f"{url.scheme}://{url.netloc}"
        if parts[:1] == ["status"]:
            body = query.get("body", [""])[0].encode()
            self.send_body(int(parts[1]), body, query.get("type", ["text/plain"])[0])
        elif parts[:1] in (["redirect"], ["redirect-abs"]):
            n = int(parts[1])
            if n == 0:
                self.send_body(200, b"done")
                return
            if parts[0] == "redirect-abs":
                host = self.headers.get("Host")
                scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
                location = f"{base or scheme + '://' + host}/redirect-abs/{n - 1}"
            else:
                location = f"/redirect/{n - 1}"
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "7")
            self.end_headers()
            self.wfile.write(b"go next")
        elif parts[:1] == ["to"]:
            self.send_response(302)
            self.send_header("Location", query["url"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts[:1] == ["bytes"]:
            n = int(parts[1])
            data = pattern_bytes(n)
            if "cl" in query or "nocl" in query:
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                if "cl" in query:
                    self.send_header("Content-Length", query["cl"][0])
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for start in range(0, n, 4096):
                    chunk = data[start:start + 4096]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(n))
                self.end_headers()
                view = memoryview(data)
                for start in range(0, n, 1 << 20):
                    self.wfile.write(view[start:start + (1 << 20)])
        elif parts[:1] == ["cut"]:
            sent, announced = int(parts[1]), int(parts[2])
            self.send_response(200)
            self.send_header("Content-Length", str(announced))
            self.end_headers()
            self.wfile.write(pattern_bytes(sent))
            self.wfile.flush()
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        elif parts[:1] == ["target"]:
            # The request target exactly as it arrived on the request line.
            self.send_body(200, target.encode("latin-1", "replace"))
        elif parts[:1] == ["headers"]:
            body = json.dumps({k.lower(): v for k, v in self.headers.items()}).encode()
            self.send_body(200, body, "application/json")
        elif parts[:1] == ["count"]:
            with proxy_lock:
                count = negotiate_count if parts[1:] == ["negotiate"] else proxy_count
                self.send_body(200, str(count).encode())
        elif parts[:1] == ["pac"]:
            script = 'function FindProxyForURL(url, host) { return "PROXY %s"; }' % query["proxy"][0]
            self.send_body(200, script.encode(), "application/x-ns-proxy-autoconfig")
        else:
            self.send_body(404, b"no such route")

    def do_GET(self):
        if self.via_proxy:
            global proxy_count
            with proxy_lock:
                proxy_count += 1
        self.route(self.path)

    def do_CONNECT(self):
        global proxy_count, last_request
        last_request = time.time()
        with proxy_lock:
            proxy_count += 1
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection(("127.0.0.1", int(port)))
        except OSError:
            self.send_error(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        pipe(self.connection, upstream)


def pipe(a, b):
    def forward(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        finally:
            for s in (dst,):
                try:
                    s.shutdown(socket.SHUT_WR)
                except OSError:
                    pass

    t = threading.Thread(target=forward, args=(b, a), daemon=True)
    t.start()
    forward(a, b)
    t.join()


class ProxyHandler(Handler):
    via_proxy = True


# The credentials the authenticating proxy wants: a Windows-style domain
# user, and a password with characters a URL must percent-encode.
PROXY_CREDENTIALS = "DOMAIN\\user:p@ss w"


class GatedProxyHandler(ProxyHandler):
    """A proxy that forwards only what `authorised` lets through."""

    def authorised(self):
        raise NotImplementedError

    def do_GET(self):
        if self.authorised():
            super().do_GET()

    def do_CONNECT(self):
        if self.authorised():
            super().do_CONNECT()


class AuthenticatingProxyHandler(GatedProxyHandler):
    def authorised(self):
        expected = "Basic " + base64.b64encode(PROXY_CREDENTIALS.encode()).decode()
        if self.headers.get("Proxy-Authorization") == expected:
            return True
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="quillmere-test"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False


class NegotiatingProxyHandler(GatedProxyHandler):
    """Asks for the logged-on user's credentials. It cannot check a Negotiate
    or NTLM token, so any one carries the request; the tests count what it
    has seen, which shows whether a client answered its challenge."""

    def authorised(self):
        global negotiate_count
        with proxy_lock:
            negotiate_count += 1
        if self.headers.get("Proxy-Authorization", "").split(" ")[0] in ("Negotiate", "NTLM"):
            return True
        self.send_response(407)
        self.send_header("Proxy-Authenticate", "Negotiate")
        self.send_header("Proxy-Authenticate", "NTLM")
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_certificates(state):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=state)

    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1")
    run("req", "-x509", *ec, "-nodes", "-days", "2", "-subj", "/CN=Quillmere Test CA",
        "-keyout", "ca.key", "-out", "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, subject, names in (("server", "localhost", "DNS:localhost,IP:127.0.0.1"),
                                 ("other", "other.example", "DNS:other.example")):
        run("req", *ec, "-nodes", "-subj", f"/CN={subject}", "-keyout", f"{name}.key", "-out", f"{name}.csr")
        with open(os.path.join(state, f"{name}.ext"), "w") as ext:
            ext.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        run("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.pem")


def tls_server(state, name):
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(state, f"{name}.pem"), os.path.join(state, f"{name}.key"))
    context.set_alpn_protocols(["http/1.1"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


def serve(state, idle_seconds):
    make_certificates(state)
    plain = Server(("127.0.0.1", 0), Handler)
    secure = tls_server(state, "server")
    misnamed = tls_server(state, "other")
    proxy = Server(("127.0.0.1", 0), ProxyHandler)
    authproxy = Server(("127.0.0.1", 0), AuthenticatingProxyHandler)
    negotiate = Server(("127.0.0.1", 0), NegotiatingProxyHandler)
    for server in (plain, secure, misnamed, proxy, authproxy, negotiate):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    # Bound but never listening: connections to it are refused.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    ports = {"http": plain.server_address[1], "https": secure.server_address[1],
             "misnamed": misnamed.server_address[1], "proxy": proxy.server_address[1],
             "authproxy": authproxy.server_address[1], "negotiate": negotiate.server_address[1],
             "refused": closed.getsockname()[1]}
    write_record(state, RECORD, ports)
    while time.time() - last_request < idle_seconds and not stop_requested(state):
        time.sleep(0.1)
    retire(state, RECORD)


def serving(state):
    try:
        port = read_record(state, RECORD)["http"]
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return True
    except (OSError, ValueError, KeyError):
        return False


def main():
    command, state = sys.argv[1], os.path.abspath(sys.argv[2])
    idle_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else IDLE_SECONDS
    if command == "stop":
        request_stop(state)
        return 0
    return start_or_reuse(state, RECORD, serving, lambda: launch(state, idle_seconds))


def launch(state, idle_seconds):
    serve_detached(serve, state, idle_seconds)
    deadline = time.time() + 30
    while time.time() < deadline:
        if os.path.exists(os.path.join(state, RECORD)):
            return 0
        time.sleep(0.05)
    print("loopback server did not start", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
