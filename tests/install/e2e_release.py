#!/usr/bin/python3
"""One release really replacing another, under Wine.

A test build of the real Quillmere.exe (service 127.0.0.1, update endpoint
http://127.0.0.1:47821/latest.json, plain http allowed, the test-only key)
is stamped as 1.0.0 and 1.1.0 and packed into both installers by
packaging/make_installers.py, with the WebView2 stand-in as its loader so the
window exists. The stand-in logs each process's id and arguments.

- NSIS: Quillmere-1.0.0-setup.exe /S installs it (files, shortcut, uninstall
  entry); the installed program, started with two arguments, finds 1.1.0,
  verifies it, starts its installer with /P /R /UPDATE /ARGS and exits 0.
  Then the installed program says 1.1.0, was started again with the same
  arguments, the profile and a file in it are still there, and 1.1.0's own
  check asks for no package. The uninstaller's /S removes files, shortcut
  and entry and keeps the profile.
- MSI: the same through msiexec, AUTOLAUNCHAPP and LAUNCHAPPARGS.
- A 1.1.0 installer with one byte changed, and a 1.1.0 installer signed for
  1.0.0: the 1.0.0 program downloads it, refuses it and keeps running;
  1.0.0 stays installed.

usage: e2e_release.py CLIENT_EXE STAND_IN_LOADER WINE_RUN SOURCE_DIR
"""
import base64
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import pefile

PORT = 47821
IDENTIFIER = "1.0.0.127.desktop"   # service domain 127.0.0.1, labels reversed
PUBLISHER = "0"
# Arguments that survive the installers' own command-line readers: Wine's
# msiexec drops the quotes that group a property's words, so the MSI run
# uses arguments without spaces.
NSIS_ARGS = ["C:\\My Files\\x.txt", "--name=John Smith"]
MSI_ARGS = ["C:\\data\\x.txt", "--open=inbox"]


class Server:
    """The update endpoint: files from a folder, every request logged."""

    def __init__(self, folder):
        self.folder = folder
        self.requests = []
        outer = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=outer.folder, **kwargs)

            def do_GET(self):
                outer.requests.append((self.path, self.headers.get("User-Agent", "")))
                super().do_GET()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def paths(self):
        return [path for path, _ in self.requests]


