#!/usr/bin/python3
"""The feature settings: a configure with a wrong QM_FEATURES, link scheme or
extra host fails with a message that names the fault, and a build's
`quillmere-tool config` prints the features it was configured with.

  feature_settings.py refusals SOURCE_DIR
  feature_settings.py config QUILLMERE_TOOL FEATURES LINK_SCHEME EXTRA_HOSTS
(the lists comma-separated)
"""
import json
import os
import subprocess
import sys
import tempfile

# (settings, a part of the error the configure must print)
REFUSALS = [
    ({"QM_FEATURES": "deep-links;teleport"}, "unknown feature 'teleport'; the known features are: deep-links, "),
    ({"QM_FEATURES": "Deep-Links"}, "unknown feature 'Deep-Links'"),
    # A scheme without the feature that reads it is a mistake, not a no-op.
    ({"QM_LINK_SCHEME": "quillmere"}, "QM_LINK_SCHEME is read only by the deep-links feature"),
    ({"QM_EXTRA_HOSTS": "accounts.example"}, "QM_EXTRA_HOSTS is read only by the extra-hosts feature"),
    # RFC 3986 schemes start with a letter; the e2e domain 127.0.0.1 derives "0".
    ({"QM_FEATURES": "deep-links", "QM_SERVICE_DOMAIN": "127.0.0.1"}, "got '0'"),
    ({"QM_FEATURES": "deep-links", "QM_LINK_SCHEME": "quill mere"}, "got 'quill mere'"),
    ({"QM_FEATURES": "deep-links", "QM_LINK_SCHEME": "Quillmere"}, "got 'Quillmere'"),
    ({"QM_FEATURES": "deep-links", "QM_LINK_SCHEME": "https"}, "'https' belongs to the system or the web"),
    ({"QM_FEATURES": "deep-links", "QM_LINK_SCHEME": "ms-settings"}, "'ms-settings' belongs to the system"),
    ({"QM_FEATURES": "deep-links", "QM_SERVICE_DOMAIN": "mailto.com"}, "'mailto' belongs to the system"),
    ({"QM_FEATURES": "extra-hosts", "QM_EXTRA_HOSTS": "Accounts.example"}, "got 'Accounts.example'"),
    ({"QM_FEATURES": "extra-hosts", "QM_EXTRA_HOSTS": "accounts.example:8443"}, "got 'accounts.example:8443'"),
    ({"QM_FEATURES": "extra-hosts", "QM_EXTRA_HOSTS": "-x.example"}, "got '-x.example'"),
    ({"QM_FEATURES": "extra-hosts", "QM_EXTRA_HOSTS": "999.1.1.1"}, "got '999.1.1.1'"),
    ({"QM_FEATURES": "extra-hosts", "QM_EXTRA_HOSTS": "www.quillmere.com"}, "is one of the service's own hosts"),
]


def refusals(source):
    failures = 0
    with tempfile.TemporaryDirectory(prefix="qm-features-") as folder:
        for number, (settings, expected) in enumerate(REFUSALS):
            build = os.path.join(folder, str(number))
            args = ["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DQM_BUILD_TESTS=OFF"]
            args += ["-D%s=%s" % item for item in settings.items()]
            run = subprocess.run(args, capture_output=True, text=True)
            # CMake wraps long messages; the expected part is matched unwrapped.
            output = " ".join((run.stdout + run.stderr).split())
            if run.returncode == 0 or expected not in output:
                print("FAIL %s: exit %d, expected %r in:\n%s" % (settings, run.returncode, expected, output[-1500:]))
                failures += 1
    return failures


def config(tool, features, scheme, hosts):
    printed = json.loads(subprocess.run([tool, "config"], capture_output=True, text=True, check=True).stdout)
    failures = 0
    expected = {"features": [f for f in features.split(",") if f]}
    if scheme:
        expected["linkScheme"] = scheme
    if hosts:
        expected["extraHosts"] = hosts.split(",")
    for key, value in expected.items():
        if printed.get(key) != value:
            print("FAIL config %s: %r, expected %r" % (key, printed.get(key), value))
            failures += 1
    for key in ("linkScheme", "extraHosts"):
        if key not in expected and key in printed:
            print("FAIL config prints %s for a build without its feature" % key)
            failures += 1
    return failures


def main():
    if sys.argv[1] == "refusals":
        failures = refusals(sys.argv[2])
    else:
        failures = config(*sys.argv[2:6])
    print("%d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
