#!/usr/bin/python3
"""quillmere-tool link: a table of hostile links, each refused with its
reason (exit 1); good links print their service page (exit 0). A build
without deep links refuses every link, good ones included.

  link_refusals.py QUILLMERE_TOOL LINK_SCHEME HOME_URL
(LINK_SCHEME empty for a build without deep links)
"""
import subprocess
import sys
import urllib.parse

TOOL, SCHEME, HOME = sys.argv[1], sys.argv[2], sys.argv[3]
S = SCHEME or "quillmere"
home = urllib.parse.urlsplit(HOME)
ORIGIN = f"{home.scheme}://{home.netloc}"

# (link, the page it opens)
GOOD = [
    (f"{S}://channels/42?x=1#m", f"{ORIGIN}/channels/42?x=1#m"),
    (f"{S}://", f"{ORIGIN}/"),
    (f"{S}://callback?code=abc&state=xyz", f"{ORIGIN}/callback?code=abc&state=xyz"),
]

# (link, reason)
HOSTILE = [
    (f'{S}://x" --remote-debugging-port=9222 "', "a control character, space, quote, backslash or non-ASCII byte"),
    (f"{S}://x --flag", "a control character, space, quote, backslash or non-ASCII byte"),
    (f"{S}://x\\..\\y", "a control character, space, quote, backslash or non-ASCII byte"),
    (f"{S}://x%00y", "a percent-encoded control character"),
    (f"{S}://x/%0A", "a percent-encoded control character"),
    (f"{S}://x/" + "a" * 2048, "longer than 2048 bytes"),
    ("not a link", "a control character, space, quote, backslash or non-ASCII byte"),
    ("channels", "not a URL"),
    ("https://example.com/", "not this client's scheme"),
    ("javascript:alert(1)", "not this client's scheme"),
    ("file:///etc/passwd", "not this client's scheme"),
    (f"{S}x://channels", "not this client's scheme"),
    (f"{S}:channels", "no // after the scheme"),
    (f"{S}://user:secret@channels", "credentials"),
    (f"{S}://@channels", "credentials"),
    (f"{S}://evil.example:443/", "a port"),
    (f"{S}://../admin", "a dot segment"),
    (f"{S}://channels/%2e%2e/admin", "a dot segment"),
]


def run(link):
    done = subprocess.run([TOOL, "link", link], capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout


def main():
    failures = []
    for link, page in GOOD:
        expected = (0, page + "\n") if SCHEME else (1, "refuse: this build opens no links\n")
        if run(link) != expected:
            failures.append(f"{link!r}: {run(link)!r}, expected {expected!r}")
    for link, reason in HOSTILE:
        expected = (1, f"refuse: {reason if SCHEME else 'this build opens no links'}\n")
        if run(link) != expected:
            failures.append(f"{link!r}: {run(link)!r}, expected {expected!r}")
    if subprocess.run([TOOL, "link"], capture_output=True, timeout=30).returncode != 2:
        failures.append("no link: expected the usage exit code 2")
    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(GOOD) + len(HOSTILE) - len(failures)} of {len(GOOD) + len(HOSTILE)} links as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
