#!/usr/bin/python3
"""The installers' registrations for the features this build has on, under
Wine, one pass per installer kind.

The test build of Quillmere.exe that e2e_release.py uses (update endpoint
http://127.0.0.1:47821/latest.json, the WebView2 stand-in as its loader,
which logs each process's arguments) is stamped 1.0.0 and 1.1.0 and packed
by packaging/make_installers.py with the options the build's features give.

- NSIS (per user): the scheme's key under HKCU\\Software\\Classes (URL
  Protocol, icon, open command quoting %1), and the program started by that
  command receives the link; no Run value without /STARTATLOGIN, the Run
  value (with --background when that feature is on) with it, kept by an
  update; the uninstaller removes both.
- MSI (per user): the same keys with STARTATLOGIN=1; msiexec /x removes them.
- Machine MSI: msiexec /i /qn ALLUSERS=1 puts the files in Program Files and
  the shortcut in the all-users Start menu, the installed program carries
  the kind MSM, the scheme is under HKLM\\Software\\Classes (and a link
  started through the shell reaches the program), nothing is written under
  HKCU; started while the update endpoint offers 1.1.0 it makes no request;
  1.1.0's machine MSI upgrades it; msiexec /x removes it.

Wine 8 does not merge HKCU\\Software\\Classes into HKEY_CLASSES_ROOT, so the
per-user registration is launched by running its open command as the shell
would (the link in place of %1); the machine-wide one goes through the shell.

usage: features_installers_e2e.py CLIENT_EXE STAND_IN_LOADER WINE_RUN SOURCE_DIR
           [--link-scheme SCHEME] [--start-at-login] [--background] [--machine-msi]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_release import IDENTIFIER, PUBLISHER, Server, Wine, file_version, processes, wait_for, windows_path  # noqa: E402

RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
MARKER = re.compile(rb"quillmere-bundle-marker-([A-Z]{3})")


def command_arguments(command):
    """The arguments of a registered command line, split as the C runtime's
    command-line reader does for lines without escaped quotes."""
    return [quoted or bare for quoted, bare in re.findall(r'"([^"]*)"|(\S+)', command)]


def registry(wine, key):
    """Every value under key, {subkey: {name: value}} with subkeys relative
    to key ("" for key itself) and "(Default)" for a key's default value;
    empty when key is not there. One reg process for the whole tree."""
    listing = wine.run("reg", "query", key, "/s")
    below_root = key.split("\\", 1)[1]  # reg names the root in full
    tree = {}
    current = None
    for line in listing.stdout.decode(errors="replace").splitlines():
        if line.upper().startswith("HKEY_"):
            path = line.strip().split("\\", 1)[1]
            current = tree.setdefault(path[len(below_root):].lstrip("\\").lower(), {})
            continue
        # name, type and data, four spaces apart; names may hold spaces.
        parts = re.split(" {4}", line.strip(), maxsplit=2)
        if current is not None and len(parts) >= 2 and parts[1].startswith("REG_"):
            current[parts[0]] = parts[2] if len(parts) == 3 else ""
    return tree


def run_value(wine):
    return registry(wine, RUN_KEY).get("", {}).get("Quillmere")


def installed_versions(wine, root):
    """The DisplayVersion of every uninstall entry under root named
    Quillmere."""
    tree = registry(wine, f"{root}\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
    return [values.get("DisplayVersion") for values in tree.values() if values.get("DisplayName") == "Quillmere"]


def marker(path):
    return [m.group(1).decode() for m in MARKER.finditer(open(path, "rb").read())]


class Check:
    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAIL " + what, flush=True)
        return condition


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("client")
    parser.add_argument("loader")
    parser.add_argument("wine_run")
    parser.add_argument("source")
    parser.add_argument("--link-scheme")
    parser.add_argument("--start-at-login", action="store_true")
    parser.add_argument("--background", action="store_true")
    parser.add_argument("--machine-msi", action="store_true")
    args = parser.parse_args()
    started = time.monotonic()
    check = Check()
    work = tempfile.mkdtemp(prefix="qm-e2e-features-installers-")
    build_dir = os.path.dirname(os.path.abspath(args.client))
    while build_dir != "/" and not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        build_dir = os.path.dirname(build_dir)
    env = dict(os.environ, WINEPREFIX=os.path.join(build_dir, "wineprefix"), WINEDEBUG="-all")
    server = None
    options = []
    if args.link_scheme:
        options += ["--link-scheme", args.link_scheme]
    if args.start_at_login:
        options.append("--start-at-login")
    if args.background:
        options.append("--background")
    if args.machine_msi:
        options.append("--machine-msi")
    run_command_tail = " --background" if args.background else ""
    try:
        packages = os.path.join(work, "packages")
        for version in ("1.0.0", "1.1.0"):
            exe = os.path.join(work, version, "Quillmere.exe")
            os.makedirs(os.path.dirname(exe))
            subprocess.run(["/usr/bin/python3", os.path.join(args.source, "tests/install/stamp_version.py"),
                            args.client, exe, version], check=True)
            subprocess.run(["/usr/bin/python3", os.path.join(args.source, "packaging/make_installers.py"), "--exe",
                            exe, "--version", version, "--out", packages, "--identifier", IDENTIFIER,
                            "--publisher", PUBLISHER, "--webview2-loader", args.loader, *options],
                           check=True, stdout=subprocess.DEVNULL)
        made = sorted(os.listdir(packages))
        machine = [name for name in made if name.endswith("-machine.msi")]
        check(machine == (["Quillmere-1.0.0-machine.msi", "Quillmere-1.1.0-machine.msi"] if args.machine_msi else []),
              f"machine MSIs made: {machine}")
        # Without the option, the per-user installers only.
        plain = os.path.join(work, "plain")
        subprocess.run(["/usr/bin/python3", os.path.join(args.source, "packaging/make_installers.py"), "--exe",
                        args.client, "--version", "1.0.0", "--out", plain, "--identifier", IDENTIFIER,
                        "--publisher", PUBLISHER], check=True, stdout=subprocess.DEVNULL)
        check(sorted(os.listdir(plain)) == ["Quillmere-1.0.0-setup.exe", "Quillmere-1.0.0.msi"],
              f"made without --machine-msi: {sorted(os.listdir(plain))}")

        served = os.path.join(work, "served")
        os.makedirs(served)
        server = Server(served)
        wine = Wine(args.wine_run, env)
        # One Wine server for the whole run, kept a while after each program
        # ends, instead of one started again for most of the many short
        # programs below; it ends by itself 30 s after the last. Another test
        # of the prefix may have one running already (wineserver then exits
        # with 2), which serves as well.
        subprocess.run(["wineserver", "-p30"], env=env, check=False)
        scheme_key = f"Software\\Classes\\{args.link_scheme}" if args.link_scheme else None
        uninstall_key = f"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{IDENTIFIER}"
        # Whatever an earlier run left in the shared prefix.
        wine.run("reg", "delete", uninstall_key, "/f")
        wine.run("reg", "delete", RUN_KEY, "/v", "Quillmere", "/f")
        if scheme_key:
            for root in ("HKCU", "HKLM"):
                wine.run("reg", "delete", f"{root}\\{scheme_key}", "/f")
        shutil.rmtree(wine.install_dir, ignore_errors=True)
        exe = os.path.join(wine.install_dir, "Quillmere.exe")
        win_exe = "C:\\users\\" + os.path.basename(os.path.dirname(os.path.dirname(wine.local))) + \
            "\\AppData\\Local\\Programs\\Quillmere\\Quillmere.exe"

        def scheme_registration(root, where, installed_exe):
            """The scheme's key under root, as Microsoft documents a URL
            protocol; returns the open command."""
            tree = registry(wine, f"{root}\\{scheme_key}")
            expected = {"": {"(Default)": "URL:Quillmere", "URL Protocol": ""},
                        "defaulticon": {"(Default)": f"{installed_exe},0"},
                        "shell": {}, "shell\\open": {},
                        "shell\\open\\command": {"(Default)": f'"{installed_exe}" --open-url "%1"'}}
            check(tree == expected, f"{where}: {root}\\{scheme_key} holds {tree}, expected {expected}")
            return tree.get("shell\\open\\command", {}).get("(Default)")

        def launched_with(log, expected, where):
            seen = wait_for(lambda: processes(log), 60) or []
            check(len(seen) == 1 and seen[0][1] == expected, f"{where}: the program saw {seen}, expected {expected}")
            for pid, _ in seen:
                wine.run("taskkill", "/F", "/PID", pid, timeout=60)

        link = f"{args.link_scheme}://open/inbox?id=7&x=a%20b" if args.link_scheme else None

        print(f"packed, {time.monotonic() - started:.0f} s", flush=True)

        # NSIS, per user.
        setup = windows_path(os.path.join(packages, "Quillmere-1.0.0-setup.exe"))
        check(wine.run(setup, "/S").returncode == 0, "nsis: setup /S failed")
        check(os.path.exists(exe), "nsis: not installed")
        check(run_value(wine) is None, "nsis: a Run value without /STARTATLOGIN")
        if scheme_key:
            command = scheme_registration("HKCU", "nsis", win_exe)
            if command:
                log = os.path.join(work, "nsis-link.log")
                wine.env["QM_STAND_IN_LOG"] = windows_path(log)
                words = command_arguments(command.replace("%1", link))
                process = wine.start(*words)
                launched_with(log, ["--open-url", link], "nsis: link through the open command")
                process.wait(timeout=60)
        if args.start_at_login:
            check(wine.run(setup, "/S", "/STARTATLOGIN").returncode == 0, "nsis: setup /S /STARTATLOGIN failed")
            expected = f'"{win_exe}"{run_command_tail}'
            value = run_value(wine)
            check(value == expected, f"nsis: Run value {value}, expected {expected}")
            update = windows_path(os.path.join(packages, "Quillmere-1.1.0-setup.exe"))
            check(wine.run(update, "/S", "/UPDATE").returncode == 0, "nsis: update /S /UPDATE failed")
            check(file_version(exe) == "1.1.0", "nsis: the update did not install 1.1.0")
            check(run_value(wine) == expected, "nsis: the update dropped the Run value")
        wine.run(windows_path(os.path.join(wine.install_dir, "uninstall.exe")), "/S")
        check(wait_for(lambda: not os.path.exists(exe), 60), "nsis: the uninstaller left the program")
        check(run_value(wine) is None, "nsis: the uninstaller left the Run value")
        if scheme_key:
            check(not registry(wine, f"HKCU\\{scheme_key}"),
                  "nsis: the uninstaller left the scheme")

        print(f"nsis done, {time.monotonic() - started:.0f} s", flush=True)

        # MSI, per user.
        msi = windows_path(os.path.join(packages, "Quillmere-1.0.0.msi"))
        check(wine.run("msiexec", "/i", msi, "/quiet", "STARTATLOGIN=1").returncode == 0, "msi: msiexec /i failed")
        check(os.path.exists(exe), "msi: not installed")
        if scheme_key:
            scheme_registration("HKCU", "msi", win_exe)
        value = run_value(wine)
        if args.start_at_login:
            check(value == f'"{win_exe}"{run_command_tail}', f"msi: Run value {value}")
        else:
            check(value is None, f"msi: a Run value {value} without the feature")
        wine.run("msiexec", "/x", msi, "/quiet")
        check(not os.path.exists(exe), "msi: msiexec /x left the program")
        check(run_value(wine) is None, "msi: msiexec /x left the Run value")
        if scheme_key:
            check(not registry(wine, f"HKCU\\{scheme_key}"), "msi: msiexec /x left the scheme")

        print(f"msi done, {time.monotonic() - started:.0f} s", flush=True)

        if args.machine_msi:
            machine_dir = os.path.join(env["WINEPREFIX"], "drive_c/Program Files/Quillmere")
            machine_exe = os.path.join(machine_dir, "Quillmere.exe")
            # Windows Installer puts ProgramMenuFolder in the all-users Start
            # menu for a per-machine installation; Wine's puts it in the
            # user's, so the package's own tables say where it goes.
            shortcuts = [os.path.join(env["WINEPREFIX"], "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs",
                                      "Quillmere.lnk"), wine.shortcut]
            first_msi = os.path.join(packages, "Quillmere-1.0.0-machine.msi")
            properties = subprocess.run(["msiinfo", "export", first_msi, "Property"], capture_output=True,
                                        text=True).stdout.splitlines()
            check("ALLUSERS\t1" in properties and "MSIINSTALLPERUSER\t1" not in properties,
                  f"machine: not a per-machine package: {properties}")
            table = subprocess.run(["msiinfo", "export", first_msi, "Shortcut"], capture_output=True,
                                   text=True).stdout.splitlines()
            check(any(row.startswith("QuillmereShortcut\tProgramMenuFolder\tQuillmere\t") for row in table),
                  f"machine: the shortcut is not in ProgramMenuFolder: {table}")
            shutil.rmtree(machine_dir, ignore_errors=True)
            first = windows_path(first_msi)
            result = wine.run("msiexec", "/i", first, "/qn", "ALLUSERS=1")
            check(result.returncode == 0, f"machine: msiexec /i exited {result.returncode}")
            check(os.path.exists(machine_exe) and file_version(machine_exe) == "1.0.0",
                  "machine: 1.0.0 not in Program Files")
            check(os.path.exists(os.path.join(machine_dir, "WebView2Loader.dll")), "machine: no loader installed")
            check(any(os.path.exists(path) for path in shortcuts), "machine: no Start-menu shortcut")
            check(os.path.exists(machine_exe) and marker(machine_exe) == ["MSM"],
                  f"machine: installed kind {os.path.exists(machine_exe) and marker(machine_exe)}")
            check(not os.path.exists(exe), "machine: something went to the user's own folder")
            check(run_value(wine) is None, "machine: a Run value under HKCU")
            check(not registry(wine, f"HKCU\\Software\\{PUBLISHER}\\Quillmere"), "machine: a key under HKCU\\Software")
            if scheme_key:
                check(not registry(wine, f"HKCU\\{scheme_key}"), "machine: the scheme under HKCU")
                scheme_registration("HKLM", "machine", "C:\\Program Files\\Quillmere\\Quillmere.exe")
            # Started while the endpoint offers 1.1.0: no request at all.
            shutil.copy(os.path.join(packages, "Quillmere-1.1.0-machine.msi"), served)
            with open(os.path.join(served, "latest.json"), "w") as f:
                f.write('{"version":"1.1.0","notes":"","pub_date":"2026-01-01T00:00:00Z","platforms":'
                        '{"windows-x86_64":{"url":"http://127.0.0.1:47821/Quillmere-1.1.0-machine.msi",'
                        '"signature":"c2ln"}}}')
            del server.requests[:]
            log = os.path.join(work, "machine.log")
            wine.env["QM_STAND_IN_LOG"] = windows_path(log)
            if link:
                # Through the shell, which reads HKEY_CLASSES_ROOT.
                process = wine.start("start", link)
                expected = ["--open-url", link]
            else:
                process = wine.start(windows_path(machine_exe))
                expected = []
            seen = wait_for(lambda: processes(log), 60) or []
            check(len(seen) == 1 and seen[0][1] == expected, f"machine: the program saw {seen}, expected {expected}")
            # Past the update task's delay, with time to spare for the request.
            time.sleep(8)
            check(server.requests == [], f"machine: update requests {server.requests}")
            for pid, _ in seen:
                wine.run("taskkill", "/F", "/PID", pid, timeout=60)
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
            second = windows_path(os.path.join(packages, "Quillmere-1.1.0-machine.msi"))
            result = wine.run("msiexec", "/i", second, "/qn", "ALLUSERS=1")
            check(result.returncode == 0, f"machine: the upgrade exited {result.returncode}")
            check(os.path.exists(machine_exe) and file_version(machine_exe) == "1.1.0",
                  "machine: 1.1.0 did not replace 1.0.0")
            versions = installed_versions(wine, "HKLM")
            check(versions == ["1.1.0"], f"machine: installed products after the upgrade: {versions}")
            wine.run("msiexec", "/x", second, "/qn")
            check(not os.path.exists(machine_exe), "machine: msiexec /x left the program")
            check(not any(os.path.exists(path) for path in shortcuts), "machine: msiexec /x left the shortcut")
            if scheme_key:
                check(not registry(wine, f"HKLM\\{scheme_key}"),
                      "machine: msiexec /x left the scheme")
    finally:
        if server:
            server.httpd.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(check.failures)} failed, {time.monotonic() - started:.0f} s")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
