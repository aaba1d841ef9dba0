#!/usr/bin/python3
"""Restamps a linked Quillmere.exe with another version of the same length,
so the update tests need one compile for two releases: the version marker the
program reads, and the version resource (fixed part and the FileVersion and
ProductVersion strings) that Windows shows.

usage: stamp_version.py IN.exe OUT.exe VERSION
"""
import re
import struct
import sys

MARKER = b"quillmere-version-marker:"
FIXED_SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def numbers(version):
    return [int(n) for n in re.match(r"(\d+)\.(\d+)\.(\d+)", version).groups()]


def main():
    source, target, version = sys.argv[1:4]
    image = bytearray(open(source, "rb").read())

    at = image.index(MARKER) + len(MARKER)
    old = bytes(image[at:image.index(b"\0", at)]).decode()
    if len(old) != len(version):
        sys.exit(f"stamp_version: {version} is not as long as {old}")
    image[at:at + len(version)] = version.encode()

    # The version resource holds the text in UTF-16 after each key.
    for key in ("FileVersion", "ProductVersion"):
        needle = (key + "\0").encode("utf-16-le")
        start = image.index(needle)
        value = image.index(old.encode("utf-16-le") + b"\0\0", start)
        image[value:value + 2 * len(version)] = version.encode("utf-16-le")

    fixed = image.index(FIXED_SIGNATURE)
    major, minor, patch = numbers(version)
    ms, ls = (major << 16) | minor, patch << 16
    struct.pack_into("<IIII", image, fixed + 8, ms, ls, ms, ls)
    open(target, "wb").write(image)


if __name__ == "__main__":
    main()
