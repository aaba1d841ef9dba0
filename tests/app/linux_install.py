#!/usr/bin/python3
"""cmake --install puts the Linux client under a prefix as a desktop
program: the program with its web process extension, a bin/ link, its icons
and a desktop entry named after the identifier, whose MimeType claims the
link scheme only in a build with deep links. The prefix holds a space, which
the entry's Exec must quote.

  linux_install.py BUILD_DIR IDENTIFIER DISPLAY_NAME LINK_SCHEME
(LINK_SCHEME empty for a build without deep links)
"""
import configparser
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD, IDENTIFIER, NAME, SCHEME = (sys.argv[1:5] + [""] * 4)[:4]


class InstallLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qm-install-")
        cls.prefix = os.path.join(cls.root, "opt", "Quill mere")
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], capture_output=True,
                              text=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def entry(self):
        parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
        parser.optionxform = str
        with open(self.path("share", "applications", IDENTIFIER)) as text:
            parser.read_string(text.read())
        return dict(parser["Desktop Entry"])

    def test_the_program_its_extension_and_its_link(self):
        program = self.path("lib", "quillmere", "quillmere")
        self.assertTrue(os.access(program, os.X_OK))
        self.assertTrue(os.path.isfile(self.path("lib", "quillmere", "quillmere-web-process",
                                                 "libquillmere-web-process.so")))
        link = self.path("bin", "quillmere")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), "../lib/quillmere/quillmere")
        self.assertEqual(os.path.realpath(link), os.path.realpath(program))

    def test_the_icons(self):
        icon = IDENTIFIER.removesuffix(".desktop")
        for size in (16, 32, 48):
            with open(self.path("share", "icons", "hicolor", f"{size}x{size}", "apps", icon + ".png"), "rb") as png:
                header = png.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual((int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")),
                             (size, size))

    def test_the_desktop_entry(self):
        entry = self.entry()
        program = self.path("bin", "quillmere")
        expected = {"Type": "Application", "Name": NAME, "Icon": IDENTIFIER.removesuffix(".desktop"),
                    "Terminal": "false", "Categories": "Network;", "Exec": f'"{program}"'}
        if SCHEME:
            expected["Exec"] += " --open-url %u"
            expected["MimeType"] = f"x-scheme-handler/{SCHEME};"
        self.assertEqual(entry, expected)

    @unittest.skipUnless(SCHEME and shutil.which("xdg-mime"), "a build with deep links, and xdg-mime")
    def test_a_user_install_becomes_the_schemes_handler_with_xdg_mime(self):
        # As linux-client.md says: installed to ~/.local, then xdg-mime
        # default. (xdg-mime's own search splits folders at spaces, so this
        # prefix has none.)
        home = os.path.join(self.root, "home")
        local = os.path.join(home, ".local")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", local], capture_output=True, check=True, timeout=120)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(local, "share"), XDG_DATA_DIRS=os.path.join(self.root, "none"),
                   XDG_CURRENT_DESKTOP="")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"):
            env.pop(name, None)
        os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
        subprocess.run(["xdg-mime", "default", IDENTIFIER, f"x-scheme-handler/{SCHEME}"], env=env, check=True,
                       timeout=30)
        query = subprocess.run(["xdg-mime", "query", "default", f"x-scheme-handler/{SCHEME}"], env=env,
                               capture_output=True, text=True, timeout=30)
        self.assertEqual(query.stdout.strip(), IDENTIFIER)


if __name__ == "__main__":
    del sys.argv[1:]
    unittest.main(verbosity=2)
