#!/usr/bin/python3
"""Packs a linked Quillmere.exe into its two installers with Debian's tools:
Quillmere-<version>-setup.exe (makensis) and Quillmere-<version>.msi (wixl).

usage: make_installers.py --exe Quillmere.exe --version 1.2.3 --out DIR
           --identifier com.quillmere.desktop --publisher quillmere
           [--webview2-loader WebView2Loader.dll]

The executable in each installer names its installer kind in its build
marker, so the updater asks for that kind's package first: NSS in the NSIS
installer, MSI in the MSI. The marker's last three bytes are rewritten in a
copy; nothing else in the executable changes.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MARKER_PREFIX = b"quillmere-bundle-marker-"
SEMVER = re.compile(r"^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$")


def with_installer_kind(image, code):
    """The image with its build marker's code replaced; the marker must
    occur exactly once."""
    found = [m.start() for m in re.finditer(re.escape(MARKER_PREFIX) + b"[A-Z]{3}", image)]
    if len(found) != 1:
        sys.exit(f"make_installers: expected one build marker in the executable, found {len(found)}")
    at = found[0] + len(MARKER_PREFIX)
    return image[:at] + code + image[at + 3:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--webview2-loader")
    args = parser.parse_args()
    version = SEMVER.match(args.version)
    if not version:
        sys.exit(f"make_installers: '{args.version}' is not a Semantic Versioning 2.0.0 version")
    image = open(args.exe, "rb").read()
    os.makedirs(args.out, exist_ok=True)
    out = os.path.abspath(args.out)

    with tempfile.TemporaryDirectory(prefix="qm-installers-") as stage:
        nsis_exe = os.path.join(stage, "nsis", "Quillmere.exe")
        os.makedirs(os.path.dirname(nsis_exe))
        with open(nsis_exe, "wb") as f:
            f.write(with_installer_kind(image, b"NSS"))
        setup = os.path.join(out, f"Quillmere-{args.version}-setup.exe")
        nsis = ["makensis", "-V2", "-INPUTCHARSET", "UTF8", f"-DVERSION={args.version}", f"-DEXE={nsis_exe}",
                f"-DOUTFILE={setup}", f"-DIDENTIFIER={args.identifier}", f"-DPUBLISHER={args.publisher}"]
        if args.webview2_loader:
            nsis.append(f"-DWEBVIEW2_LOADER={os.path.abspath(args.webview2_loader)}")
        subprocess.run([*nsis, os.path.join(HERE, "quillmere.nsi")], check=True, stdout=subprocess.DEVNULL)

        # wixl reads the files named in the .wxs from the folder it sits in.
        msi_stage = os.path.join(stage, "msi")
        os.makedirs(msi_stage)
        shutil.copy(os.path.join(HERE, "quillmere.wxs"), msi_stage)
        with open(os.path.join(msi_stage, "Quillmere.exe"), "wb") as f:
            f.write(with_installer_kind(image, b"MSI"))
        wixl = ["wixl", "-a", "x64", "-D", f"Version={args.version}",
                "-D", "ProductVersion=" + ".".join(version.group(1, 2, 3)), "-D", f"Publisher={args.publisher}"]
        if args.webview2_loader:
            shutil.copy(args.webview2_loader, os.path.join(msi_stage, "WebView2Loader.dll"))
            wixl += ["-D", "WebView2Loader=yes"]
        msi = os.path.join(out, f"Quillmere-{args.version}.msi")
        subprocess.run([*wixl, "-o", msi, os.path.join(msi_stage, "quillmere.wxs")], check=True)
        # The shortcut's AppUserModelID (System.AppUserModel.ID), as the
        # program sets it for itself: Windows Installer 5.0's
        # MsiShortcutProperty table, for which wixl has no element.
        subprocess.run(["msibuild", msi,
                        "-q", "CREATE TABLE `MsiShortcutProperty` (`MsiShortcutProperty` CHAR(72) NOT NULL, "
                              "`Shortcut_` CHAR(72) NOT NULL, `PropertyKey` CHAR(0) NOT NULL, "
                              "`PropVariantValue` CHAR(0) NOT NULL PRIMARY KEY `MsiShortcutProperty`)",
                        "-q", "INSERT INTO `MsiShortcutProperty` (`MsiShortcutProperty`, `Shortcut_`, `PropertyKey`, "
                              "`PropVariantValue`) VALUES ('ShortcutAppUserModelId', 'QuillmereShortcut', "
                              f"'{{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}} 5', '{args.identifier}')"],
                       check=True)
    print(setup)
    print(msi)


if __name__ == "__main__":
    main()
