#!/usr/bin/python3
"""docs/update-protocol.md's release-day table is scripts/capacity's output
for the command written above it, and the script's paper figures follow
from the model on cases worked out by hand.

  capacity_doc.py SOURCE_DIR
"""
import os
import re
import shlex
import subprocess
import sys


def run(source, args):
    return subprocess.run([os.path.join(source, "scripts/capacity"), *args], capture_output=True, text=True,
                          check=True, timeout=120).stdout


def paper_row(output, label):
    for line in output.splitlines():
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if cells and cells[0] == label:
            return cells[1], cells[3]
    raise AssertionError(f"no row {label!r} in:\n{output}")


def main():
    source = sys.argv[1]
    failures = []
    doc = open(os.path.join(source, "docs/update-protocol.md")).read()
    found = re.search(r"<!-- capacity: (scripts/capacity[^>]*) -->\n(.*?)<!-- /capacity -->", doc, re.S)
    if not found:
        failures.append("docs/update-protocol.md has no capacity block")
    else:
        command, table = found.group(1), found.group(2)
        output = run(source, shlex.split(command)[1:])
        if output != table:
            failures.append(f"the doc's table differs from `{command}`:\n--- doc\n{table}--- script\n{output}")

    # (arguments, row, manifest requests/s, package bytes/s), on paper:
    # 3 600 clients all in a one-hour peak start once a second; 7 200 with
    # half of them in a one-hour peak, also once a second.
    cases = [
        (["--clients", "3600", "--peak-share", "1", "--peak-hours", "1", "--package-mb", "1000", "--rollout", "50"],
         "without rollout (100 %)", "1", "1.00 GB/s (8.0 Gbit/s)"),
        (["--clients", "3600", "--peak-share", "1", "--peak-hours", "1", "--package-mb", "1000", "--rollout", "50"],
         "rollout 50 %", "1", "0.50 GB/s (4.0 Gbit/s)"),
        (["--clients", "7200", "--peak-share", "0.5", "--peak-hours", "1", "--package-mb", "500", "--rollout", "0"],
         "rollout 0 %", "1", "0.00 GB/s (0.0 Gbit/s)"),
    ]
    for args, label, manifests, package in cases:
        got = paper_row(run(source, args + ["--sample", "2000"]), label)
        if got != (manifests, package):
            failures.append(f"{args} {label}: paper figures {got}, expected {(manifests, package)}")

    # The simulation's share of takers follows the rollout: with every start
    # in one minute, the busiest minute holds them all.
    output = run(source, ["--clients", "100000", "--peak-share", "1", "--peak-hours", "0.0166667", "--package-mb",
                          "100", "--rollout", "25", "--sample", "20000"])
    row = next(line for line in output.splitlines() if line.startswith("| rollout 25 %"))
    taken = float(row.split("|")[5].split("GB/s")[0].replace(",", "")) * 1e9 / 100e6 * 60  # packages in the minute
    # 20 000 draws at p = 0.25: a standard deviation of 61 draws, each
    # standing for 5 clients; 4.5 of them are 1 375 packages.
    if abs(taken - 25000) > 1375:
        failures.append(f"the simulated minute holds {taken:.0f} packages, expected 25 000 +- 1 375 ({row})")

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
