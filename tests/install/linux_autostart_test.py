#!/usr/bin/python3
"""The XDG autostart entry the build generates for start-at-login: valid by
desktop-file-validate, named after the build's identifier, starting the
installed client (with --background exactly when that feature is on), and
installed by cmake --install where docs/installing.md says.

usage: linux_autostart_test.py BUILD_DIR IDENTIFIER BACKGROUND(ON|OFF)
"""
import configparser
import os
import shlex
import subprocess
import sys
import tempfile


def main():
    build, identifier, background = sys.argv[1], sys.argv[2], sys.argv[3] == "ON"
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAIL " + what, flush=True)

    with tempfile.TemporaryDirectory(prefix="qm-autostart-") as prefix:
        subprocess.run(["cmake", "--install", build, "--component", "autostart", "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        entry = os.path.join(prefix, "share/quillmere/autostart", identifier)
        if not os.path.exists(entry):
            print(f"FAIL no {entry}; installed: {[f for _, _, fs in os.walk(prefix) for f in fs]}")
            return 1
        validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        check(validated.returncode == 0 and not validated.stdout.strip(),
              f"desktop-file-validate: {validated.stdout}{validated.stderr}")
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry, encoding="utf-8")
        keys = dict(parser["Desktop Entry"])
        check(keys.get("Type") == "Application", f"Type is {keys.get('Type')}")
        check(keys.get("Name") == "Quillmere", f"Name is {keys.get('Name')}")
        check(keys.get("Hidden", "false") == "false", "the entry is hidden, so it would start nothing")
        # The installed client under this build's prefix: the entry names the
        # prefix it was configured for, which cmake --install --prefix does
        # not change, so the path is read from the build's cache.
        cache = open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8").read().splitlines()
        configured = next(line.split("=", 1)[1] for line in cache if line.startswith("CMAKE_INSTALL_PREFIX:"))
        expected = [os.path.join(configured, "bin/quillmere")] + (["--background"] if background else [])
        exec_line = shlex.split(keys.get("Exec", ""))
        check(exec_line == expected, f"Exec runs {exec_line}, expected {expected}")
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
