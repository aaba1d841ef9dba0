#!/usr/bin/python3
"""The demo site of scripts/run --demo: every page it links to answers, the
download is an attachment, the update endpoint offers nothing, and taking the
site off line stops it listening for a while and then brings it back."""

import http.client
import os
import re
import socket
import subprocess
import sys
import time
import unittest

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "demo", "site.py")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class DemoSiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.site = subprocess.Popen([sys.executable, SITE, "--port", str(cls.port), "--offline-seconds", "2"],
                                    stderr=subprocess.PIPE, text=True)
        cls.site.stderr.readline()  # "demo site: ..." once it is about to listen
        deadline = time.monotonic() + 10
        while not cls.listening():
            if time.monotonic() > deadline:
                raise AssertionError("the demo site does not listen")
            time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        cls.site.kill()
        cls.site.wait()

    @classmethod
    def listening(cls):
        try:
            socket.create_connection(("127.0.0.1", cls.port), 0.5).close()
            return True
        except OSError:
            return False

    def get(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        connection.request("GET", path)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def test_every_linked_page_answers(self):
        response, body = self.get("/")
        self.assertEqual(response.status, 200)
        paths = set(re.findall(r'href="(/[^"]*)"', body.decode()))
        self.assertGreaterEqual(paths, {"/links", "/desktop", "/download", "/notify", "/offline"})
        for path in sorted(paths | {"/links/inside"}):
            with self.subTest(path):
                response, body = self.get(path)
                self.assertEqual(response.status, 200)
        _, links = self.get("/links")
        for shown in ('href="mailto:', 'target="_blank"', "window.open(", 'href="https://www.example.org/"'):
            self.assertIn(shown, links.decode())
        self.assertIn("window.__QUILLMERE_DESKTOP__", self.get("/desktop")[1].decode())
        self.assertIn("Notification.requestPermission", self.get("/notify")[1].decode())
        badge = self.get("/badge")[1].decode()
        for shown in ("navigator.setAppBadge(count)", "navigator.setAppBadge()", "navigator.clearAppBadge()",
                      f'src="http://localhost:{self.port}/badge/frame"'):
            self.assertIn(shown, badge)
        self.assertIn("navigator.setAppBadge(5)", self.get("/badge/frame")[1].decode())

    def test_download_is_an_attachment_and_no_update_is_offered(self):
        response, body = self.get("/files/quillmere-demo.txt")
        self.assertEqual(response.status, 200)
        self.assertIn("attachment", response.getheader("Content-Disposition"))
        self.assertEqual(self.get("/latest.json")[0].status, 204)
        self.assertEqual(self.get("/no-such-page")[0].status, 404)

    def test_zz_going_off_line_stops_listening_then_comes_back(self):
        self.assertEqual(self.get("/offline/go")[0].status, 200)
        deadline = time.monotonic() + 3
        while self.listening() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(self.listening(), "the site still listens")
        deadline = time.monotonic() + 6
        while not self.listening() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.listening(), "the site did not come back")
        self.assertEqual(self.get("/")[0].status, 200)


if __name__ == "__main__":
    unittest.main(verbosity=2)
