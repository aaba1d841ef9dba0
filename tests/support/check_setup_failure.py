#!/usr/bin/python3
"""Runs the probe PROBE as CTest runs a discovered test and checks that a
global set-up that fails or skips fails the program with its reason, and
that a set-up that succeeds lets the test pass.

  check_setup_failure.py PROBE
"""

import os
import re
import subprocess
import sys

# What gtest_discover_tests gives CTest as SKIP_REGULAR_EXPRESSION.
SKIPPED = re.compile(r"\[  SKIPPED \]")


def run(mode):
    env = dict(os.environ, QM_PROBE_SETUP=mode)
    result = subprocess.run([sys.argv[1], "--gtest_filter=Probe.Passes"], env=env, capture_output=True, text=True,
                            timeout=60)
    return result.returncode, result.stdout + result.stderr


def main():
    failures = []
    for mode, reason in (("fail", "port 1 in use by another process"), ("skip", "the server did not start")):
        code, output = run(mode)
        if code == 0:
            failures.append(f"{mode}: the program passed")
        if SKIPPED.search(output):
            failures.append(f"{mode}: CTest would count it skipped:\n{output}")
        if reason not in output:
            failures.append(f"{mode}: the reason is missing:\n{output}")
    code, output = run("succeed")
    if code != 0 or SKIPPED.search(output):
        failures.append(f"succeed: the test did not pass:\n{output}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
