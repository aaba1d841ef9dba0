#!/usr/bin/python3
"""Packs a linked Quillmere.exe into its two installers with Debian's tools:
Quillmere-<version>-setup.exe (makensis) and Quillmere-<version>.msi (wixl).

usage: make_installers.py --exe Quillmere.exe --version 1.2.3 --out DIR
           --identifier com.quillmere.desktop --publisher quillmere
           [--webview2-loader WebView2Loader.dll]
           [--sign-pkcs12 FILE [--sign-password-file FILE] [--timestamp-url URL]]
           [--link-scheme SCHEME] [--start-at-login [--background]] [--machine-msi]

The executable in each installer names its installer kind in its build
marker, so the updater asks for that kind's package first: NSS in the NSIS
installer, MSI in the MSI, MSM in the machine-wide MSI (whose program never
asks for updates). The marker's last three bytes are rewritten in a copy;
nothing else in the executable changes.

The features' registrations, each only when its option is given (the build
passes them for the features it has on): --link-scheme registers the
scheme's links (the per-user installers for the user, the machine MSI for
every user); --start-at-login lets the per-user installers start Quillmere
at sign-in (NSIS: a choice and the /STARTATLOGIN switch; MSI: STARTATLOGIN=1),
with --background on its command line when --background is given;
--machine-msi also makes Quillmere-<version>-machine.msi, installed for all
users into Program Files.

With --sign-pkcs12 every Windows file made here carries an Authenticode
signature (SHA-256, by Debian's osslsigncode): each marked Quillmere.exe,
the NSIS uninstaller and setup (makensis's !uninstfinalize and !finalize
hooks), and the MSI. The password is read by osslsigncode from its file
(-readpass), so it is on no command line. Signing records the time it
happens, so signed files differ from run to run; the programs before signing
do not.

The MSI is made only for versions Windows Installer can order: see
msi_product_version.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MARKER_PREFIX = b"quillmere-bundle-marker-"
SEMVER = re.compile(r"^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$")


def msi_product_version(version):
    """(ProductVersion, None) for a version the MSI can carry, or (None, the
    reason there is no MSI). Windows Installer compares only the first three
    fields of ProductVersion, at most 255.255.65535, so a pre-release or a
    build would share its field with the release it leads to: 1.2.3-rc.1 and
    1.2.3 both read 1.2.3, no major upgrade happens and the program stays
    old. Those versions get no MSI at all."""
    match = SEMVER.match(version)
    major, minor, patch = (int(n) for n in match.group(1, 2, 3))
    if "-" in version or "+" in version:
        return None, (f"no MSI for {version}: Windows Installer compares only major.minor.build, "
                      "so a pre-release or build metadata could not upgrade to the release it leads to")
    if major > 255 or minor > 255 or patch > 65535:
        return None, f"no MSI for {version}: Windows Installer's ProductVersion holds at most 255.255.65535"
    return f"{major}.{minor}.{patch}", None


class Signer:
    """Authenticode signing with osslsigncode, one file at a time, in place.
    The same command serves makensis's hooks through a script in the stage."""

    def __init__(self, pkcs12, password_file, timestamp_url, stage):
        command = ["osslsigncode", "sign", "-pkcs12", os.path.abspath(pkcs12), "-h", "sha256", "-n", "Quillmere"]
        if password_file:
            command += ["-readpass", os.path.abspath(password_file)]
        if timestamp_url:
            command += ["-ts", timestamp_url]
        self.command = command
        self.script = os.path.join(stage, "sign")
        with open(self.script, "w") as f:
            f.write("#!/bin/sh\nset -e\n"
                    f'{shlex.join(command)} -in "$1" -out "$1.signed" >/dev/null\n'
                    'mv -f "$1.signed" "$1"\n')
        os.chmod(self.script, 0o700)

    def sign(self, path):
        subprocess.run([self.script, path], check=True)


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
    parser.add_argument("--sign-pkcs12")
    parser.add_argument("--sign-password-file")
    parser.add_argument("--timestamp-url")
    parser.add_argument("--link-scheme")
    parser.add_argument("--start-at-login", action="store_true")
    parser.add_argument("--background", action="store_true")
    parser.add_argument("--machine-msi", action="store_true")
    args = parser.parse_args()
    version = SEMVER.match(args.version)
    if not version:
        sys.exit(f"make_installers: '{args.version}' is not a Semantic Versioning 2.0.0 version")
    if (args.sign_password_file or args.timestamp_url) and not args.sign_pkcs12:
        sys.exit("make_installers: --sign-password-file and --timestamp-url need --sign-pkcs12")
    # The scheme lands in registry key names and an open command: only the
    # lower-case RFC 3986 form the build itself accepts.
    if args.link_scheme is not None and not re.fullmatch(r"[a-z][a-z0-9+.-]*", args.link_scheme):
        sys.exit(f"make_installers: '{args.link_scheme}' is not a lower-case RFC 3986 scheme")
    if args.background and not args.start_at_login:
        sys.exit("make_installers: --background is the start-at-login command's switch; it needs --start-at-login")
    product_version, no_msi = msi_product_version(args.version)
    image = open(args.exe, "rb").read()
    os.makedirs(args.out, exist_ok=True)
    out = os.path.abspath(args.out)

    with tempfile.TemporaryDirectory(prefix="qm-installers-") as stage:
        signer = Signer(args.sign_pkcs12, args.sign_password_file, args.timestamp_url, stage) \
            if args.sign_pkcs12 else None
        nsis_exe = os.path.join(stage, "nsis", "Quillmere.exe")
        os.makedirs(os.path.dirname(nsis_exe))
        with open(nsis_exe, "wb") as f:
            f.write(with_installer_kind(image, b"NSS"))
        if signer:
            signer.sign(nsis_exe)
        setup = os.path.join(out, f"Quillmere-{args.version}-setup.exe")
        # The setup's version resource takes four numbers.
        file_version = ".".join(version.group(1, 2, 3)) + ".0"
        nsis = ["makensis", "-V2", "-INPUTCHARSET", "UTF8", f"-DVERSION={args.version}", f"-DEXE={nsis_exe}",
                f"-DOUTFILE={setup}", f"-DIDENTIFIER={args.identifier}", f"-DPUBLISHER={args.publisher}",
                f"-DFILE_VERSION={file_version}"]
        if args.webview2_loader:
            nsis.append(f"-DWEBVIEW2_LOADER={os.path.abspath(args.webview2_loader)}")
        if signer:
            nsis.append(f"-DSIGN={signer.script}")
        if args.link_scheme:
            nsis.append(f"-DLINK_SCHEME={args.link_scheme}")
        if args.start_at_login:
            nsis.append("-DSTART_AT_LOGIN")
        if args.background:
            nsis.append("-DBACKGROUND")
        subprocess.run([*nsis, os.path.join(HERE, "quillmere.nsi")], check=True, stdout=subprocess.DEVNULL)
        print(setup)
        if no_msi:
            print(f"make_installers: {no_msi}", file=sys.stderr)
            return

        features = []
        if args.link_scheme:
            features += ["-D", f"LinkScheme={args.link_scheme}"]
        per_user = list(features)
        if args.start_at_login:
            per_user += ["-D", "StartAtLogin=yes"]
        if args.background:
            per_user += ["-D", "Background=yes"]
        # wixl has no Condition element for a component: the Run value's
        # condition goes into the Component table afterwards.
        per_user_queries = ["UPDATE `Component` SET `Condition` = 'STARTATLOGIN AND STARTATLOGIN <> \"0\"' "
                            "WHERE `Component` = 'StartAtLogin'"] if args.start_at_login else []
        made = [make_msi(args, stage, signer, product_version, image, "quillmere.wxs", b"MSI", per_user,
                         per_user_queries, os.path.join(out, f"Quillmere-{args.version}.msi"))]
        if args.machine_msi:
            made.append(make_msi(args, stage, signer, product_version, image, "quillmere-machine.wxs", b"MSM", features, [],
                                 os.path.join(out, f"Quillmere-{args.version}-machine.msi")))
    for msi in made:
        print(msi)


