#!/usr/bin/python3
"""Reads Quillmere.exe back with pefile (an independent PE reader) and checks
the GUI subsystem, every resource the executable must carry, and that it
ships stripped with a debug link to the debug file beside it."""
import os
import struct
import sys
import zlib

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resources(pe):
    """{(type id, name id): [(language, bytes)]}"""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in rtype.directory.entries:
            for lang in name.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                found.setdefault((rtype.id, name.id), []).append((lang.id, data))
    return found


def png_info(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "icon image is a PNG")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour


def section_names(pe, data):
    """Section names with the long ones ("/N") read from the COFF string table."""
    strings = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    names = {}
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii")
        if name.startswith("/") and pe.FILE_HEADER.PointerToSymbolTable:
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode("ascii")
        names[name] = section
    return names


def check_debug_link(pe, path):
    with open(path, "rb") as f:
        data = f.read()
    names = section_names(pe, data)
    check(pe.FILE_HEADER.NumberOfSymbols == 0, "no symbol table")
    check(not any(name.startswith(".debug") for name in names), f"no debug sections, got {sorted(names)}")
    if ".gnu_debuglink" not in names:
        check(False, "a .gnu_debuglink section")
        return
    link = names[".gnu_debuglink"].get_data()
    debug_name = link[:link.index(b"\0")].decode("ascii")
    check(debug_name == os.path.basename(path) + ".debug", f"debug link names {debug_name}")
    crc_offset = (len(debug_name) + 1 + 3) // 4 * 4
    (crc,) = struct.unpack("<I", link[crc_offset:crc_offset + 4])
    debug_path = os.path.join(os.path.dirname(path), debug_name)
    if not os.path.exists(debug_path):
        check(False, f"{debug_path} beside the executable")
        return
    with open(debug_path, "rb") as f:
        debug = f.read()
    check(zlib.crc32(debug) == crc, "the debug file's CRC-32 matches the link")
    debug_pe = pefile.PE(data=debug)
    check(".debug_info" in section_names(debug_pe, debug), "the debug file carries .debug_info")


def company_name(domain):
    """The label just left of the domain's top-level label: quillmere for
    quillmere.com and for app.quillmere.co (two labels at least)."""
    return domain.split(".")[-2]


def main(path, domain):
    company = company_name(domain)
    pe = pefile.PE(path)
    check(pe.OPTIONAL_HEADER.Subsystem == 2, "GUI subsystem (IMAGE_SUBSYSTEM_WINDOWS_GUI)")
    check(pe.FILE_HEADER.Machine == 0x8664, "x86-64 image")
    res = resources(pe)
    if not res:
        print("FAILED: the executable carries no resources")
        return 1
    check(set(res) == {(RT_GROUP_ICON, 32512), (RT_ICON, 1), (RT_ICON, 2), (RT_ICON, 3),
                       (RT_VERSION, 1), (RT_MANIFEST, 1)}, f"exactly the expected resources, got {sorted(res)}")
    for key, entries in res.items():
        check([lang for lang, _ in entries] == [LANG_EN_US], f"resource {key} in language 1033 only")

    group = res[(RT_GROUP_ICON, 32512)][0][1]
    reserved, kind, count = struct.unpack("<HHH", group[:6])
    check((reserved, kind, count) == (0, 1, 3), "icon group holds three images")
    for index, (size, icon_id) in enumerate(zip((16, 32, 48), (1, 2, 3))):
        w, h, _, _, planes, bits, length, rid = struct.unpack("<BBBBHHIH", group[6 + 14 * index:20 + 14 * index])
        check((w, h, bits, rid) == (size, size, 32, icon_id), f"group entry {index}: {size}x{size}, 32 bpp, RT_ICON {icon_id}")
        image = res[(RT_ICON, icon_id)][0][1]
        check(length == len(image), f"group entry {index} length matches RT_ICON {icon_id}")
        check(png_info(image) == (size, size, 8, 6), f"RT_ICON {icon_id} is a {size}x{size} 8-bit RGBA PNG")

    check(hasattr(pe, "VS_FIXEDFILEINFO"), "version information present")
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x10000, 0), "file version 1.0.0.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x10000, 0), "product version 1.0.0.0")
    check(fixed.FileFlagsMask == 0x3F and fixed.FileFlags == 0, "file flags mask 0x3F, flags 0")
    check(fixed.FileOS == 0x40004 and fixed.FileType == 1 and fixed.FileSubtype == 0, "VOS_NT_WINDOWS32, VFT_APP")
    check(fixed.FileDateMS == 0 and fixed.FileDateLS == 0, "file date 0")
    strings, translations = None, None
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            check([t.LangID for t in info.StringTable] == [b"000004b0"], "one string table, block 000004b0")
            strings = [(k.decode(), v.decode()) for k, v in info.StringTable[0].entries.items()]
        if info.Key == b"VarFileInfo":
            translations = [var.entry for var in info.Var]
    check(strings == [("CompanyName", company), ("FileDescription", "Quillmere"), ("FileVersion", "1.0.0"),
                      ("ProductName", "Quillmere"), ("ProductVersion", "1.0.0")], f"string table in order, got {strings}")
    check(translations == [{b"Translation": "0x0000 0x04b0"}], f"Translation 0x0000, 0x04B0, got {translations}")

    manifest = res[(RT_MANIFEST, 1)][0][1].decode("utf-8")
    check('name="Microsoft.Windows.Common-Controls"' in manifest and 'version="6.0.0.0"' in manifest
          and 'type="win32"' in manifest and 'processorArchitecture="*"' in manifest
          and 'publicKeyToken="6595b64144ccf1df"' in manifest and 'language="*"' in manifest,
          "manifest depends on Common-Controls 6.0.0.0")
    for absent in ("requestedExecutionLevel", "dpiAware", "supportedOS", "trustInfo"):
        check(absent not in manifest, f"manifest declares no {absent}")

    check_debug_link(pe, path)

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
