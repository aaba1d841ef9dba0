#!/usr/bin/python3
"""Serves a folder over HTTP on a free loopback port, in the background.

usage: serve_folder.py FOLDER PORT_FILE
Returns once PORT_FILE holds the port. The server stops when a file named
"stop" appears in FOLDER, or after ten minutes at most.
"""
import functools
import http.server
import os
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    if os.fork() > 0:
        for _ in range(200):
            if os.path.exists(port_file):
                return
            time.sleep(0.05)
        sys.exit("server did not start")
    os.setsid()
    server.timeout = 0.2
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".part", port_file)
    deadline = time.monotonic() + 600
    while not os.path.exists(os.path.join(folder, "stop")) and time.monotonic() < deadline:
        server.handle_request()
    os._exit(0)


if __name__ == "__main__":
    main()
