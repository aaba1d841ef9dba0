#!/usr/bin/python3
"""One real release, Authenticode-signed with a throw-away CA made here and
time-stamped by a throw-away RFC 3161 authority on loopback (openssl ts
-reply behind a small HTTP server).

scripts/release 1.2.3 with a fresh minisign key, a PKCS#12 file and its
password file, the time-stamp server, and a base URL without its last
slash. Then:
- osslsigncode verify -CAfile accepts the setup and the MSI with the
  throw-away CA and finds the time stamp, and refuses them with another CA;
- the MSI's MsiShortcutProperty row gives the shortcut the program's
  identifier as System.AppUserModel.ID;
- minisign -V accepts both packages with the release's public key, and
  latest.json offers them at the base URL joined right;
- the setup carries its version resource and declares itself DPI-aware;
- under Wine, the setup installs a Quillmere.exe and an uninstall.exe that
  osslsigncode verify accepts, and the Quillmere.exe trusts the release key;
- a pre-release gets no MSI, and says why.
The password shows in no output.

usage: release_signed_e2e.py SOURCE_DIR WINE_RUN WINEPREFIX
"""
import base64
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import QuietHandler  # noqa: E402

PASSWORD = "throw-away pass phrase"
VERSION = "1.2.3"
BASE_URL = "https://updates.example/desktop"
IDENTIFIER = "com.quillmere.desktop"
UNINSTALL_KEY = f"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{IDENTIFIER}"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def make_ca(work, name):
    key, cert = os.path.join(work, f"{name}.key"), os.path.join(work, f"{name}.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", f"/CN={name}", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], check=True, capture_output=True)
    return key, cert


def issue(work, ca, name, usage):
    """A certificate for `name` issued by the CA (key, certificate), for the
    extended key usage given; returns its key and certificate files."""
    key, csr, cert, ext = (os.path.join(work, f"{name}.{kind}") for kind in ("key", "csr", "pem", "ext"))
    with open(ext, "w") as f:
        f.write(f"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage={usage}\n")
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                    f"/CN={name}"], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca[1], "-CAkey", ca[0], "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], check=True, capture_output=True)
    return key, cert


def start_time_stamp_authority(work):
    """An RFC 3161 time-stamp server on a free loopback port, answering each
    request with openssl ts -reply; returns its URL and its CA certificate."""
    ca = make_ca(work, "Throw-away TSA CA")
    # RFC 3161 wants the signer's one extended key usage, timeStamping, critical.
    key, cert = issue(work, ca, "Throw-away TSA", "critical,timeStamping")
    config = os.path.join(work, "tsa.cnf")
    with open(os.path.join(work, "tsa.serial"), "w") as f:
        f.write("01\n")
    with open(config, "w") as f:
        f.write(f"[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\nserial = {work}/tsa.serial\n"
                f"signer_cert = {cert}\nsigner_key = {key}\ncerts = {ca[1]}\nsigner_digest = sha256\n"
                "default_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512, sha1\n"
                "ess_cert_id_alg = sha256\n")
    lock = threading.Lock()

    class Handler(QuietHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with lock, tempfile.TemporaryDirectory(dir=work) as folder:
                with open(os.path.join(folder, "query"), "wb") as f:
                    f.write(query)
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile",
                                        os.path.join(folder, "query"), "-out", os.path.join(folder, "reply")],
                                       capture_output=True)
                if reply.returncode != 0:
                    self._send(500, reply.stderr)
                    return
                with open(os.path.join(folder, "reply"), "rb") as f:
                    self._send(200, f.read(), [("Content-Type", "application/timestamp-reply")])

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/", ca[1]


def make_signer(work):
    """A code-signing certificate issued by a throw-away CA, in a PKCS#12
    file under PASSWORD; returns (CA certificate, PKCS#12, password file)."""
    ca_key, ca_cert = make_ca(work, "Throw-away CA")
    key, cert = issue(work, (ca_key, ca_cert), "Quillmere test signer", "codeSigning")
    password_file = os.path.join(work, "password")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\n")
    pkcs12 = os.path.join(work, "signer.p12")
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-certfile", ca_cert, "-out", pkcs12,
                    "-passout", f"file:{password_file}"], check=True, capture_output=True)
    return ca_cert, pkcs12, password_file


