#!/usr/bin/python3
"""The demo site's sign-in through the browser: /signin links to the sign-in
page on 127.0.0.2, which sends the browser to a link of the client's scheme
carrying a one-time code and the state; the service's /callback exchanges
them once for a session, and /signin then says it is signed in."""

import html
import http.client
import os
import re
import socket
import subprocess
import sys
import time
import unittest
import urllib.parse

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "demo", "site.py")
SCHEME = "quillmere-demo"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def get(host, port, path, cookie=None):
    connection = http.client.HTTPConnection(host, port, timeout=10)
    connection.request("GET", path, headers={"Cookie": cookie} if cookie else {})
    response = connection.getresponse()
    return response.status, dict(response.getheaders()), response.read().decode()


class DemoSignInTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.site = subprocess.Popen([sys.executable, SITE, "--port", str(cls.port), "--link-scheme", SCHEME],
                                    stderr=subprocess.PIPE, text=True)
        cls.site.stderr.readline()
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.2", cls.port), 0.2).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise AssertionError("the sign-in host does not listen")
                time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        cls.site.kill()
        cls.site.wait()

    def callback_link(self):
        status, _, body = get("127.0.0.1", self.port, "/signin")
        self.assertEqual(status, 200)
        authorize = html.unescape(re.search(r'href="(http://127\.0\.0\.2:\d+/authorize\?[^"]+)"', body).group(1))
        url = urllib.parse.urlsplit(authorize)
        status, _, body = get(url.hostname, url.port, f"{url.path}?{url.query}")
        self.assertEqual(status, 200)
        return html.unescape(re.search(rf'href="({SCHEME}://callback\?[^"]+)"', body).group(1))

    def test_the_round_trip_signs_the_session_in_once(self):
        link = self.callback_link()
        page = "/" + link[len(f"{SCHEME}://"):]  # the client's mapping of the link
        status, headers, _ = get("127.0.0.1", self.port, page)
        self.assertEqual((status, headers.get("Location")), (303, "/signin"))
        cookie = headers["Set-Cookie"].split(";")[0]
        self.assertIn("This session is signed in.", get("127.0.0.1", self.port, "/signin", cookie)[2])
        self.assertNotIn("This session is signed in.", get("127.0.0.1", self.port, "/signin")[2])
        self.assertEqual(get("127.0.0.1", self.port, page)[0], 400, "a code was accepted twice")

    def test_a_code_with_another_state_or_an_unknown_state_is_refused(self):
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.callback_link()).query))
        self.assertEqual(get("127.0.0.1", self.port, f"/callback?code={query['code']}&state=forged")[0], 400)
        self.assertEqual(get("127.0.0.2", self.port, "/authorize?state=forged")[0], 404)


if __name__ == "__main__":
    unittest.main(verbosity=2)
