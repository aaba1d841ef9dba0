#!/usr/bin/python3
"""Updates that wait for the end of the program, and the administrator's
policy that switches them off, under Wine with a build whose features hold
the update for the exit and read the policies.

The release test's Quillmere.exe (tests/install/e2e_release.py: service on
loopback, update endpoint http://127.0.0.1:47821/latest.json, the test-only
key, the WebView2 stand-in as its loader), stamped 1.0.0 and 1.1.0 and
packed by packaging/make_installers.py; 1.0.0 installed with its setup /S.

- UpdateMode 0 under HKCU\\Software\\Policies\\<company>\\<display name>:
  the program starts and runs past the update task's delay, and the update
  server sees no request at all.
- Without the policy: 1.0.0 checks, downloads and verifies 1.1.0 and keeps
  running: one process, one navigation and no reload in the stand-in's log,
  1.0.0 still installed. Closing its window (WM_CLOSE, as Wine's taskkill
  without /F sends it) ends the program and the setup runs silently: 1.1.0
  is installed and nothing was started again. In a build where a close only
  hides the window (the background feature), QUIT_CLIENT ends it through the
  notification-area icon's Quit instead, as its user would.

usage: e2e_update_on_exit.py CLIENT_EXE STAND_IN_LOADER WINE_RUN SOURCE_DIR BUILD_SETTINGS_HPP [QUIT_CLIENT]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_release as release  # noqa: E402  (the release test's server, prefix and log readers)


def build_names(header):
    text = open(header, encoding="utf-8").read()
    return dict(re.findall(r'constexpr std::string_view (\w+) = "([^"]*)";', text))


def installed_version(exe):
    """The installed program's version, or None while the setup writes it."""
    try:
        return release.file_version(exe)
    except Exception:  # pefile raises its own errors on a file half written
        return None


