#!/usr/bin/python3
"""One real release, Authenticode-signed with a throw-away CA made here.

scripts/release 1.2.3 with a fresh minisign key, a PKCS#12 file and its
password file, and a base URL without its last slash. Then:
- osslsigncode verify -CAfile accepts the setup and the MSI with the
  throw-away CA, and refuses them with another CA;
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
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pefile

PASSWORD = "throw-away pass phrase"
VERSION = "1.2.3"
BASE_URL = "https://updates.example/desktop"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.quillmere.desktop"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def make_ca(work, name):
    key, cert = os.path.join(work, f"{name}.key"), os.path.join(work, f"{name}.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", f"/CN={name}", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], check=True, capture_output=True)
    return key, cert


def make_signer(work):
    """A code-signing certificate issued by a throw-away CA, in a PKCS#12
    file under PASSWORD; returns (CA certificate, PKCS#12, password file)."""
    ca_key, ca_cert = make_ca(work, "Throw-away CA")
    key, csr, cert = (os.path.join(work, name) for name in ("signer.key", "signer.csr", "signer.pem"))
    ext = os.path.join(work, "signer.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                    "/CN=Quillmere test signer"], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], check=True, capture_output=True)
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
        subprocess.run(["minisign", "-G", "-W", "-p", "release.pub", "-s", "release.key"], cwd=work, check=True,
                       capture_output=True)
        dist = os.path.join(work, "dist")
        release = run([os.path.join(source, "scripts/release"), VERSION, "--key", os.path.join(work, "release.key"),
                       "--out", dist, "--base-url", BASE_URL, "--sign-pkcs12", pkcs12,
                       "--sign-password-file", password_file], cwd=work, timeout=1500)
        if not check(release.returncode == 0, f"scripts/release exited {release.returncode}: {release.stderr[-2000:]}"):
            return 1
        check(PASSWORD not in release.stdout + release.stderr, "the password shows in the release's output")
        check("warning" not in release.stderr, f"a signed release warns: {release.stderr[-500:]}")

        setup = os.path.join(dist, f"Quillmere-{VERSION}-setup.exe")
        msi = os.path.join(dist, f"Quillmere-{VERSION}.msi")
        for package in (setup, msi):
            name = os.path.basename(package)
            verified = run(["osslsigncode", "verify", "-CAfile", ca_cert, "-in", package])
            check(verified.returncode == 0, f"osslsigncode refuses {name}: {verified.stdout[-800:]}")
            other = run(["osslsigncode", "verify", "-CAfile", other_ca, "-in", package])
            check(other.returncode != 0, f"osslsigncode accepts {name} with another CA")
            minisigned = run(["minisign", "-V", "-p", os.path.join(work, "release.pub"), "-m", package])
            check(minisigned.returncode == 0, f"minisign -V refuses {name}: {minisigned.stderr}")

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
            verified = run(["osslsigncode", "verify", "-CAfile", ca_cert, "-in", path])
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
                      pre, "--identifier", "com.quillmere.desktop", "--publisher", "quillmere"], timeout=300)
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
