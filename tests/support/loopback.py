"""What the tests' own loopback servers share: reading a request's head off a
raw socket, serving on in a detached process after the starter returns, and
a quiet request handler, a background server's state folder (its lock, its
record, starting or reusing it, asking it to stop), binding a fixed port or
failing with who holds it, and stopping servers.
"""

import errno
import fcntl
import http.server
import json
import os
import time


class locked:
    """Holds STATE_DIR/lock of a background server, so starting and stopping
    it never interleave."""

    def __init__(self, state):
        self.file = open(os.path.join(state, "lock"), "w")

    def __enter__(self):
        fcntl.flock(self.file, fcntl.LOCK_EX)

    def __exit__(self, *args):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()


# A background server's state folder holds the lock, the server's record (a
# JSON file naming its ports) while it serves, and "stop" once asked to end.
STOP = "stop"


def _clear(state, record):
    for name in (record, STOP):
        if os.path.exists(os.path.join(state, name)):
            os.remove(os.path.join(state, name))


def start_or_reuse(state, record, serving, launch):
    """Starts the background server of STATE_DIR, or reuses the one already
    serving it, so test processes that each call start share one server.
    Under the lock: when serving(state) finds the recorded server answering
    and nobody asked it to stop, returns 0; otherwise clears the old record
    and stop request and returns launch(), which starts the server and has
    it write its record."""
    os.makedirs(state, exist_ok=True)
    with locked(state):
        if serving(state) and not stop_requested(state):
            return 0
        _clear(state, record)
        return launch()


def write_record(state, record, data):
    """Writes the server's record whole, so a reader never sees half of it."""
    with open(os.path.join(state, record + ".tmp"), "w") as f:
        json.dump(data, f)
    os.replace(os.path.join(state, record + ".tmp"), os.path.join(state, record))


def read_record(state, record):
    """The server's record; OSError or ValueError while there is none."""
    with open(os.path.join(state, record)) as f:
        return json.load(f)


def request_stop(state):
    """Asks the background server of STATE_DIR to end, and a later start not
    to reuse it."""
    os.makedirs(state, exist_ok=True)
    open(os.path.join(state, STOP), "w").close()


def stop_requested(state):
    return os.path.exists(os.path.join(state, STOP))


def retire(state, record):
    """Called by the server as it ends: its record and any stop request go,
    under the lock, so a start never takes a server that is going."""
    with locked(state):
        _clear(state, record)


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


# Linux's TCP states, as /proc/net/tcp numbers them.
TCP_STATES = {1: "ESTABLISHED", 2: "SYN_SENT", 3: "SYN_RECV", 4: "FIN_WAIT1", 5: "FIN_WAIT2", 6: "TIME_WAIT",
              7: "CLOSE", 8: "CLOSE_WAIT", 9: "LAST_ACK", 10: "LISTEN", 11: "CLOSING"}


def _socket_owners():
    """Socket inode -> "pid NAME" for the processes we may look into."""
    owners = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                name = comm.read().strip()
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:["):
                    owners[target[8:-1]] = f"pid {pid} {name}"
        except OSError:
            continue
    return owners


def _endpoint(text):
    address, port = text.split(":")
    if len(address) == 8:  # IPv4, in the host's byte order
        address = ".".join(str(int(address[i:i + 2], 16)) for i in (6, 4, 2, 0))
    return address, int(port, 16)


def port_holders(port):
    """What holds the local TCP port, one text each: the connection, its
    state and, where the system tells, its process."""
    holders, owners = [], None
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            local, remote = _endpoint(fields[1]), _endpoint(fields[2])
            if local[1] != port:
                continue
            state = TCP_STATES.get(int(fields[3], 16), fields[3])
            if owners is None:
                owners = _socket_owners()
            owner = owners.get(fields[9], "no process" if fields[9] == "0" else "a process we cannot see")
            holders.append(f"{local[0]}:{local[1]} -> {remote[0]}:{remote[1]} {state} ({owner})")
    return holders


def bind_fixed_port(port, bind, wait=65):
    """Returns bind(), which binds 127.0.0.1:port and raises OSError while
    the port is taken. Our servers set SO_REUSEADDR, which on Linux passes
    only over earlier connections of their own kind; it never lets two
    sockets listen on one port. A port in Linux's range of local ports can
    also be held by any process's outgoing connection, and for a minute
    after it closes (TIME_WAIT): nobody listens then, yet the port cannot be
    bound. So the bind is retried for `wait` seconds, longer than a
    TIME_WAIT, and then fails naming what holds the port."""
    deadline = time.monotonic() + wait
    while True:
        try:
            return bind()
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
            if time.monotonic() > deadline:
                holders = port_holders(port)
                raise OSError(errno.EADDRINUSE, f"port {port} in use by another process"
                              + (": " + "; ".join(holders) if holders else "")) from None
        time.sleep(0.5)