def main():
    client, loader, wine_run, source, settings_header = sys.argv[1:6]
    quit_client = sys.argv[6] if len(sys.argv) > 6 else None
    started = time.monotonic()
    names = build_names(settings_header)
    policy_key = f"HKCU\\Software\\Policies\\{names['companyName']}\\{names['displayName']}"
    work = tempfile.mkdtemp(prefix="qm-e2e-on-exit-")
    build_dir = os.path.dirname(os.path.abspath(client))
    while build_dir != "/" and not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        build_dir = os.path.dirname(build_dir)
    env = dict(os.environ, WINEPREFIX=os.path.join(build_dir, "wineprefix"), WINEDEBUG="-all")
    server = None
    run = None
    try:
        packages = {}
        for version in ("1.0.0", "1.1.0"):
            exe = os.path.join(work, version, "Quillmere.exe")
            os.makedirs(os.path.dirname(exe))
            subprocess.run(["/usr/bin/python3", os.path.join(source, "tests/install/stamp_version.py"), client, exe,
                            version], check=True)
            subprocess.run(["/usr/bin/python3", os.path.join(source, "packaging/make_installers.py"), "--exe", exe,
                            "--version", version, "--out", os.path.join(work, "packages"), "--identifier",
                            release.IDENTIFIER, "--publisher", release.PUBLISHER, "--webview2-loader", loader,
                            ], check=True, stdout=subprocess.DEVNULL)
        for name in os.listdir(os.path.join(work, "packages")):
            packages[name] = os.path.join(work, "packages", name)
        served = os.path.join(work, "served")
        os.makedirs(served)
        server = release.Server(served)
        wine = release.Wine(wine_run, env)
        uninstall_key = f"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{release.IDENTIFIER}"
        wine.run("reg", "delete", uninstall_key, "/f")
        wine.run("reg", "delete", policy_key, "/f")
        shutil.rmtree(wine.install_dir, ignore_errors=True)
        shutil.rmtree(wine.profile, ignore_errors=True)
        run = release.Run(work, wine, server, packages)
        run.keys = os.path.join(source, "tests/faults/keys")

        print(f"packed the installers, {time.monotonic() - started:.0f} s", flush=True)
        result = wine.run(release.windows_path(packages["Quillmere-1.0.0-setup.exe"]), "/S")
        run.check(result.returncode == 0, f"setup /S exited {result.returncode}")
        exe = os.path.join(wine.install_dir, "Quillmere.exe")
        run.check(os.path.exists(exe) and installed_version(exe) == "1.0.0", "1.0.0 not installed")
        run.publish("1.1.0", {"windows-x86_64-nsis": "Quillmere-1.1.0-setup.exe"})

        print(f"installed 1.0.0, {time.monotonic() - started:.0f} s", flush=True)
        # The policy switches the update task off: no request at all.
        added = wine.run("reg", "add", policy_key, "/v", "UpdateMode", "/t", "REG_DWORD", "/d", "0", "/f")
        run.check(added.returncode == 0, f"reg add exited {added.returncode}")
        log = os.path.join(work, "stand-in-policy.log")
        wine.env["QM_STAND_IN_LOG"] = release.windows_path(log)
        del server.requests[:]
        process = wine.start(release.windows_path(exe))
        seen = release.wait_for(lambda: release.processes(log), 60)
        run.check(seen, "policy: the program did not start")
        # The task would have asked 3 s after the window; twice that.
        time.sleep(6)
        run.check(process.poll() is None, f"policy: the program ended ({process.poll()})")
        run.check(server.requests == [], f"policy: the update server was asked {server.paths()}")
        for pid, _ in release.processes(log):
            run.stop(pid)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
        wine.run("reg", "delete", policy_key, "/f")

        print(f"policy case done, {time.monotonic() - started:.0f} s", flush=True)
        # Found, verified, held; installed when the window closes.
        log = os.path.join(work, "stand-in-on-exit.log")
        wine.env["QM_STAND_IN_LOG"] = release.windows_path(log)
        del server.requests[:]
        process = wine.start(release.windows_path(exe), "--flag")
        downloaded = release.wait_for(lambda: "/Quillmere-1.1.0-setup.exe" in server.paths(), 60)
        run.check(downloaded, f"on exit: the package was never asked for: {server.paths()}")
        # Verifying and placing the setup takes a moment; the program must be
        # running all the while and afterwards.
        time.sleep(5)
        run.check(process.poll() is None, f"on exit: 1.0.0 ended ({process.poll()}) before its window closed")
        run.check(installed_version(exe) == "1.0.0", f"on exit: {installed_version(exe)} installed before the close")
        lines = open(log, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(log) else []
        navigations = [line for line in lines if line.startswith("WebView.Navigate ")]
        run.check(len(navigations) == 1, f"on exit: navigations before the close {navigations}")
        run.check(not any("Reload" in line for line in lines), "on exit: the page was reloaded")
        seen = release.processes(log)
        run.check(len(seen) == 1, f"on exit: processes before the close {seen}")
        if seen and quit_client:
            quit = wine.run(quit_client, seen[0][0], timeout=60)
            run.check(quit.returncode == 0, f"on exit: Quit could not be chosen: {quit.stderr!r}")
        elif seen:
            # taskkill without /F posts WM_CLOSE to the process's windows.
            wine.run("taskkill", "/PID", seen[0][0], timeout=60)
        try:
            code = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            code = None
        run.check(code == 0, f"on exit: the program ended with {code} after the close")
        run.check(release.wait_for(lambda: installed_version(exe) == "1.1.0", 90),
                  f"on exit: installed version is {installed_version(exe)}, expected 1.1.0")
        run.check(release.wait_for(lambda: wine.reg_value(uninstall_key, "DisplayVersion") == "1.1.0", 30),
                  "on exit: the uninstall entry is not 1.1.0")
        time.sleep(3)
        seen = release.processes(log)
        run.check(len(seen) == 1, f"on exit: started again after the installation: {seen}")
        for pid, _ in seen[1:]:
            run.stop(pid)
    finally:
        if server is not None:
            server.httpd.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    failures = run.failures if run else ["set-up failed"]
    print(f"{len(failures)} failed, {time.monotonic() - started:.0f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