class Wine:
    def __init__(self, wine_run, env):
        self.wine_run = wine_run
        self.env = env
        self.run("cmd", "/c", "exit")  # makes the prefix when there is none
        prefix = env["WINEPREFIX"]
        self.local = os.path.join(prefix, "drive_c/users", os.environ.get("USER", "root"), "AppData/Local")
        if not os.path.isdir(self.local):
            self.local = os.path.join(prefix, "drive_c/users", os.listdir(os.path.join(prefix, "drive_c/users"))[0],
                                      "AppData/Local")

    def run(self, *args, timeout=180):
        return subprocess.run([self.wine_run, *args], env=self.env, capture_output=True, timeout=timeout)

    def start(self, *args):
        return subprocess.Popen([self.wine_run, *args], env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def reg_value(self, key, name):
        result = self.run("reg", "query", key, "/v", name)
        for line in result.stdout.decode(errors="replace").splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == name:
                return parts[2].strip()
        return None

    @property
    def install_dir(self):
        return os.path.join(self.local, "Programs", "Quillmere")

    @property
    def profile(self):
        return os.path.join(self.local, IDENTIFIER)

    @property
    def shortcut(self):
        roaming = os.path.join(os.path.dirname(self.local), "Roaming")
        return os.path.join(roaming, "Microsoft/Windows/Start Menu/Programs/Quillmere.lnk")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def file_version(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                return table.entries[b"FileVersion"].decode()
    return None


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return predicate()


def processes(log_path):
    """[(pid, [arguments])] in the order the stand-in saw them. A process
    whose arguments are not all written yet is left out: the log is read
    while the stand-in writes it, and "Process <pid> <count>" comes first."""
    if not os.path.exists(log_path):
        return []
    found = []
    for line in open(log_path, encoding="utf-8", errors="replace").read().splitlines():
        if line.startswith("Process "):
            fields = line.split()
            found.append((fields[1], int(fields[2]), []))
        elif line.startswith("Argument ") and found:
            found[-1][2].append(line[len("Argument "):])
    return [(pid, arguments) for pid, count, arguments in found if len(arguments) >= count]


class Run:
    def __init__(self, work, wine, server, packages):
        self.work = work
        self.wine = wine
        self.server = server
        self.packages = packages
        self.failures = []

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAIL " + what, flush=True)
        return condition

    def publish(self, version, kind_files, comment_version=None, corrupt=False):
        """latest.json offering `version`, its packages signed with the test
        key; the trusted comment names `comment_version`."""
        served = self.server.folder
        platforms = {}
        for kind, name in kind_files.items():
            source = self.packages[name]
            data = bytearray(open(source, "rb").read())
            target = os.path.join(served, name)
            sig = target + ".minisig"
            open(target, "wb").write(data)
            comment = f"timestamp:{int(time.time())}\tfile:{name}\tversion:{comment_version or version}"
            subprocess.run(["minisign", "-S", "-s", os.path.join(self.keys, "test-only.key"), "-m", target,
                            "-x", sig, "-t", comment], check=True, stdout=subprocess.DEVNULL)
            if corrupt:
                data[len(data) // 2] ^= 0x01
                open(target, "wb").write(data)
            platforms[kind] = {"url": f"http://127.0.0.1:{PORT}/{name}",
                               "signature": base64.b64encode(open(sig, "rb").read()).decode()}
        with open(os.path.join(served, "latest.json"), "w") as f:
            json.dump({"version": version, "notes": "test", "pub_date": "2026-01-01T00:00:00Z",
                       "platforms": platforms}, f)

    def stop(self, pid):
        self.wine.run("taskkill", "/F", "/PID", pid, timeout=60)

    def keep_file(self):
        os.makedirs(self.wine.profile, exist_ok=True)
        path = os.path.join(self.wine.profile, "keep.txt")
        open(path, "w").write("kept\n")
        return path

    def launch_and_update(self, name, args, package_kind):
        """Starts the installed 1.0.0 with `args`; it must update itself to
        1.1.0 and come back with the same arguments."""
        log = os.path.join(self.work, f"stand-in-{name}.log")
        self.wine.env["QM_STAND_IN_LOG"] = windows_path(log)
        kept = self.keep_file()
        del self.server.requests[:]
        exe = os.path.join(self.wine.install_dir, "Quillmere.exe")
        first = self.wine.start(windows_path(exe), *args)
        try:
            code = first.wait(timeout=90)
        except subprocess.TimeoutExpired:
            first.kill()
            code = None
        self.check(code == 0, f"{name}: 1.0.0 ended with {code}, expected 0 after starting the installer")
        self.check(f"/{self.packages_named[package_kind]}" in self.server.paths(),
                   f"{name}: 1.0.0 did not download its package: {self.server.paths()}")
        seen = wait_for(lambda: len(processes(log)) >= 2 and processes(log), 120) or processes(log)
        self.check(len(seen) >= 2, f"{name}: Quillmere was not started again ({seen})")
        if len(seen) >= 2:
            self.check(seen[0][1] == args, f"{name}: first start saw {seen[0][1]}")
            self.check(seen[1][1] == args, f"{name}: restarted with {seen[1][1]}, expected {args}")
        self.check(wait_for(lambda: file_version(exe) == "1.1.0", 30),
                   f"{name}: installed version is {file_version(exe)}, expected 1.1.0")
        self.check(os.path.exists(kept), f"{name}: {kept} did not survive the update")
        # 1.1.0's own check: it asks for the manifest and, finding nothing
        # newer, for no package.
        asked = wait_for(lambda: any(agent == "quillmere-updater/1.1.0" for _, agent in self.server.requests), 30)
        self.check(asked, f"{name}: 1.1.0 never checked: {self.server.requests}")
        time.sleep(3)
        after = [path for path, agent in self.server.requests if agent == "quillmere-updater/1.1.0"]
        self.check(after == ["/latest.json"], f"{name}: 1.1.0 asked for {after}")
        if len(seen) >= 2:
            self.stop(seen[-1][0])

    def refusal(self, name, **publish):
        """The installed 1.0.0 is offered a bad 1.1.0 and keeps running."""
        self.publish("1.1.0", {"windows-x86_64-nsis": "Quillmere-1.1.0-setup.exe"}, **publish)
        log = os.path.join(self.work, f"stand-in-{name}.log")
        self.wine.env["QM_STAND_IN_LOG"] = windows_path(log)
        del self.server.requests[:]
        exe = os.path.join(self.wine.install_dir, "Quillmere.exe")
        process = self.wine.start(windows_path(exe), "one", "two")
        downloaded = wait_for(lambda: "/Quillmere-1.1.0-setup.exe" in self.server.paths(), 60)
        self.check(downloaded, f"{name}: the package was never asked for: {self.server.paths()}")
        time.sleep(4)
        self.check(process.poll() is None, f"{name}: 1.0.0 ended ({process.poll()}) instead of refusing the package")
        self.check(file_version(exe) == "1.0.0", f"{name}: installed version is now {file_version(exe)}")
        self.check(len(processes(log)) == 1, f"{name}: processes seen {processes(log)}")
        for pid, _ in processes(log):
            self.stop(pid)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()


def main():
    client, loader, wine_run, source = sys.argv[1:5]
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="qm-e2e-release-")
    build_dir = os.path.dirname(os.path.abspath(client))
    while build_dir != "/" and not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        build_dir = os.path.dirname(build_dir)
    # The build's throw-away prefix, the one every Wine test uses.
    env = dict(os.environ, WINEPREFIX=os.path.join(build_dir, "wineprefix"), WINEDEBUG="-all")
    try:
        packages = {}
        for version in ("1.0.0", "1.1.0"):
            exe = os.path.join(work, version, "Quillmere.exe")
            os.makedirs(os.path.dirname(exe))
            subprocess.run(["/usr/bin/python3", os.path.join(source, "tests/install/stamp_version.py"), client, exe,
                            version], check=True)
            subprocess.run(["/usr/bin/python3", os.path.join(source, "packaging/make_installers.py"), "--exe", exe,
                            "--version", version, "--out", os.path.join(work, "packages"), "--identifier",
                            IDENTIFIER, "--publisher", PUBLISHER, "--webview2-loader", loader],
                           check=True, stdout=subprocess.DEVNULL)
        for name in os.listdir(os.path.join(work, "packages")):
            packages[name] = os.path.join(work, "packages", name)
        served = os.path.join(work, "served")
        os.makedirs(served)
        server = Server(served)
        wine = Wine(wine_run, env)
        uninstall_key = f"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{IDENTIFIER}"
        # Whatever an earlier run left in the shared prefix.
        wine.run("reg", "delete", uninstall_key, "/f")
        shutil.rmtree(wine.install_dir, ignore_errors=True)
        shutil.rmtree(wine.profile, ignore_errors=True)
        run = Run(work, wine, server, packages)
        run.keys = os.path.join(source, "tests/faults/keys")
        run.packages_named = {"nsis": "Quillmere-1.1.0-setup.exe", "msi": "Quillmere-1.1.0.msi"}

        # The MSI gives its Start-menu shortcut the program's AppUserModelID
        # (Wine's msiexec installs the package but writes no shortcut
        # properties, so the table is what can be read here).
        table = subprocess.run(["msiinfo", "export", packages["Quillmere-1.0.0.msi"], "MsiShortcutProperty"],
                               capture_output=True, text=True).stdout.splitlines()
        run.check(f"ShortcutAppUserModelId\tQuillmereShortcut\tSystem.AppUserModel.ID\t{IDENTIFIER}" in table,
                  f"msi: no AppUserModelID for the shortcut: {table}")

        # NSIS: install, update, uninstall.
        result = wine.run(windows_path(packages["Quillmere-1.0.0-setup.exe"]), "/S")
        run.check(result.returncode == 0, f"nsis: setup /S exited {result.returncode}")
        exe = os.path.join(wine.install_dir, "Quillmere.exe")
        run.check(os.path.exists(exe) and file_version(exe) == "1.0.0", "nsis: 1.0.0 not installed")
        run.check(os.path.exists(os.path.join(wine.install_dir, "WebView2Loader.dll")), "nsis: no loader installed")
        run.check(os.path.exists(wine.shortcut), "nsis: no Start-menu shortcut")
        run.check(wine.reg_value(uninstall_key, "DisplayVersion") == "1.0.0", "nsis: no uninstall entry for 1.0.0")
        for value in ("DisplayName", "Publisher", "DisplayIcon", "InstallLocation", "UninstallString",
                      "QuietUninstallString", "EstimatedSize"):
            run.check(wine.reg_value(uninstall_key, value), f"nsis: uninstall entry lacks {value}")
        run.refusal("changed byte", corrupt=True)
        run.refusal("signed for 1.0.0", comment_version="1.0.0")
        run.publish("1.1.0", {"windows-x86_64-nsis": "Quillmere-1.1.0-setup.exe",
                              "windows-x86_64-msi": "Quillmere-1.1.0.msi"})
        run.launch_and_update("nsis", NSIS_ARGS, "nsis")
        run.check(wine.reg_value(uninstall_key, "DisplayVersion") == "1.1.0", "nsis: uninstall entry not 1.1.0")
        uninstaller = os.path.join(wine.install_dir, "uninstall.exe")
        result = wine.run(windows_path(uninstaller), "/S")
        gone = wait_for(lambda: not os.path.exists(exe) and not os.path.exists(uninstaller), 60)
        run.check(gone, "nsis: the uninstaller left the program behind")
        run.check(not os.path.exists(wine.shortcut), "nsis: the uninstaller left the shortcut")
        run.check(wine.reg_value(uninstall_key, "DisplayVersion") is None, "nsis: the uninstaller left the entry")
        run.check(os.path.exists(os.path.join(wine.profile, "keep.txt")), "nsis: the uninstaller removed the profile")

        # MSI: install, update, remove.
        result = wine.run("msiexec", "/i", windows_path(packages["Quillmere-1.0.0.msi"]), "/quiet")
        run.check(result.returncode == 0, f"msi: msiexec /i exited {result.returncode}")
        run.check(os.path.exists(exe) and file_version(exe) == "1.0.0", "msi: 1.0.0 not installed")
        run.launch_and_update("msi", MSI_ARGS, "msi")
        wine.run("msiexec", "/x", windows_path(packages["Quillmere-1.1.0.msi"]), "/quiet")
        run.check(not os.path.exists(exe), "msi: msiexec /x left the program behind")
    finally:
        try:
            server.httpd.shutdown()
        except NameError:
            pass
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(run.failures)} failed, {time.monotonic() - started:.0f} s")
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main())
