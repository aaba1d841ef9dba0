#!/usr/bin/python3
"""scripts/release refuses every mistake it can see before it builds: it
exits non-zero, names the problem, calls no cmake and leaves no output
folder. Sound settings get past every check up to the build (a cmake
stand-in that records its call and fails stops it there), with the warning
for an unsigned release and the reason a pre-release has no MSI.

  release_refusals.py QUILLMERE_TOOL SOURCE_DIR
"""
import base64
import os
import subprocess
import sys
import tempfile

CMAKE_STAND_IN = """#!/bin/sh
echo "$@" >> "$(dirname "$0")/cmake-calls"
exit 3
"""
UNSIGNED_WARNING = "release: warning: no --sign-pkcs12"


def main():
    tool, source = sys.argv[1:3]
    release = os.path.join(source, "scripts/release")
    failures = 0
    with tempfile.TemporaryDirectory(prefix="qm-release-refusals-") as work:
        def run(cmd):
            subprocess.run(cmd, check=True, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        for name in ("a", "b"):
            run(["minisign", "-G", "-W", "-p", f"{name}.pub", "-s", f"{name}.key"])
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out",
             "signer.pem", "-days", "1", "-subj", "/CN=Throw-away signer"])
        with open(os.path.join(work, "password"), "w") as f:
            f.write("right one\n")
        with open(os.path.join(work, "wrong-password"), "w") as f:
            f.write("wrong one\n")
        run(["openssl", "pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-out", "signer.p12",
             "-passout", "file:password"])
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "cmake"), "w") as f:
            f.write(CMAKE_STAND_IN)
        os.chmod(os.path.join(bin_dir, "cmake"), 0o755)
        env = dict(os.environ, QM_TOOL=tool, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        env.pop("QM_UPDATER_PUBKEY", None)

        base = "https://updates.example/desktop/"
        key = ["--key", os.path.join(work, "a.key")]
        signing = ["--sign-pkcs12", os.path.join(work, "signer.p12")]
        cases = [
            # (name, version, arguments, what stderr must hold; None: gets to the build)
            ("no base URL", "1.2.3", key, "release: --base-url is missing"),
            ("http base", "1.2.3", key + ["--base-url", "http://updates.example/desktop/"],
             "release: --base-url must be an https URL, not http:"),
            ("relative base", "1.2.3", key + ["--base-url", "download/desktop/"],
             "release: --base-url 'download/desktop/' is not an absolute URL"),
            ("base with a query", "1.2.3", key + ["--base-url", "https://updates.example/desktop/?x=1"],
             "release: --base-url must have no query or fragment"),
            ("leading zero", "1.2.3-01", key + ["--base-url", base],
             "release: '1.2.3-01' is not a version the client accepts: invalid leading zero"),
            ("empty identifier", "1.2.3-rc..1", key + ["--base-url", base],
             "release: '1.2.3-rc..1' is not a version the client accepts: empty identifier"),
            ("empty pre-release", "1.2.3-.", key + ["--base-url", base],
             "release: '1.2.3-.' is not a version the client accepts: empty identifier"),
            ("beyond the MSI's range", "1.256.0", key + ["--base-url", base], "beyond 255.255.65535"),
            ("another key's public half", "1.2.3", key + ["--pubkey", os.path.join(work, "b.pub"), "--base-url", base],
             f"release: {work}/b.pub is not the public half of {work}/a.key"),
            ("no public key", "1.2.3", ["--key", os.path.join(work, "password"), "--base-url", base],
             f"release: no public key at {work}/password.pub"),
            ("wrong PKCS#12 password", "1.2.3", key + ["--base-url", base] + signing +
             ["--sign-password-file", os.path.join(work, "wrong-password")],
             f"release: cannot open {work}/signer.p12 with the password given"),
            ("password without PKCS#12", "1.2.3", key + ["--base-url", base, "--sign-password-file",
                                                          os.path.join(work, "password")],
             "release: --sign-password-file and --timestamp-url need --sign-pkcs12"),
            # Sound: the default public key, a base without its last slash.
            ("sound, unsigned pre-release", "1.2.3-rc.1", key + ["--base-url", "https://updates.example/desktop"],
             None),
            ("sound, signed", "1.2.3", key + ["--base-url", base] + signing +
             ["--sign-password-file", os.path.join(work, "password")], None),
        ]
        calls = os.path.join(bin_dir, "cmake-calls")
        for name, version, args, refusal in cases:
            out = os.path.join(work, "dist")
            if os.path.exists(calls):
                os.remove(calls)
            result = subprocess.run([release, version, *args, "--out", out], env=env, cwd=work,
                                    capture_output=True, text=True, timeout=120)
            called = open(calls).read() if os.path.exists(calls) else ""
            problems = []
            if result.returncode == 0:
                problems.append("exit 0")
            if os.path.exists(out):
                problems.append(f"{out} exists: {os.listdir(out)}")
            if refusal is not None:
                if refusal not in result.stderr:
                    problems.append(f"stderr lacks {refusal!r}")
                if called:
                    problems.append(f"cmake was called: {called}")
            else:
                if "--preset windows" not in called:
                    problems.append(f"never got to the build (cmake calls: {called!r})")
                # The key compiled in is the release's, named explicitly.
                pub = open(os.path.join(work, "a.pub"), "rb").read()
                if f"-DQM_UPDATER_PUBKEY={base64.b64encode(pub).decode()}" not in called:
                    problems.append(f"the build is not given a.pub: {called}")
                warnings = result.stderr.count(UNSIGNED_WARNING)
                if warnings != (0 if "--sign-pkcs12" in args else 1):
                    problems.append(f"{warnings} unsigned-release warnings")
                if ("no MSI for 1.2.3-rc.1: Windows Installer compares only major.minor.build" in result.stderr) \
                        != ("-" in version):
                    problems.append("the MSI decision is not reported as it should be")
            if "right one" in result.stdout + result.stderr + called:
                problems.append("the PKCS#12 password shows")
            if problems:
                failures += 1
                print(f"FAIL {name}: {'; '.join(problems)}\n  stderr: {result.stderr[-600:]!r}")
            else:
                print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
