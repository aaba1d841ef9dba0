#!/usr/bin/python3
"""End to end under Wine: a loopback server serves a release manifest and a
package signed with minisign; the update task in install_update_driver.exe
finds, verifies and starts it. Real NSIS (makensis) and MSI (wixl) packages
and a ZIP holding the NSIS one; a bad signature, a 404 and a refused
connection leave the process running.

usage: e2e_update.py DRIVER_EXE ECHO_EXE WINE_RUN
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NSIS_SCRIPT = r"""
Target amd64-unicode
Name "Quillmere test installer"
OutFile "{out}"
RequestExecutionLevel user
SilentInstall silent
Section
  ReadEnvStr $1 QM_ECHO_FILE
  FileOpen $0 "$1" w
  FileWrite $0 $CMDLINE
  FileClose $0
SectionEnd
"""
WXS = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Quillmere" Language="1033" Version="1.0.1" Manufacturer="Quillmere"
           UpgradeCode="6f1c1e52-2f53-4a55-9c2e-7c3d2b0c1a11">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="data.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="INSTALLDIR" Name="QuillmereTest">
          <Component Id="Readme" Guid="2a8d3f4e-5b6c-4d7e-8f90-a1b2c3d4e5f6">
            <File Id="ReadmeFile" Source="readme.txt"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Readme"/></Feature>
  </Product>
</Wix>
"""
OWN_ARGS = ["C:\\My Files\\x.txt", "--name=John Smith", ""]
NSIS_TAIL = ' /P /R /UPDATE /ARGS "%22C:\\My Files\\x.txt%22 %22--name=John Smith%22 %22%22"'
MSI_TAIL = ' /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""C:\\My Files\\x.txt"" --name=""John Smith"" """""'


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run(args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def main():
    driver, echo, wine_run = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="qm-e2e-update-")
    served = os.path.join(work, "served")
    os.makedirs(served)
    failures = []
    try:
        # Keys and packages.
        run(["minisign", "-G", "-W", "-p", f"{work}/key.pub", "-s", f"{work}/key.sec"])
        pubkey = base64.b64encode(open(f"{work}/key.pub", "rb").read()).decode()
        with open(f"{work}/setup.nsi", "w") as f:
            f.write(NSIS_SCRIPT.format(out=f"{served}/setup.exe"))
        run(["makensis", "-V1", f"{work}/setup.nsi"])
        with open(f"{work}/readme.txt", "w") as f:
            f.write("readme\n")
        with open(f"{work}/product.wxs", "w") as f:
            f.write(WXS)
        run(["wixl", "-o", f"{served}/product.msi", "product.wxs"], cwd=work)
        shutil.copy(f"{served}/setup.exe", f"{work}/Setup.exe")
        run(["zip", "-q", "-0", "-X", f"{served}/package.zip", "Setup.exe"], cwd=work)

        def signature(name):
            run(["minisign", "-S", "-s", f"{work}/key.sec", "-m", f"{served}/{name}", "-x", f"{work}/{name}.minisig",
                 "-t", "version:1.0.1"])
            return base64.b64encode(open(f"{work}/{name}.minisig", "rb").read()).decode()

        signatures = {name: signature(name) for name in ("setup.exe", "product.msi", "package.zip")}
        subprocess.run(["/usr/bin/python3", f"{HERE}/serve_folder.py", served, f"{work}/port"], check=True)
        base = f"http://127.0.0.1:{open(f'{work}/port').read()}"

        def manifest(name, url, sig):
            with open(f"{served}/{name}", "w") as f:
                json.dump({"version": "1.0.1", "notes": "test", "platforms": {
                    "windows-x86_64": {"url": url, "signature": sig}}}, f)
            return f"{base}/{name}"

        # A Windows folder whose System32\msiexec.exe records its command line.
        # Wine sets SYSTEMROOT itself, so the driver takes it from QM_TEST_SYSTEMROOT.
        fake_root = f"{work}/fakewin"
        os.makedirs(f"{fake_root}/System32")
        shutil.copy(echo, f"{fake_root}/System32/msiexec.exe")

        cases = [
            ("nsis", manifest("nsis.json", f"{base}/setup.exe", signatures["setup.exe"]), 0, NSIS_TAIL, None),
            ("zip", manifest("zip.json", f"{base}/package.zip", signatures["package.zip"]), 0, NSIS_TAIL, None),
            ("msi", manifest("msi.json", f"{base}/product.msi", signatures["product.msi"]), 0, MSI_TAIL,
             windows_path(fake_root)),
            ("bad signature", manifest("bad.json", f"{base}/setup.exe", signatures["package.zip"]), 3, None, None),
            ("404", manifest("gone.json", f"{base}/missing.exe", signatures["setup.exe"]), 3, None, None),
            ("refused", "http://127.0.0.1:1/latest.json", 3, None, None),
        ]
        for name, endpoint, expected_code, tail, system_root in cases:
            echoed = f"{work}/echo-{name.replace(' ', '-')}.txt"
            env = dict(os.environ, QM_ECHO_FILE=windows_path(echoed))
            if system_root:
                env["QM_TEST_SYSTEMROOT"] = system_root
            result = subprocess.run([wine_run, driver, endpoint, pubkey, *OWN_ARGS], env=env,
                                    capture_output=True, text=True, timeout=180)
            if result.returncode != expected_code:
                failures.append(f"{name}: exit code {result.returncode}, expected {expected_code}: "
                                f"{result.stdout.strip()} {result.stderr.strip()[-500:]}")
                continue
            if tail is None:
                time.sleep(1)
                if os.path.exists(echoed):
                    failures.append(f"{name}: an installer was started")
                print(f"ok {name}: kept running ({result.stdout.strip()})")
                continue
            for _ in range(600):
                if os.path.exists(echoed) and os.path.getsize(echoed) > 0:
                    break
                time.sleep(0.1)
            else:
                failures.append(f"{name}: the installer did not run")
                continue
            time.sleep(0.2)
            line = open(echoed, encoding="utf-8", errors="replace").read()
            if not line.endswith(tail) or "Quillmere-1.0.1-updater-" not in line:
                failures.append(f"{name}: unexpected command line {line!r}")
            else:
                print(f"ok {name}: {line}")
    finally:
        open(f"{served}/stop", "w").close()
        time.sleep(0.5)
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    print(f"{6 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
