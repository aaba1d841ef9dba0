#!/usr/bin/python3
"""quillmere-tool manifest check and the manifest's rollout field.

  manifest_rollout.py QUILLMERE_TOOL on|off

"on": a build with staged rollouts. An installation in bucket N takes a
release exactly when N is below its rollout (absent: 100); without --bucket
the tool decides as bucket 0; a malformed rollout fails the check with the
manifest's error. "off": a build without them ignores the field whatever it
holds, and refuses --bucket.
"""
import os
import subprocess
import sys
import tempfile

URL = "https://cdn.example/q.zip"
OFFERED = "update 999.0.0 %s\n" % URL
NOT_OFFERED = "no update\n"
RANGE = ", expected an integer from 0 to 100"


def manifest(rollout=None):
    body = '{"version":"999.0.0","url":"%s","signature":"c2ln"' % URL
    if rollout is not None:
        body += ',"rollout":' + rollout
    return body + "}"


def bucket_cases():
    cases = []
    for rollout in ["0", "1", "25", "50", "99", "100", None, "null"]:
        percent = 100 if rollout in (None, "null") else int(rollout)
        for bucket in [0, 1, 24, 25, 49, 50, 98, 99]:
            cases.append((f"rollout {rollout} bucket {bucket}", manifest(rollout), ["--bucket", str(bucket)],
                          0, OFFERED if bucket < percent else NOT_OFFERED, ""))
    return cases


MALFORMED = [
    ("101", "error: invalid value for `rollout`: 101" + RANGE),
    ("-1", "error: invalid value for `rollout`: -1" + RANGE),
    ("25.5", "error: invalid type for `rollout`: floating point `25.5`" + RANGE),
    ('"25"', 'error: invalid type for `rollout`: string "25"' + RANGE),
    ("false", "error: invalid type for `rollout`: boolean `false`" + RANGE),
]

ON_CASES = bucket_cases() + [
    # Without --bucket: bucket 0, which every rollout above 0 reaches.
    ("default bucket at 1", manifest("1"), [], 0, OFFERED, ""),
    ("default bucket at 0", manifest("0"), [], 0, NOT_OFFERED, ""),
    ("bucket 100", manifest("50"), ["--bucket", "100"], 2, "", "error: --bucket must be a whole number from 0 to 99"),
    ("bucket -1", manifest("50"), ["--bucket", "-1"], 2, "", "error: --bucket must be a whole number from 0 to 99"),
    ("bucket 1x", manifest("50"), ["--bucket", "1x"], 2, "", "error: --bucket must be a whole number from 0 to 99"),
    # The rule comes after the version: an installation already on the
    # release is not offered it again, whatever its bucket.
    ("current", manifest("100"), ["--bucket", "0", "--current", "999.0.0"], 0, NOT_OFFERED, ""),
] + [(f"malformed {value}", manifest(value), ["--bucket", "0"], 1, "", error) for value, error in MALFORMED]

OFF_CASES = [
    ("ignored 0", manifest("0"), [], 0, OFFERED, ""),
    ("bucket refused", manifest("0"), ["--bucket", "0"], 2, "", "error: --bucket: this build does not take staged"),
] + [(f"ignored {value}", manifest(value), [], 0, OFFERED, "") for value, _ in MALFORMED]


def main():
    tool, mode = sys.argv[1], sys.argv[2]
    cases = ON_CASES if mode == "on" else OFF_CASES
    failures = 0
    with tempfile.TemporaryDirectory(prefix="qm-rollout-") as folder:
        for index, (name, body, options, code, stdout, stderr) in enumerate(cases):
            path = os.path.join(folder, f"{index}.json")
            with open(path, "w") as f:
                f.write(body)
            command = [tool, "manifest", "check"] + options
            if "--current" not in options:
                command += ["--current", "1.0.0"]
            run = subprocess.run(command + [path], capture_output=True, text=True, timeout=60)
            ok = run.returncode == code and run.stdout == stdout and run.stderr.startswith(stderr) \
                and (stderr == "" and run.stderr == "" or run.stderr.count("\n") == 1)
            if not ok:
                failures += 1
                print(f"FAIL {name}: exit {run.returncode}, stdout {run.stdout!r}, stderr {run.stderr[:300]!r}")
            else:
                print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