def make_msi(args, stage, signer, product_version, image, wxs, code, defines, queries, msi):
    """Packs one MSI from `wxs` in a staging folder of its own, its
    Quillmere.exe (`image`) marked with `code`; msibuild then runs the SQL
    `queries` on it."""
    # wixl reads the files named in the .wxs from the folder it sits in.
    msi_stage = os.path.join(stage, os.path.splitext(wxs)[0])
    os.makedirs(msi_stage)
    shutil.copy(os.path.join(HERE, wxs), msi_stage)
    msi_exe = os.path.join(msi_stage, "Quillmere.exe")
    with open(msi_exe, "wb") as f:
        f.write(with_installer_kind(image, code))
    if signer:
        signer.sign(msi_exe)
    wixl = ["wixl", "-a", "x64", "-D", f"Version={args.version}",
            "-D", f"ProductVersion={product_version}", "-D", f"Publisher={args.publisher}"]
    if args.webview2_loader:
        shutil.copy(args.webview2_loader, os.path.join(msi_stage, "WebView2Loader.dll"))
        wixl += ["-D", "WebView2Loader=yes"]
    wixl += defines
    subprocess.run([*wixl, "-o", msi, os.path.join(msi_stage, wxs)], check=True)
    # The shortcut's AppUserModelID, as the program sets it for itself:
    # Windows Installer 5.0's MsiShortcutProperty table, for which wixl
    # has no element. PropertyKey takes the property's canonical name;
    # Windows Installer does not read a "{fmtid} pid" pair there, logs
    # warning 1946 and installs the shortcut without the property, and
    # the pinned shortcut and the running window become two taskbar
    # buttons.
    subprocess.run(["msibuild", msi,
                    "-q", "CREATE TABLE `MsiShortcutProperty` (`MsiShortcutProperty` CHAR(72) NOT NULL, "
                          "`Shortcut_` CHAR(72) NOT NULL, `PropertyKey` CHAR(0) NOT NULL, "
                          "`PropVariantValue` CHAR(0) NOT NULL PRIMARY KEY `MsiShortcutProperty`)",
                    "-q", "INSERT INTO `MsiShortcutProperty` (`MsiShortcutProperty`, `Shortcut_`, `PropertyKey`, "
                          "`PropVariantValue`) VALUES ('ShortcutAppUserModelId', 'QuillmereShortcut', "
                          f"'System.AppUserModel.ID', '{args.identifier}')",
                    *(arg for query in queries for arg in ("-q", query))],
                   check=True)
    if signer:
        signer.sign(msi)
    return msi


if __name__ == "__main__":
    main()
