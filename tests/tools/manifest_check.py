#!/usr/bin/python3
"""quillmere-tool manifest check on hostile manifests: each must end in one
"error:" line and exit 1, never a crash; a sound manifest is still offered.

  manifest_check.py QUILLMERE_TOOL
"""
import os
import subprocess
import sys
import tempfile


def manifest(url):
    return '{"version":"999.0.0","url":"%s","signature":"c2ln"}' % url


CASES = [
    # (name, body, expected stdout or None, expected stderr prefix or None)
    ("nested", "[" * 200000 + "]" * 200000, None, "error: the manifest nests deeper than 64 levels"),
    ("nested-open", '{"version":"999.0.0","x":' + "[" * 200000, None, "error: the manifest nests deeper"),
    ("http", manifest("http://cdn.example/q.zip"), None,
     "error: the package URL must use a secure protocol like `https`: http://cdn.example/q.zip"),
    ("file", manifest("file:///C:/Windows/System32/calc.exe"), None,
     "error: the package URL must use a secure protocol like `https`: file:///C:/Windows/System32/calc.exe"),
    ("ftp", manifest("ftp://cdn.example/q.zip"), None,
     "error: the package URL must use a secure protocol like `https`: ftp://cdn.example/q.zip"),
    ("https", manifest("https://cdn.example/q.zip"), "update 999.0.0 https://cdn.example/q.zip\n", None),
    # A client on a plain release is never offered a pre-release.
    ("pre-release", manifest("https://cdn.example/q.zip").replace("999.0.0", "999.0.0-rc.1"), "no update\n", None),
]


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="qm-manifest-") as folder:
        for name, body, stdout, stderr in CASES:
            path = os.path.join(folder, name + ".json")
            with open(path, "w") as f:
                f.write(body)
            run = subprocess.run([tool, "manifest", "check", "--current", "1.0.0", path], capture_output=True,
                                 text=True, timeout=60)
            if stderr is not None:
                ok = run.returncode == 1 and run.stdout == "" and run.stderr.startswith(stderr) \
                    and run.stderr.count("\n") == 1
            else:
                ok = run.returncode == 0 and run.stdout == stdout and run.stderr == ""
            if not ok:
                failures += 1
                print(f"FAIL {name}: exit {run.returncode}, stdout {run.stdout!r}, stderr {run.stderr[:300]!r}")
            else:
                print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
