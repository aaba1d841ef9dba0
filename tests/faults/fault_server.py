#!/usr/bin/python3
"""A loopback HTTP server whose answers break off, for the transport tests.

  fault_server.py start   serve on 127.0.0.1:47812 in the background
  fault_server.py stop    end it

Routes:
  /reset/SENT/ANNOUNCED   Content-Length ANNOUNCED, SENT bytes, then a TCP RST
  /short/SENT/ANNOUNCED   Content-Length ANNOUNCED, SENT bytes, then an orderly close
The server ends by itself after 120 s without a request.
"""

import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import read_request_head, serve_detached  # noqa: E402

PORT = 47812
IDLE_SECONDS = 120
STOP = os.path.join("/tmp", f"qm-fault-server-{PORT}.stop")
last_request = time.monotonic()


def pattern(n):
    return bytes(i % 251 for i in range(n))


def answer(conn):
    global last_request
    request = read_request_head(conn)
    if request is None:
        return
    last_request = time.monotonic()
    parts = request.split(b" ", 2)[1].decode().strip("/").split("/")
    if len(parts) != 3 or parts[0] not in ("reset", "short"):
        conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        conn.close()
        return
    sent, announced = int(parts[1]), int(parts[2])
    conn.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {announced}\r\nConnection: close\r\n\r\n".encode())
    conn.sendall(pattern(sent))
    time.sleep(0.5)  # the client reads what came before the break
    if parts[0] == "reset":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    conn.close()


def serve(listener):
    listener.settimeout(0.2)
    while time.monotonic() - last_request < IDLE_SECONDS and not os.path.exists(STOP):
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        conn.settimeout(None)
        threading.Thread(target=answer, args=(conn,), daemon=True).start()


def serving():
    try:
        socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
        return True
    except OSError:
        return False


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "stop":
        open(STOP, "w").close()
        for _ in range(50):  # until the port is free for the next start
            if not serving():
                return 0
            time.sleep(0.1)
        return 0
    if command != "start":
        sys.exit(__doc__)
    if os.path.exists(STOP):
        os.remove(STOP)
    # Bound before the fork, so the tests find it listening. Starting it
    # again while it serves is no error.
    deadline = time.monotonic() + 30
    while True:
        try:
            listener = socket.create_server(("127.0.0.1", PORT))
            break
        except OSError:
            if serving():
                return 0
            if time.monotonic() > deadline:
                print(f"port {PORT} stays taken", file=sys.stderr)
                return 1
            time.sleep(0.5)
    serve_detached(serve, listener)
    return 0


if __name__ == "__main__":
    sys.exit(main())
