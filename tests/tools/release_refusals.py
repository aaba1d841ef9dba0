#!/usr/bin/python3
"""scripts/release refuses every mistake it can see before it builds: it
exits non-zero, names the problem, calls no cmake and leaves no output
folder. The mistakes in the arguments and the files given are refused
before even quillmere-tool is built; the rest use the tool (QM_TOOL).
Sound settings get past every check up to the build (a cmake stand-in that
records its call and fails stops it there), with the warning for an
unsigned release or one signed without a time stamp, and the reason a
pre-release has no MSI.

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
    release_script = os.path.join(source, "scripts/release")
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
        signing = ["--sign-pkcs12", os.path.join(work, "signer.p12"), "--sign-password-file",
                   os.path.join(work, "password")]
        time_stamp = ["--timestamp-url", "http://timestamp.example/rfc3161"]
        # (name, version, arguments, what stderr must hold, whether the check
        # needs quillmere-tool). The others must refuse before anything at all
        # is built: they run without QM_TOOL, so building the tool calls cmake.
        refusals = [
            ("no base URL", "1.2.3", key, "release: --base-url is missing", False),
            ("no public key", "1.2.3", ["--key", os.path.join(work, "password"), "--base-url", base],
             f"release: no public key at {work}/password.pub", False),
            ("no PKCS#12 file", "1.2.3", key + ["--base-url", base, "--sign-pkcs12", os.path.join(work, "none.p12"),
                                                "--no-timestamp"],
             f"release: no PKCS#12 file at {work}/none.p12", False),
            ("wrong PKCS#12 password", "1.2.3", key + ["--base-url", base] + signing[:3] +
             [os.path.join(work, "wrong-password")] + time_stamp,
             f"release: cannot open {work}/signer.p12 with the password given", False),
            ("password without PKCS#12", "1.2.3", key + ["--base-url", base, "--sign-password-file",
                                                          os.path.join(work, "password")],
             "release: --sign-password-file, --timestamp-url and --no-timestamp need --sign-pkcs12", False),
            ("no time stamp without PKCS#12", "1.2.3", key + ["--base-url", base, "--no-timestamp"],
             "release: --sign-password-file, --timestamp-url and --no-timestamp need --sign-pkcs12", False),
            ("signed with no time stamp named", "1.2.3", key + ["--base-url", base] + signing,
             "release: --sign-pkcs12 without --timestamp-url: the signatures would stop validating when the "
             "certificate expires", False),
            ("time stamp both named and refused", "1.2.3", key + ["--base-url", base] + signing + time_stamp +
             ["--no-timestamp"], "release: --timestamp-url and --no-timestamp contradict each other", False),
            ("rollout above 100", "1.2.3", key + ["--base-url", base, "--rollout", "101"],
             "release: --rollout must be a whole number from 0 to 100 (the percentage of installations), got '101'",
             False),
            ("rollout with a sign", "1.2.3", key + ["--base-url", base, "--rollout", "25%"],
             "release: --rollout must be a whole number from 0 to 100", False),
            ("rollout negative", "1.2.3", key + ["--base-url", base, "--rollout", "-1"],
             "release: --rollout must be a whole number from 0 to 100", False),
            ("rollout with a leading zero", "1.2.3", key + ["--base-url", base, "--rollout", "025"],
             "release: --rollout must be a whole number from 0 to 100", False),
            ("http base", "1.2.3", key + ["--base-url", "http://updates.example/desktop/"],
             "release: --base-url must be an https URL, not http:", True),
            ("relative base", "1.2.3", key + ["--base-url", "download/desktop/"],
             "release: --base-url 'download/desktop/' is not an absolute URL", True),
            ("base with a query", "1.2.3", key + ["--base-url", "https://updates.example/desktop/?x=1"],
             "release: --base-url must have no query or fragment", True),
            ("leading zero", "1.2.3-01", key + ["--base-url", base],
             "release: '1.2.3-01' is not a version the client accepts: invalid leading zero", True),
            ("empty identifier", "1.2.3-rc..1", key + ["--base-url", base],
             "release: '1.2.3-rc..1' is not a version the client accepts: empty identifier", True),
            ("empty pre-release", "1.2.3-.", key + ["--base-url", base],
             "release: '1.2.3-.' is not a version the client accepts: empty identifier", True),
            ("beyond the MSI's range", "1.256.0", key + ["--base-url", base], "beyond 255.255.65535", True),
            ("another key's public half", "1.2.3", key + ["--pubkey", os.path.join(work, "b.pub"), "--base-url", base],
             f"release: {work}/b.pub is not the public half of {work}/a.key", True),
        ]
        # (name, version, arguments, the one warning expected, the time-stamp
        # server the build is given). The default public key; a base without
        # its last slash.
        sound = [
            ("unsigned pre-release", "1.2.3-rc.1", key + ["--base-url", "https://updates.example/desktop"],
             UNSIGNED_WARNING, ""),
            ("signed and time-stamped", "1.2.3", key + ["--base-url", base] + signing + time_stamp, None,
             time_stamp[1]),
            ("unsigned at a rollout of 0", "1.2.3", key + ["--base-url", base, "--rollout", "0"], UNSIGNED_WARNING, ""),
            ("signed without a time stamp", "1.2.3", key + ["--base-url", base] + signing + ["--no-timestamp"],
             "release: warning: --no-timestamp, so the Authenticode signatures stop validating when the "
             "certificate expires", ""),
        ]
        calls = os.path.join(bin_dir, "cmake-calls")
        pub = base64.b64encode(open(os.path.join(work, "a.pub"), "rb").read()).decode()

        def release(version, args, with_tool):
            out = os.path.join(work, "dist")
            if os.path.exists(calls):
                os.remove(calls)
            case_env = env if with_tool else {k: v for k, v in env.items() if k != "QM_TOOL"}
            result = subprocess.run([release_script, version, *args, "--out", out], env=case_env, cwd=work,
                                    capture_output=True, text=True, timeout=120)
            called = open(calls).read() if os.path.exists(calls) else ""
            problems = []
            if result.returncode == 0:
                problems.append("exit 0")
            if os.path.exists(out):
                problems.append(f"{out} exists: {os.listdir(out)}")
            if "right one" in result.stdout + result.stderr + called:
                problems.append("the PKCS#12 password shows")
            return result, called, problems

        def report(name, result, problems):
            nonlocal failures
            if problems:
                failures += 1
                print(f"FAIL {name}: {'; '.join(problems)}\n  stderr: {result.stderr[-600:]!r}")
            else:
                print(f"ok   {name}")

        for name, version, args, refusal, needs_tool in refusals:
            result, called, problems = release(version, args, needs_tool)
            if refusal not in result.stderr:
                problems.append(f"stderr lacks {refusal!r}")
            if called:
                problems.append(f"cmake was called: {called}")
            report(name, result, problems)

        for name, version, args, warning, timestamp_url in sound:
            result, called, problems = release(version, args, True)
            if "--preset windows" not in called:
                problems.append(f"never got to the build (cmake calls: {called!r})")
            # The key compiled in is the release's, named explicitly.
            if f"-DQM_UPDATER_PUBKEY={pub}" not in called:
                problems.append(f"the build is not given a.pub: {called}")
            if f"-DQM_TIMESTAMP_URL={timestamp_url}" not in called.split():
                problems.append(f"the build is not given the time-stamp server {timestamp_url!r}: {called}")
            warnings = [line for line in result.stderr.splitlines() if line.startswith("release: warning:")]
            if len(warnings) != (warning is not None) or (warning and not warnings[0].startswith(warning)):
                problems.append(f"warnings {warnings}, expected {warning!r}")
            if ("no MSI for 1.2.3-rc.1: Windows Installer compares only major.minor.build" in result.stderr) \
                    != ("-" in version):
                problems.append("the MSI decision is not reported as it should be")
            report(name, result, problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
