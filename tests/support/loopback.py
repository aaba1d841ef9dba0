"""What the tests' own loopback servers share: reading a request's head off a
raw socket, serving on in a detached process after the starter returns, and
a quiet request handler, and stopping servers.
"""

import http.server
import os


def read_request_head(conn):
    """The bytes up to the blank line that ends a request's head; None when
    the peer closes first (the connection is then closed)."""
    request = b""
    while b"\r\n\r\n" not in request:
        data = conn.recv(65536)
        if not data:
            conn.close()
            return None
        request += data
    return request


def serve_detached(serve, *args):
    """Runs serve(*args) in a forked child of its own session, its standard
    streams on /dev/null; returns in the parent at once."""
    if os.fork() != 0:
        return
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    try:
        serve(*args)
    finally:
        os._exit(0)


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """Logs nothing and answers with a body of known length, so a keep-alive
    peer never waits for the connection to close."""

    def log_message(self, *args):
        pass

    def _send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def stop_servers(servers):
    """Stops serving and closes each listening socket, so the port is free
    for the next test."""
    for server in servers:
        server.shutdown()
        server.server_close()
