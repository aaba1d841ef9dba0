#!/usr/bin/python3
"""quillmere-tool verify --version takes a package as the shipped client
does: a real minisign signature whose trusted comment names no version, or
another version, is refused with the client's message.

  verify_version.py QUILLMERE_TOOL
"""
import os
import subprocess
import sys
import tempfile

CASES = [
    # (trusted comment or None for minisign's default, --version, expected stdout, expected stderr)
    ("timestamp:1700000000\tfile:package.bin\tversion:1.2.3", "1.2.3", "verified\n", ""),
    (None, "1.2.3", "", "error: the signature does not name the version it was made for\n"),
    ("Quillmere 1.2.3", "1.2.3", "", "error: the signature does not name the version it was made for\n"),
    ("version:1.2.2", "1.2.3", "", "error: signed for version 1.2.2, offered as 1.2.3\n"),
]


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="qm-verify-") as work:
        subprocess.run(["minisign", "-G", "-W", "-p", "key.pub", "-s", "key.sec"], cwd=work, check=True,
                       capture_output=True)
        with open(os.path.join(work, "package.bin"), "wb") as f:
            f.write(os.urandom(4096))
        for comment, version, stdout, stderr in CASES:
            sign = ["minisign", "-S", "-s", "key.sec", "-m", "package.bin"]
            subprocess.run(sign + ([] if comment is None else ["-t", comment]), cwd=work, check=True,
                           capture_output=True)
            run = subprocess.run([tool, "verify", "--pubkey", "key.pub", "--signature", "package.bin.minisig",
                                  "--version", version, "package.bin"], cwd=work, capture_output=True, text=True)
            if (run.returncode == 0) != (stdout != "") or run.stdout != stdout or run.stderr != stderr:
                failures += 1
                print(f"FAIL {comment!r}: exit {run.returncode}, stdout {run.stdout!r}, stderr {run.stderr!r}")
            else:
                print(f"ok   {comment!r}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