def version_strings(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    numbers = None
    if fixed:
        numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
                   fixed.FileVersionLS & 0xFFFF)
    manifest = b""
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
            for entry in kind.directory.entries:
                for language in entry.directory.entries:
                    data = language.data.struct
                    manifest = pe.get_data(data.OffsetToData, data.Size)
    return strings, numbers, manifest.decode("utf-8", "replace")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    source, wine_run, prefix = sys.argv[1:4]
    started = time.monotonic()
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAIL " + what, flush=True)
        return condition

    work = tempfile.mkdtemp(prefix="qm-release-signed-")
    wine_env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    install = os.path.join(work, "installed")
    try:
        ca_cert, pkcs12, password_file = make_signer(work)
        _, other_ca = make_ca(work, "Another CA")
        timestamp_url, tsa_ca = start_time_stamp_authority(work)

        def authenticode(path, ca):
            return run(["osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", tsa_ca, "-in", path])

        subprocess.run(["minisign", "-G", "-W", "-p", "release.pub", "-s", "release.key"], cwd=work, check=True,
                       capture_output=True)
        dist = os.path.join(work, "dist")
        release = run([os.path.join(source, "scripts/release"), VERSION, "--key", os.path.join(work, "release.key"),
                       "--out", dist, "--base-url", BASE_URL, "--sign-pkcs12", pkcs12,
                       "--sign-password-file", password_file, "--timestamp-url", timestamp_url], cwd=work,
                      timeout=1500)
        if not check(release.returncode == 0, f"scripts/release exited {release.returncode}: "
                                             f"{release.stdout[-2000:]}{release.stderr[-2000:]}"):
            return 1
        check(PASSWORD not in release.stdout + release.stderr, "the password shows in the release's output")
        check("warning" not in release.stderr, f"a signed release warns: {release.stderr[-500:]}")

        setup = os.path.join(dist, f"Quillmere-{VERSION}-setup.exe")
        msi = os.path.join(dist, f"Quillmere-{VERSION}.msi")
        for package in (setup, msi):
            name = os.path.basename(package)
            verified = authenticode(package, ca_cert)
            check(verified.returncode == 0, f"osslsigncode refuses {name}: {verified.stdout[-800:]}")
            check("Timestamp Server Signature verification: ok" in verified.stdout,
                  f"{name} carries no time stamp: {verified.stdout[-800:]}")
            other = authenticode(package, other_ca)
            check(other.returncode != 0, f"osslsigncode accepts {name} with another CA")
            minisigned = run(["minisign", "-V", "-p", os.path.join(work, "release.pub"), "-m", package])
            check(minisigned.returncode == 0, f"minisign -V refuses {name}: {minisigned.stderr}")

        # The Start-menu shortcut's identity, by the property's canonical name.
        table = run(["msiinfo", "export", msi, "MsiShortcutProperty"]).stdout.splitlines()
        check(f"ShortcutAppUserModelId\tQuillmereShortcut\tSystem.AppUserModel.ID\t{IDENTIFIER}" in table,
              f"the MSI's MsiShortcutProperty rows: {table}")

        manifest = json.load(open(os.path.join(dist, "latest.json")))
        check(manifest["version"] == VERSION, f"latest.json offers {manifest['version']}")
        urls = {kind: entry["url"] for kind, entry in manifest["platforms"].items()}
        check(urls == {"windows-x86_64-nsis": f"{BASE_URL}/Quillmere-{VERSION}-setup.exe",
                       "windows-x86_64-msi": f"{BASE_URL}/Quillmere-{VERSION}.msi",
                       "windows-x86_64": f"{BASE_URL}/Quillmere-{VERSION}-setup.exe"}, f"latest.json URLs: {urls}")

        strings, numbers, app_manifest = version_strings(setup)
        expected = {"ProductName": "Quillmere", "CompanyName": "quillmere", "FileDescription": "Quillmere Setup",
                    "FileVersion": VERSION, "ProductVersion": VERSION, "LegalCopyright": "Copyright (C) quillmere"}
        check(all(strings.get(k) == v for k, v in expected.items()), f"setup's version strings: {strings}")
        check(numbers == (1, 2, 3, 0), f"setup's fixed file version: {numbers}")
        check(re.search(r"<dpiAware[^>]*>\s*true\s*</dpiAware>", app_manifest), f"setup's manifest: {app_manifest}")

        # Installed under Wine, into a folder of this test's own.
        subprocess.run([wine_run, "cmd", "/c", "exit"], env=wine_env, capture_output=True, timeout=180)
        installed = run([wine_run, windows_path(setup), "/S", "/D=" + windows_path(install)], env=wine_env,
                        timeout=300)
        check(installed.returncode == 0, f"setup /S exited {installed.returncode}")
        program, uninstaller = os.path.join(install, "Quillmere.exe"), os.path.join(install, "uninstall.exe")
        for path in (program, uninstaller):
            if not check(os.path.exists(path), f"the setup did not install {os.path.basename(path)}"):
                continue
            verified = authenticode(path, ca_cert)
            check(verified.returncode == 0, f"osslsigncode refuses the installed {os.path.basename(path)}: "
                                            f"{verified.stdout[-800:]}")
        if os.path.exists(program):
            key = base64.b64encode(open(os.path.join(work, "release.pub"), "rb").read())
            check(key in open(program, "rb").read(), "the installed Quillmere.exe does not carry the release key")
        if os.path.exists(uninstaller):
            run([wine_run, windows_path(uninstaller), "/S"], env=wine_env, timeout=120)
        run([wine_run, "reg", "delete", UNINSTALL_KEY, "/f"], env=wine_env, timeout=60)

        # A pre-release of the same program: the setup only, and the reason.
        pre = os.path.join(work, "pre")
        packed = run(["/usr/bin/python3", os.path.join(source, "packaging/make_installers.py"), "--exe",
                      os.path.join(source, "build/release/app/Quillmere.exe"), "--version", "1.2.3-rc.1", "--out",
                      pre, "--identifier", IDENTIFIER, "--publisher", "quillmere"], timeout=300)
        check(packed.returncode == 0, f"make_installers for 1.2.3-rc.1 exited {packed.returncode}: {packed.stderr}")
        check(sorted(os.listdir(pre)) == ["Quillmere-1.2.3-rc.1-setup.exe"] if os.path.isdir(pre) else False,
              f"a pre-release made {os.listdir(pre) if os.path.isdir(pre) else None}")
        check("no MSI for 1.2.3-rc.1: Windows Installer compares only major.minor.build" in packed.stderr,
              f"no reason given for the missing MSI: {packed.stderr!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed, {time.monotonic() - started:.0f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
