#!/usr/bin/python3
"""A loopback HTTP server whose answers break off, for the transport tests.

  fault_server.py start STATE_DIR   serve in the background, or reuse the one
                                    already serving STATE_DIR; returns once
                                    STATE_DIR/server.json names its port
  fault_server.py stop STATE_DIR    end it

The port is the kernel's choice: a fixed one may be held by any process's
connection (a client's own port, or its TIME_WAIT for a minute after it
closes), and the server could then neither listen nor tell. server.json also
holds a token the server answers on /id, so a start never takes another
process that later listens on that port for this server.

Routes:
  /reset/SENT/ANNOUNCED   Content-Length ANNOUNCED, SENT bytes, then a TCP RST
  /short/SENT/ANNOUNCED   Content-Length ANNOUNCED, SENT bytes, then an orderly close
  /unannounced/LIMIT      no Content-Length: bytes until the client stops
                          reading or LIMIT is sent, then an orderly close
  /chunked/LIMIT          the same in chunks of 64 KiB
  /id                     the token
The server ends by itself after 120 s without a request.
"""

import os
import secrets
import socket
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import (  # noqa: E402
    read_record, read_request_head, request_stop, retire, serve_detached, start_or_reuse,
    stop_requested, write_record)

IDLE_SECONDS = 120
RECORD = "server.json"
CHUNK = 64 * 1024
last_request = time.monotonic()


PATTERN = bytes(range(251))


def pattern(n):
    """Byte i is i % 251."""
    return (PATTERN * (n // 251 + 1))[:n]


def stream(conn, limit, chunked):
    block = pattern(CHUNK)
    sent = 0
    while sent < limit:
        part = block[:min(CHUNK, limit - sent)]
        conn.sendall(b"%x\r\n%s\r\n" % (len(part), part) if chunked else part)
        sent += len(part)
    if chunked:
        conn.sendall(b"0\r\n\r\n")


def answer(conn, token):
    global last_request
    request = read_request_head(conn)
    if request is None:
        return
    last_request = time.monotonic()
    parts = request.split(b" ", 2)[1].decode().strip("/").split("/")
    try:
        if parts == ["id"]:
            conn.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {len(token)}\r\nConnection: close\r\n\r\n{token}".encode())
        elif len(parts) == 2 and parts[0] in ("unannounced", "chunked"):
            chunked = parts[0] == "chunked"
            framing = "Transfer-Encoding: chunked\r\n" if chunked else ""
            conn.sendall(f"HTTP/1.1 200 OK\r\n{framing}Connection: close\r\n\r\n".encode())
            stream(conn, int(parts[1]), chunked)
        elif len(parts) == 3 and parts[0] in ("reset", "short"):
            sent, announced = int(parts[1]), int(parts[2])
            conn.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {announced}\r\nConnection: close\r\n\r\n".encode())
            conn.sendall(pattern(sent))
            time.sleep(0.5)  # the client reads what came before the break
            if parts[0] == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        else:
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except OSError:
        pass  # the client went away: that is what some tests do
    conn.close()


def serve(listener, state, token):
    listener.settimeout(0.2)
    while time.monotonic() - last_request < IDLE_SECONDS and not stop_requested(state):
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        conn.settimeout(None)
        threading.Thread(target=answer, args=(conn, token), daemon=True).start()
    retire(state, RECORD)


def serving(state):
    """Whether the server named in STATE_DIR/server.json answers with its token."""
    try:
        server = read_record(state, RECORD)
        no_proxy = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with no_proxy.open(f"http://127.0.0.1:{server['port']}/id", timeout=5) as answer:
            return answer.read().decode() == server["token"]
    except (OSError, ValueError, KeyError):
        return False


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    command, state = sys.argv[1], os.path.abspath(sys.argv[2])
    if command == "stop":
        request_stop(state)
        return 0
    return start_or_reuse(state, RECORD, serving, lambda: launch(state))


def launch(state):
    # Bound and listening before the fork, so the tests find it.
    listener = socket.create_server(("127.0.0.1", 0))
    token = secrets.token_hex(16)
    write_record(state, RECORD, {"port": listener.getsockname()[1], "token": token})
    serve_detached(serve, listener, state, token)
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
